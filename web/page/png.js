// PNG reading and writing for the preview, exact on straight alpha: the browser's own decoders and
// canvas go through premultiplied colour, which changes the colour of translucent pixels.
// Pixels here are 8-bit ARGB in memory order alpha, red, green, blue, as the renderer takes them.
'use strict';

(function (root) {
  const kSignature = [137, 80, 78, 71, 13, 10, 26, 10];

  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes, start, end) {
    let c = 0xffffffff;
    for (let i = start; i < end; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  async function transform(bytes, stream) {
    const response = new Response(new Blob([bytes]).stream().pipeThrough(stream));
    return new Uint8Array(await response.arrayBuffer());
  }

  class PngError extends Error {}

  // Channels per pixel for each colour type.
  const kChannels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
  const kDepths = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };

  // Adam7 passes: x start, y start, x step, y step.
  const kAdam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

  function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
  }

  // Undoes the row filters of one (sub)image in place; returns the offset after it.
  function unfilter(data, offset, rowBytes, rows, bpp) {
    let previous = -1;
    for (let y = 0; y < rows; y++) {
      const filter = data[offset];
      const row = offset + 1;
      if (filter > 4) throw new PngError('bad row filter ' + filter);
      for (let i = 0; i < rowBytes; i++) {
        const a = i >= bpp ? data[row + i - bpp] : 0;
        const b = previous >= 0 ? data[previous + i] : 0;
        const c = previous >= 0 && i >= bpp ? data[previous + i - bpp] : 0;
        let v = data[row + i];
        if (filter === 1) v += a;
        else if (filter === 2) v += b;
        else if (filter === 3) v += (a + b) >> 1;
        else if (filter === 4) v += paeth(a, b, c);
        data[row + i] = v & 0xff;
      }
      previous = row;
      offset = row + rowBytes;
    }
    return offset;
  }

  // Reads sample number `index` of `bits` bits from a row starting at `row`.
  function sampleAt(data, row, index, bits) {
    if (bits === 8) return data[row + index];
    if (bits === 16) return (data[row + 2 * index] << 8) | data[row + 2 * index + 1];
    const perByte = 8 / bits;
    const byte = data[row + Math.floor(index / perByte)];
    const shift = 8 - bits * (index % perByte + 1);
    return (byte >> shift) & ((1 << bits) - 1);
  }

  // Decodes a PNG file to ARGB as stored: 16-bit files to 16-bit samples (pixels16, full scale
  // 65535), every other file to bytes (pixels), depths below 8 scaled to 0..255, palette, grey and
  // tRNS to colour with alpha, no alpha to opaque. limits: { maxPixels, maxSide }.
  async function decode(bytes, limits) {
    bytes = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    for (let i = 0; i < 8; i++) {
      if (bytes[i] !== kSignature[i]) throw new PngError('not a PNG file');
    }
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let offset = 8;
    let header = null;
    let palette = null;
    let transparency = null;
    const idat = [];
    let ended = false;
    while (!ended) {
      if (offset + 12 > bytes.length) throw new PngError('the file is truncated');
      const length = view.getUint32(offset);
      const type = String.fromCharCode(...bytes.subarray(offset + 4, offset + 8));
      if (length > 0x7fffffff || offset + 12 + length > bytes.length) throw new PngError('the file is truncated');
      const start = offset + 8;
      const critical = (bytes[offset + 4] & 0x20) === 0;
      if (critical && crc32(bytes, offset + 4, start + length) !== view.getUint32(start + length)) {
        throw new PngError('checksum error in chunk ' + type);
      }
      const data = bytes.subarray(start, start + length);
      if (header === null && type !== 'IHDR') throw new PngError('missing header');
      if (type === 'IHDR') {
        if (length !== 13) throw new PngError('bad header');
        const width = view.getUint32(start), height = view.getUint32(start + 4);
        const depth = data[8], colorType = data[9], interlace = data[12];
        if (!(colorType in kDepths) || !kDepths[colorType].includes(depth)) throw new PngError('bad colour type or depth');
        if (data[10] !== 0 || data[11] !== 0 || interlace > 1) throw new PngError('unknown compression, filter or interlace');
        if (width === 0 || height === 0 || width > 0x7fffffff || height > 0x7fffffff) throw new PngError('bad image size');
        if (limits && (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels)) {
          throw new PngError(`the image is ${width}\u00d7${height} pixels, more than the preview takes ` +
            `(at most ${limits.maxSide} on a side and ${limits.maxPixels} pixels)`);
        }
        header = { width, height, depth, colorType, interlace };
      } else if (type === 'PLTE') {
        if (length % 3 !== 0 || length === 0 || length > 768) throw new PngError('bad palette');
        palette = data;
      } else if (type === 'tRNS') {
        transparency = data;
      } else if (type === 'IDAT') {
        idat.push(data);
      } else if (type === 'IEND') {
        ended = true;
      } else if (critical) {
        throw new PngError('unknown critical chunk ' + type);
      }
      offset = start + length + 4;
    }
    if (idat.length === 0) throw new PngError('no image data');
    if (header.colorType === 3 && !palette) throw new PngError('palette missing');

    const { width, height, depth, colorType, interlace } = header;
    const channels = kChannels[colorType];
    const bitsPerPixel = channels * depth;
    const bpp = Math.max(1, bitsPerPixel >> 3);
    const passes = interlace ? kAdam7 : [[0, 0, 1, 1]];
    let expected = 0;
    const geometry = passes.map(([x0, y0, dx, dy]) => {
      const w = width > x0 ? Math.ceil((width - x0) / dx) : 0;
      const h = height > y0 ? Math.ceil((height - y0) / dy) : 0;
      const rowBytes = Math.ceil(w * bitsPerPixel / 8);
      if (w > 0 && h > 0) expected += h * (rowBytes + 1);
      return { x0, y0, dx, dy, w, h, rowBytes };
    });

    let raw;
    try {
      raw = await transform(new Blob(idat), new DecompressionStream('deflate'));
    } catch (error) {
      throw new PngError('the image data is corrupt');
    }
    if (raw.length < expected) throw new PngError('the image data is truncated');

    const deep = depth === 16;
    const out = deep ? new Uint16Array(width * height * 4) : new Uint8Array(width * height * 4);
    const opaque = deep ? 65535 : 255;
    const maxSample = (1 << Math.min(depth, 8)) - 1;
    let transparentGray = -1, transparentRgb = null;
    if (transparency && colorType === 0 && transparency.length >= 2) transparentGray = (transparency[0] << 8) | transparency[1];
    if (transparency && colorType === 2 && transparency.length >= 6) {
      transparentRgb = [0, 2, 4].map((i) => (transparency[i] << 8) | transparency[i + 1]);
    }
    const scale = depth >= 8 ? (v) => v : (v) => v * 255 / maxSample;
    let position = 0;
    for (const g of geometry) {
      if (g.w === 0 || g.h === 0) continue;
      unfilter(raw, position, g.rowBytes, g.h, bpp);
      for (let y = 0; y < g.h; y++) {
        const row = position + y * (g.rowBytes + 1) + 1;
        for (let x = 0; x < g.w; x++) {
          const o = (((g.y0 + y * g.dy) * width) + g.x0 + x * g.dx) * 4;
          let a = opaque, r, gr, b;
          if (colorType === 3) {
            const index = sampleAt(raw, row, x, depth);
            if (index * 3 + 2 >= palette.length) throw new PngError('palette index out of range');
            r = palette[index * 3]; gr = palette[index * 3 + 1]; b = palette[index * 3 + 2];
            if (transparency && index < transparency.length) a = transparency[index];
          } else if (colorType === 0 || colorType === 4) {
            const v = sampleAt(raw, row, x * channels, depth);
            r = gr = b = scale(v);
            if (colorType === 4) a = sampleAt(raw, row, x * channels + 1, depth);
            else if (v === transparentGray) a = 0;
          } else {
            const rv = sampleAt(raw, row, x * channels, depth);
            const gv = sampleAt(raw, row, x * channels + 1, depth);
            const bv = sampleAt(raw, row, x * channels + 2, depth);
            r = rv; gr = gv; b = bv;
            if (colorType === 6) a = sampleAt(raw, row, x * channels + 3, depth);
            else if (transparentRgb && rv === transparentRgb[0] && gv === transparentRgb[1] && bv === transparentRgb[2]) a = 0;
          }
          out[o] = a; out[o + 1] = r; out[o + 2] = gr; out[o + 3] = b;
        }
      }
      position += g.h * (g.rowBytes + 1);
    }
    return deep ? { width, height, bitDepth: 16, pixels16: out } : { width, height, bitDepth: 8, pixels: out };
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out, 4, 8 + data.length));
    return out;
  }

  // Encodes ARGB as an RGBA PNG (colour type 6): bytes at 8 bits, a Uint16Array (full scale 65535)
  // at 16. Each row takes the filter that gives the smallest sum of magnitudes.
  async function encode(width, height, argb) {
    const deep = argb instanceof Uint16Array;
    const bpp = deep ? 8 : 4;
    const stride = width * bpp;
    const filtered = new Uint8Array(height * (stride + 1));
    const rgba = new Uint8Array(stride);
    let previous = new Uint8Array(stride);
    const candidate = new Uint8Array(stride);
    for (let y = 0; y < height; y++) {
      const row = argb.subarray(y * width * 4, (y + 1) * width * 4);
      for (let x = 0; x < width; x++) {
        for (let c = 0; c < 4; c++) {
          const v = row[x * 4 + ((c + 1) & 3)];  // R, G, B from ARGB, then A
          if (deep) { rgba[x * 8 + c * 2] = v >> 8; rgba[x * 8 + c * 2 + 1] = v & 0xff; } else rgba[x * 4 + c] = v;
        }
      }
      let best = 0, bestCost = Infinity;
      const target = filtered.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
      for (let filter = 0; filter <= 4; filter++) {
        let cost = 0;
        for (let i = 0; i < stride; i++) {
          const a = i >= bpp ? rgba[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
          const predictor = filter === 0 ? 0 : filter === 1 ? a : filter === 2 ? b : filter === 3 ? (a + b) >> 1 : paeth(a, b, c);
          const v = (rgba[i] - predictor) & 0xff;
          candidate[i] = v;
          cost += v < 128 ? v : 256 - v;
        }
        if (cost < bestCost) { bestCost = cost; best = filter; target.set(candidate); }
      }
      filtered[y * (stride + 1)] = best;
      previous = rgba.slice();
    }
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header[8] = deep ? 16 : 8; header[9] = 6;
    const compressed = await transform(filtered, new CompressionStream('deflate'));
    return new Blob([new Uint8Array(kSignature), chunk('IHDR', header), chunk('IDAT', compressed), chunk('IEND', new Uint8Array(0))],
      { type: 'image/png' });
  }

  function isPng(bytes) {
    for (let i = 0; i < 8; i++) if (bytes[i] !== kSignature[i]) return false;
    return true;
  }

  const api = { decode, encode, isPng, PngError };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.TressaPng = api;
})(typeof self !== 'undefined' ? self : this);
