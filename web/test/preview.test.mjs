// The preview page in headless Chromium, opened from disk, against the command-line renderer.
// Needs: TRESSA_WEB_PAGE (the built index.html), TRESSA_CLI (the tressa binary), and Chromium on
// PATH (or TRESSA_CHROMIUM).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { readPng, writePng, writePngVariant, pngClaimingSize } from './png_node.mjs';
import { usePage, served, cliPath, waitForNewest, lastResult, assertSamePixels } from './page_harness.mjs';

const harness = usePage('tressa-web-test-');
const { scratch } = harness;

// `tressa render` with these arguments, read back as ARGB. Cached by arguments.
const references = new Map();
function reference(args) {
  const key = JSON.stringify(args);
  if (!references.has(key)) references.set(key, harness.reference(args));
  return references.get(key);
}

// A page opened from disk with the network off; every request it makes is recorded.
async function openPage() {
  const context = await harness.browser().newContext({ ...harness.contextOptions, acceptDownloads: true, viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const requests = [];
  const problems = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  await page.goto(harness.pageUrl());
  await waitForFrames(page, 1);
  return { page, context, requests, problems };
}

async function waitForFrames(page, count) {
  await page.waitForFunction((n) => window.tressaPreview && window.tressaPreview.frames.length >= n, count,
    { timeout: 60000 });
}

// The canvas as the page shows it (the browser's RGBA, unpremultiplied again), as ARGB.
async function canvasPixels(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.getElementById('result');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  });
  const rgba = Buffer.from(base64, 'base64');
  const pixels = new Uint8Array(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) {
    pixels[i] = rgba[i + 3]; pixels[i + 1] = rgba[i]; pixels[i + 2] = rgba[i + 1]; pixels[i + 3] = rgba[i + 2];
  }
  return { width, height, pixels };
}

function param(page, label) {
  return page.locator(`.param[data-label="${label}"]`);
}

async function typeValue(page, label, text) {
  const field = param(page, label).locator('input.number');
  await field.fill(text);
  await field.press('Enter');
}

async function dropFile(page, selector, name, bytes, type = 'image/png') {
  const transfer = await page.evaluateHandle(({ name, base64, type }) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], name, { type }));
    return transfer;
  }, { name, base64: Buffer.from(bytes).toString('base64'), type });
  await page.dispatchEvent(selector, 'drop', { dataTransfer: transfer });
}

// An input with translucent edges and colours that premultiplication would change.
function testImage(width, height) {
  const pixels = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      const dx = x - width * 0.45, dy = y - height * 0.55, r = Math.hypot(dx, dy);
      const edge = Math.min(width, height) * 0.35;
      pixels[o] = r < edge ? 255 : r < edge + 12 ? Math.floor(255 * (edge + 12 - r) / 12) : 0;
      pixels[o + 1] = (x * 7) & 255;
      pixels[o + 2] = (y * 5) & 255;
      pixels[o + 3] = ((x ^ y) * 3) & 255;
    }
  }
  return { width, height, pixels };
}

test('the page opens from disk (or its server), makes no other request and shows the sample', async () => {
  const { page, context, requests, problems } = await openPage();
  const remote = requests.filter((url) => !/^(file|blob|data):/.test(url) && !(served && url === harness.pageUrl()));
  assert.deepEqual(remote, [], 'requests beyond the page itself');
  assert.deepEqual(problems, []);
  assert.equal(await page.locator('#error').isHidden(), true);
  await context.close();
});

test('the panel follows the declared table: order, groups, folding, units', async () => {
  const { page, context } = await openPage();
  const labels = await page.locator('#panel .param').evaluateAll((nodes) => nodes.map((n) => n.dataset.label));
  assert.deepEqual(labels, ['Length', 'Thickness', 'Weight', 'Constant Mass', 'Density', 'Map Strength', 'Map Layer',
    'Map Property', 'Map Softness', 'Add Noise', 'Color', 'Color Inheritance', 'Opacity', 'Light Height',
    'Light Direction', 'Ambient', 'Diffuse', 'Specular', 'Roughness']);
  const groups = await page.locator('#panel details.group').evaluateAll((nodes) => nodes.map((n) => ({
    label: n.dataset.label, open: n.open,
    members: [...n.querySelectorAll('.param')].map((p) => p.dataset.label),
  })));
  assert.deepEqual(groups, [
    { label: 'Hairfall Map', open: true, members: ['Map Strength', 'Map Layer', 'Map Property', 'Map Softness', 'Add Noise'] },
    { label: 'Hair Color', open: true, members: ['Color', 'Color Inheritance', 'Opacity'] },
    { label: 'Light', open: true, members: ['Light Height', 'Light Direction'] },
    { label: 'Shading', open: true, members: ['Ambient', 'Diffuse', 'Specular', 'Roughness'] },
  ]);
  const densityOpen = () => param(page, 'Density').locator('details').evaluate((node) => node.open);
  assert.equal(await densityOpen(), false, 'Density starts folded');
  await param(page, 'Density').locator('input.number').click();
  assert.equal(await densityOpen(), false, 'typing into the folded value does not unfold it');
  await param(page, 'Density').locator('summary .label').click();
  assert.equal(await densityOpen(), true, 'its head unfolds it');
  assert.equal(await param(page, 'Opacity').locator('input.number').inputValue(), '50.0%');
  assert.equal(await param(page, 'Thickness').locator('input.number').inputValue(), '0.70');
  assert.equal(await param(page, 'Light Direction').locator('input.number').inputValue(), '-45.0\u00b0');
  assert.deepEqual(await param(page, 'Map Property').locator('option').allTextContents(),
    ['Red', 'Green', 'Blue', 'Alpha', 'Luminance', 'Lightness', 'Hue', 'Saturation']);
  assert.equal(await param(page, 'Map Property').locator('select').inputValue(), '5');
  await context.close();
});

test('the first frame is the command-line render of the sample at defaults, byte for byte', async () => {
  const { page, context } = await openPage();
  const expected = reference([]);
  const result = await lastResult(page);
  assertSamePixels(result, expected, 'renderer output');

  // The canvas shows it: alpha everywhere, and the colour of every opaque pixel, survive the
  // browser's premultiplied storage exactly.
  const shown = await canvasPixels(page);
  assert.equal(shown.width, expected.width);
  for (let i = 0; i < shown.pixels.length; i += 4) {
    const exact = expected.pixels[i] === 255 ? 4 : 1;
    for (let c = 0; c < exact; c++) {
      if (shown.pixels[i + c] !== expected.pixels[i + c]) {
        assert.fail(`canvas pixel ${i >> 2} channel ${c}: ${shown.pixels[i + c]}, expected ${expected.pixels[i + c]}`);
      }
    }
  }

  // The downloaded PNG keeps the straight-alpha pixels.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'Sample-tressa.png');
  const saved = path.join(scratch, 'download.png');
  await download.saveAs(saved);
  assertSamePixels(readPng(fs.readFileSync(saved)), expected, 'downloaded PNG');
  await context.close();
});

// Each control as a user works it, and the --set that means the same to the command line. Where
// the mouse picks the value, the value the panel then shows is what --set gets.
const controlCases = [
  {
    name: 'Light Direction typed and Map Property chosen',
    act: async (page) => {
      await typeValue(page, 'Light Direction', '30');
      await param(page, 'Map Property').locator('select').selectOption({ label: 'Hue' });
    },
    sets: async () => ['Light Direction=30', 'Map Property=Hue'],
  },
  {
    name: 'a slider moved with the keyboard',
    act: async (page) => {
      await param(page, 'Thickness').locator('input[type=range]').focus();
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
    },
    sets: async () => ['Thickness=0.73'],
  },
  {
    name: 'a percent slider typed as percent',
    act: (page) => typeValue(page, 'Opacity', '80%'),
    sets: async () => ['Opacity=80%'],
  },
  {
    name: 'a value written with an exponent',
    act: (page) => typeValue(page, 'Roughness', '1e-3'),
    sets: async () => ['Roughness=1e-3'],
  },
  {
    name: 'a value below the slider but inside the valid range',
    act: (page) => typeValue(page, 'Map Softness', '0'),
    sets: async () => ['Map Softness=0'],
  },
  {
    name: 'a value above the slider but inside the valid range',
    act: (page) => typeValue(page, 'Weight', '-7.25'),
    sets: async () => ['Weight=-7.25'],
  },
  {
    name: 'the folded Density opened and typed',
    act: async (page) => {
      await param(page, 'Density').locator('summary').click({ position: { x: 4, y: 8 } });
      await typeValue(page, 'Density', '120');
    },
    sets: async () => ['Density=120'],
  },
  {
    name: 'a slider dragged with the mouse, drafts while it moves and the exact frame after',
    act: async (page) => {
      await param(page, 'Length').locator('input[type=range]').scrollIntoViewIfNeeded();
      const box = await param(page, 'Length').locator('input[type=range]').boundingBox();
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width * 0.25, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.62, y, { steps: 12 });
      await page.mouse.up();
    },
    sets: async (page) => [`Length=${await shownValue(page, 'Length')}`],
  },
  {
    name: 'a percent slider dragged with the mouse',
    act: async (page) => {
      await param(page, 'Color Inheritance').locator('input[type=range]').scrollIntoViewIfNeeded();
      const box = await param(page, 'Color Inheritance').locator('input[type=range]').boundingBox();
      await page.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
    },
    sets: async (page) => [`Color Inheritance=${await shownValue(page, 'Color Inheritance')}`],
  },
  {
    name: 'the angle dial turned with the mouse',
    act: async (page) => {
      await param(page, 'Light Direction').locator('svg.dial').scrollIntoViewIfNeeded();
      const box = await param(page, 'Light Direction').locator('svg.dial').boundingBox();
      await page.mouse.click(box.x + box.width - 2, box.y + box.height / 2);
    },
    sets: async (page) => [`Light Direction=${(await shownValue(page, 'Light Direction')).replace('\u00b0', '')}`],
  },
  {
    name: 'the Constant Mass checkbox',
    act: (page) => param(page, 'Constant Mass').locator('input[type=checkbox]').check(),
    sets: async () => ['Constant Mass=on'],
  },
  {
    name: 'the colour picker',
    act: (page) => param(page, 'Color').locator('input[type=color]').fill('#ff8800'),
    sets: async () => ['Color=#ff8800'],
  },
];

async function shownValue(page, label) {
  return param(page, label).locator('input.number').inputValue();
}

for (const { name, act, sets } of controlCases) {
  test(`control: ${name}`, async () => {
    const { page, context } = await openPage();
    await act(page);
    await waitForNewest(page);
    assert.ok(await page.evaluate(() => window.tressaPreview.generation) > 1, 'the change started a render');
    const args = (await sets(page)).flatMap((text) => ['--set', text]);
    assertSamePixels(await lastResult(page), reference(args), args.join(' '));
    await context.close();
  });
}

test('a reset per parameter and for all bring the defaults back', async () => {
  const { page, context } = await openPage();
  await typeValue(page, 'Light Direction', '30');
  await typeValue(page, 'Opacity', '80%');
  await param(page, 'Map Property').locator('select').selectOption({ label: 'Hue' });
  await param(page, 'Light Direction').locator('button.reset').click();
  assert.equal(await shownValue(page, 'Light Direction'), '-45.0\u00b0');
  await waitForNewest(page);
  assertSamePixels(await lastResult(page), reference(['--set', 'Opacity=80%', '--set', 'Map Property=Hue']),
    'after resetting Light Direction');
  await page.click('#reset-all');
  await waitForNewest(page);
  assert.equal(await param(page, 'Map Property').locator('select').inputValue(), '5');
  assert.equal(await shownValue(page, 'Opacity'), '50.0%');
  assertSamePixels(await lastResult(page), reference([]), 'after Reset all');
  await context.close();
});

test('a value outside the valid range is refused with a visible message and changes nothing', async () => {
  const { page, context } = await openPage();
  const before = await lastResult(page);
  await typeValue(page, 'Length', '600');
  await page.waitForSelector('#error:not([hidden])');
  assert.equal(await page.locator('#error').textContent(), 'Length: 600 is outside the valid range 0 to 500');
  assert.equal(await param(page, 'Length').locator('input.number').inputValue(), '25.0');
  assert.equal(await page.evaluate(() => window.tressaPreview.generation), before.generation);
  await context.close();
});

test('a typed value is shown rounded as the tool shows it, halves away from zero', async () => {
  const { page, context } = await openPage();
  await typeValue(page, 'Thickness', '0.125');
  assert.equal(await shownValue(page, 'Thickness'), '0.13');
  await typeValue(page, 'Light Direction', '90\u00b0');
  assert.equal(await shownValue(page, 'Light Direction'), '90.0\u00b0');
  await waitForNewest(page);
  assertSamePixels(await lastResult(page), reference(['--set', 'Thickness=0.125', '--set', 'Light Direction=90']),
    'after the typed values');
  await context.close();
});

test('the resolution menu renders through the downsample ratios', async () => {
  const { page, context } = await openPage();
  for (const [label, ratio] of [['Half', '1/2'], ['Quarter', '1/4']]) {
    await page.locator('#resolution').selectOption({ label });
    await waitForNewest(page);
    assertSamePixels(await lastResult(page), reference(['--downsample', ratio]), `at ${label}`);
  }
  await context.close();
});

test('a dropped PNG renders, exactly as the command line renders that file', async () => {
  const { page, context } = await openPage();
  const image = testImage(173, 121);
  const file = path.join(scratch, 'dropped.png');
  fs.writeFileSync(file, writePng(image.width, image.height, image.pixels));
  await dropFile(page, '#stage', 'dropped.png', fs.readFileSync(file));
  await waitForFrames(page, 2);
  await waitForNewest(page);
  assertSamePixels(await lastResult(page), reference([file]), 'dropped PNG');
  assert.equal(await page.locator('#error').isHidden(), true);
  await context.close();
});

// Every kind of PNG the page reads itself, against libpng's reading of the same file in tressa.
// A disc for the roots, so that every variant grows hairs.
function inDisc(x, y) { return Math.hypot(x - 40, y - 30) < 24; }
const level = (depth, x, y) => ((x * 3 + y * 5) % 17) * ((1 << depth) - 1) / 16 | 0;
const pngVariants = [
  ...[1, 2, 4, 8, 16].map((depth) => ({
    name: `grey ${depth}-bit with a transparent grey`, colorType: 0, depth,
    transparency: depth === 16 ? [0, 0] : [0, 0],
    samples: (x, y) => [inDisc(x, y) ? Math.max(1, level(depth, x, y)) : 0],
  })),
  ...[8, 16].map((depth) => ({
    name: `grey and alpha ${depth}-bit`, colorType: 4, depth,
    samples: (x, y) => [level(depth, x, y), inDisc(x, y) ? (1 << depth) - 1 - level(depth, y, x) / 4 : 0],
  })),
  { name: 'RGB 8-bit, opaque', colorType: 2, depth: 8, samples: (x, y) => [x * 3 & 255, y * 7 & 255, (x ^ y) & 255] },
  { name: 'RGB 8-bit with a transparent colour', colorType: 2, depth: 8, transparency: [0, 0, 0, 0, 0, 0],
    samples: (x, y) => (inDisc(x, y) ? [x * 3 & 255, 1 + y, 9] : [0, 0, 0]) },
  { name: 'RGB 16-bit', colorType: 2, depth: 16, samples: (x, y) => [x * 790, y * 1013, (x + y) * 397] },
  ...[1, 2, 4, 8].map((depth) => ({
    name: `palette ${depth}-bit with partial alpha`, colorType: 3, depth,
    palette: Array.from({ length: 1 << depth }, (_, i) => [i * 37 & 255, i * 91 & 255, i * 13 & 255]),
    transparency: Array.from({ length: Math.min(1 << depth, 3) }, (_, i) => i * 100),
    samples: (x, y) => [inDisc(x, y) ? level(depth, x, y) : 0],
  })),
  { name: 'RGBA 8-bit interlaced', colorType: 6, depth: 8, interlace: 1,
    samples: (x, y) => [x * 5 & 255, y * 3 & 255, 77, inDisc(x, y) ? 200 + (x & 31) : x & 15] },
  { name: 'RGBA 16-bit interlaced', colorType: 6, depth: 16, interlace: 1,
    samples: (x, y) => [x * 700, y * 900, 30000, inDisc(x, y) ? 65535 - x * 10 : 0] },
  { name: 'palette 4-bit interlaced', colorType: 3, depth: 4, interlace: 1,
    palette: Array.from({ length: 16 }, (_, i) => [i * 16, 255 - i * 16, 128]), transparency: [0],
    samples: (x, y) => [inDisc(x, y) ? 1 + (x + y) % 15 : 0] },
];

test('every kind of PNG renders as tressa renders that file', async () => {
  const { page, context } = await openPage();
  for (const [index, variant] of pngVariants.entries()) {
    const file = path.join(scratch, `variant-${index}.png`);
    fs.writeFileSync(file, writePngVariant({ width: 83, height: 61, ...variant }));
    const generation = await page.evaluate(() => window.tressaPreview.generation);
    await dropFile(page, '#stage', path.basename(file), fs.readFileSync(file));
    await page.waitForFunction((g) => window.tressaPreview.generation > g, generation);
    await waitForNewest(page);
    assert.equal(await page.locator('#error').isHidden(), true, `${variant.name}: ${await page.locator('#error').textContent()}`);
    assertSamePixels(await lastResult(page), reference([file]), variant.name);
  }
  // A file libpng wrote, with its own choice of row filters.
  const written = path.join(scratch, 'written-by-tressa.png');
  execFileSync(cliPath, ['render', '-q', '-o', written]);
  await dropFile(page, '#stage', 'written-by-tressa.png', fs.readFileSync(written));
  await page.waitForFunction(() => window.tressaPreview.lastResult.name === 'written-by-tressa.png');
  await waitForNewest(page);
  assertSamePixels(await lastResult(page), reference([written]), 'a PNG written by libpng');
  await context.close();
});

test('an image opened with the file picker at 16 bits renders at 16 bits, and at 8 when chosen', async () => {
  const { page, context } = await openPage();
  const image = testImage(150, 110);
  const deep = new Uint16Array(image.pixels.length);
  for (let i = 0; i < deep.length; i++) deep[i] = image.pixels[i] * 257 + (i % 4 === 0 ? 0 : (i * 37) % 257);
  const file = path.join(scratch, 'deep.png');
  fs.writeFileSync(file, writePng(image.width, image.height, deep));
  await page.setInputFiles('#image-file', file);
  await waitForFrames(page, 2);
  await waitForNewest(page);
  const result = await lastResult(page);
  assert.ok(result.pixels16, 'a 16-bit file renders at 16 bits');
  assertSamePixels(result, reference([file]), '16-bit render');
  await page.locator('#depth').selectOption({ label: '8 bits' });
  await waitForNewest(page);
  assertSamePixels(await lastResult(page), reference([file, '--depth', '8']), '8-bit render of the 16-bit file');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'deep-tressa.png');
  await context.close();
});

test('a Map Layer image steers the hairs as the command line\'s map layer does', async () => {
  const { page, context } = await openPage();
  const map = testImage(97, 64);
  const file = path.join(scratch, 'map.png');
  fs.writeFileSync(file, writePng(map.width, map.height, map.pixels));
  await page.setInputFiles('#map-file', file);
  await waitForFrames(page, 2);
  await waitForNewest(page);
  assert.equal(await param(page, 'Map Layer').locator('select').inputValue(), 'image');
  assertSamePixels(await lastResult(page), reference(['--map-layer', file]), 'with a Map Layer');
  await context.close();
});

test('a slider held in a drag shows drafts, the tool\'s --downsample pixels, and the exact frame on release', async () => {
  const { page, context } = await openPage();
  const slider = param(page, 'Length').locator('input[type=range]');
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.2, y);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(box.x + box.width * (0.2 + 0.03 * i), y);
  // Held still: the draft of the newest position arrives, and is what --downsample renders.
  await page.waitForFunction(() => {
    const hooks = window.tressaPreview;
    return hooks.lastDraft && hooks.lastDraft.generation === hooks.generation;
  }, null, { timeout: 60000 });
  const draft = await page.evaluate(() => {
    const d = window.tressaPreview.lastDraft;
    let text = '';
    for (let i = 0; i < d.pixels.length; i += 0x8000) text += String.fromCharCode(...d.pixels.subarray(i, i + 0x8000));
    return { width: d.width, height: d.height, factor: d.factor, base64: btoa(text) };
  });
  assert.ok([2, 4, 8].includes(draft.factor), `a draft at a further downsample (1/${draft.factor})`);
  assert.match(await page.locator('#status').textContent(), new RegExp(`draft ${draft.width}\u00d7${draft.height} \\(1/${draft.factor}\\)`));
  const length = await shownValue(page, 'Length');
  assertSamePixels({ width: draft.width, height: draft.height, pixels: new Uint8Array(Buffer.from(draft.base64, 'base64')) },
    reference(['--downsample', `1/${draft.factor}`, '--set', `Length=${length}`]), 'the draft');
  await page.mouse.up();
  await waitForNewest(page);
  assert.doesNotMatch(await page.locator('#status').textContent(), /draft/);
  assertSamePixels(await lastResult(page), reference(['--set', `Length=${length}`]), 'the frame after the release');
  await context.close();
});

test('a parameter change during a render cancels it through the progress answer', async () => {
  const { page, context } = await openPage();
  // A dense field takes long enough to be caught in the middle, far from its end.
  await typeValue(page, 'Density', '4000');
  const slow = await page.evaluate(() => window.tressaPreview.generation);
  await page.waitForFunction((g) => (window.tressaPreview.progressReports[g] || 0) >= 2, slow, { timeout: 60000 });
  const bar = await page.locator('#progress').evaluate((node) => ({ value: node.value, shown: node.classList.contains('active') }));
  assert.ok(bar.shown && bar.value > 0 && bar.value < 1, `the progress bar follows the reports (${JSON.stringify(bar)})`);
  await typeValue(page, 'Light Direction', '30');
  await waitForNewest(page);
  const hooks = await page.evaluate(() => ({
    cancelled: window.tressaPreview.cancelled, frames: window.tressaPreview.frames.map((f) => f.generation),
  }));
  assert.deepEqual(hooks.cancelled.find((c) => c.generation === slow), { generation: slow, result: 1 },
    'the dense render stopped at a progress report');
  assert.ok(!hooks.frames.includes(slow), 'the cancelled render delivered no frame');
  assertSamePixels(await lastResult(page), reference(['--set', 'Density=4000', '--set', 'Light Direction=30']),
    'the render that replaced it');
  await context.close();
});

test('a bad file gives a visible error and the previous result stays', async () => {
  const { page, context } = await openPage();
  const before = await lastResult(page);
  const shownBefore = await canvasPixels(page);
  const good = writePng(64, 64, testImage(64, 64).pixels);
  const flipped = Buffer.from(good);
  flipped[flipped.length - 20] ^= 0xff;  // inside the image data: its checksum no longer holds
  const cases = [
    ['not-an-image.png', Buffer.from('this is not a picture\n'), /not an image this page can read/],
    ['truncated.png', good.subarray(0, 60), /truncated/],
    ['corrupt.png', flipped, /checksum|corrupt/],
    ['huge.png', pngClaimingSize(40000, 30000), /40000\u00d730000 pixels/],
  ];
  for (const [name, bytes, reason] of cases) {
    await page.evaluate(() => { document.getElementById('error').hidden = true; });
    await dropFile(page, '#stage', name, bytes);
    await page.waitForSelector('#error:not([hidden])');
    const message = await page.locator('#error').textContent();
    assert.match(message, new RegExp(`^Could not open ${name.replace('.', '\\.')}: `));
    assert.match(message, reason);
    assert.ok(!message.includes('\n'), 'one line');
    const after = await lastResult(page);
    assert.equal(after.generation, before.generation, `${name}: no new render`);
    assertSamePixels(after, before, `${name}: the previous result`);
    assertSamePixels(await canvasPixels(page), shownBefore, `${name}: the canvas`);
  }
  await context.close();
});
