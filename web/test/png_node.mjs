// A small PNG reader and writer for the tests, over node's zlib: independent of the page's own.
// Pixels are 8-bit ARGB (alpha, red, green, blue), rows packed.
import zlib from 'node:zlib';

const kSignature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Reads RGBA or RGB files at 8 or 16 bits, not interlaced: what the renderer's tools write.
// 16-bit files give pixels16 (full scale 65535), 8-bit ones pixels.
export function readPng(buffer) {
  if (!buffer.subarray(0, 8).equals(kSignature)) throw new Error('not a PNG');
  let offset = 8, header = null;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const data = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = { width: data.readUInt32BE(0), height: data.readUInt32BE(4), depth: data[8], colorType: data[9], interlace: data[12] };
    } else if (type === 'IDAT') idat.push(data);
    else if (type === 'IEND') break;
    offset += 12 + length;
  }
  const { width, height, depth, colorType, interlace } = header;
  if ((depth !== 8 && depth !== 16) || (colorType !== 6 && colorType !== 2) || interlace !== 0) {
    throw new Error(`unsupported PNG: depth ${depth}, colour type ${colorType}, interlace ${interlace}`);
  }
  const channels = colorType === 6 ? 4 : 3;
  const bytes = depth / 8;
  const bpp = channels * bytes;
  const stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = bytes === 2 ? new Uint16Array(width * height * 4) : new Uint8Array(width * height * 4);
  const full = bytes === 2 ? 65535 : 255;
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const row = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      row[i] = (row[i] + predictor) & 0xff;
    }
    const sample = bytes === 2 ? (i) => (row[2 * i] << 8) | row[2 * i + 1] : (i) => row[i];
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4, s = x * channels;
      pixels[o] = channels === 4 ? sample(s + 3) : full;
      pixels[o + 1] = sample(s); pixels[o + 2] = sample(s + 1); pixels[o + 3] = sample(s + 2);
    }
    previous = row;
  }
  return bytes === 2 ? { width, height, pixels16: pixels } : { width, height, pixels };
}

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// Writes RGBA with filter 0 on every row: 8 bits from bytes, 16 bits from a Uint16Array.
export function writePng(width, height, argb) {
  const bytes = argb instanceof Uint16Array ? 2 : 1;
  const stride = width * 4 * bytes;
  const raw = Buffer.alloc(height * (stride + 1));
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4, o = y * (stride + 1) + 1 + x * 4 * bytes;
      [argb[i + 1], argb[i + 2], argb[i + 3], argb[i]].forEach((v, c) => {
        if (bytes === 2) raw.writeUInt16BE(v, o + 2 * c);
        else raw[o + c] = v;
      });
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8 * bytes; header[9] = 6;
  return Buffer.concat([kSignature, chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// A valid small PNG whose header claims another size: refused from its header alone.
export function pngClaimingSize(width, height) {
  const file = writePng(1, 1, new Uint8Array([255, 0, 0, 0]));
  const ihdr = file.subarray(8, 8 + 25);
  ihdr.writeUInt32BE(width, 8);
  ihdr.writeUInt32BE(height, 12);
  ihdr.writeUInt32BE(crc32(ihdr.subarray(4, 21)), 21);
  return file;
}

// Empty string when equal; else where the first difference is and how large the largest is.
export function describeDifference(expected, actual) {
  const samples = (image) => image.pixels16 || image.pixels;
  if (Boolean(expected.pixels16) !== Boolean(actual.pixels16)) {
    return `depth ${actual.pixels16 ? 16 : 8} bits, expected ${expected.pixels16 ? 16 : 8}`;
  }
  expected = { width: expected.width, height: expected.height, pixels: samples(expected) };
  actual = { width: actual.width, height: actual.height, pixels: samples(actual) };
  if (expected.width !== actual.width || expected.height !== actual.height) {
    return `size ${actual.width}x${actual.height}, expected ${expected.width}x${expected.height}`;
  }
  let first = -1, largest = 0, count = 0;
  for (let i = 0; i < expected.pixels.length; i++) {
    const d = Math.abs(expected.pixels[i] - actual.pixels[i]);
    if (d) {
      if (first < 0) first = i;
      largest = Math.max(largest, d);
      count++;
    }
  }
  if (first < 0) return '';
  const p = first >> 2, x = p % expected.width, y = Math.floor(p / expected.width);
  const at = (image) => Array.from(image.pixels.subarray(p * 4, p * 4 + 4)).join(',');
  return `${count} bytes differ; first at pixel (${x}, ${y}): ARGB ${at(actual)}, expected ${at(expected)}; largest difference ${largest}`;
}

const kAdam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

// Any kind of PNG, for testing readers: colorType 0, 2, 3, 4 or 6 at any legal depth, Adam7 or not,
// with an optional palette (array of [r, g, b]) and tRNS bytes. samples(x, y) gives the channel
// values of a pixel at the file's depth (the palette index for colour type 3). Filter 0 throughout.
export function writePngVariant({ width, height, colorType, depth, interlace = 0, palette, transparency, samples }) {
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colorType];
  const passes = interlace ? kAdam7 : [[0, 0, 1, 1]];
  const rows = [];
  for (const [x0, y0, dx, dy] of passes) {
    const w = width > x0 ? Math.ceil((width - x0) / dx) : 0;
    const h = height > y0 ? Math.ceil((height - y0) / dy) : 0;
    if (w === 0 || h === 0) continue;
    const rowBytes = Math.ceil(w * channels * depth / 8);
    for (let j = 0; j < h; j++) {
      const row = Buffer.alloc(rowBytes + 1);
      let bit = 0;
      for (let i = 0; i < w; i++) {
        for (const value of samples(x0 + i * dx, y0 + j * dy)) {
          if (depth === 16) row.writeUInt16BE(value, 1 + bit / 8);
          else if (depth === 8) row[1 + bit / 8] = value;
          else row[1 + (bit >> 3)] |= value << (8 - depth - (bit & 7));
          bit += depth;
        }
      }
      rows.push(row);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth; header[9] = colorType; header[12] = interlace;
  const chunks = [kSignature, chunk('IHDR', header)];
  if (palette) chunks.push(chunk('PLTE', Buffer.from(palette.flat())));
  if (transparency) chunks.push(chunk('tRNS', Buffer.from(transparency)));
  chunks.push(chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(chunks);
}
