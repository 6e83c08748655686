// The page as a look-development tool: a designer's path from a photo to a frame, a preset, a link
// and a command; the layout on a phone, a desktop and a 4K monitor; the keyboard alone; an
// accessibility audit. Needs TRESSA_WEB_PAGE, TRESSA_CLI and Chromium on PATH (or TRESSA_CHROMIUM).
// With TRESSA_SHOTS=DIR the screenshots the tests take are copied there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

import { readPng, writePng } from './png_node.mjs';
import { usePage, cliPath, waitForNewest, lastResult, assertSamePixels } from './page_harness.mjs';

const require = createRequire(import.meta.url);
const harness = usePage('tressa-lookdev-test-');
const { scratch, reference } = harness;
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const kDesktop = { viewport: { width: 1400, height: 900 } };
const kPhone = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 };
const k4K = { viewport: { width: 3840, height: 2160 } };

async function openPage(options = kDesktop, hash = '') {
  const context = await harness.browser().newContext({ ...harness.contextOptions, acceptDownloads: true, ...options });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(harness.pageUrl() + hash);
  await page.waitForFunction(() => window.tressaPreview && window.tressaPreview.frames.length >= 1, null, { timeout: 60000 });
  return { page, context, problems };
}

const param = (page, label) => page.locator(`.param[data-label="${label}"]`);
async function typeValue(page, label, text) {
  const field = param(page, label).locator('input.number, input.hex').first();
  await field.fill(text);
  await field.press('Enter');
}

async function download(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const saved = path.join(scratch, file.suggestedFilename());
  await file.saveAs(saved);
  return saved;
}

async function screenshot(page, name) {
  const file = path.join(scratch, name);
  await page.screenshot({ path: file });
  if (process.env.TRESSA_SHOTS) {
    fs.mkdirSync(process.env.TRESSA_SHOTS, { recursive: true });
    fs.copyFileSync(file, path.join(process.env.TRESSA_SHOTS, name));
  }
}

// A photo: opaque everywhere, so the effect alone would grow hair from the whole frame.
function photo(width, height) {
  const pixels = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      pixels[o] = 255;
      pixels[o + 1] = (x * 255 / width) | 0;
      pixels[o + 2] = (128 + 100 * Math.sin(x / 9) * Math.cos(y / 7)) | 0;
      pixels[o + 3] = (y * 255 / height) | 0;
    }
  }
  return writePng(width, height, pixels);
}
// A painted matte: grey, opaque, light in a disc; smaller than the photo (it is stretched).
function matte(width, height) {
  const pixels = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      const r = Math.hypot(x - width * 0.4, y - height * 0.5) / (Math.min(width, height) * 0.35);
      const v = r < 1 ? 255 : r < 1.3 ? ((1.3 - r) / 0.3 * 255) | 0 : 0;
      pixels[o] = 255; pixels[o + 1] = v; pixels[o + 2] = v; pixels[o + 3] = v;
    }
  }
  return writePng(width, height, pixels);
}

test('a designer\'s path: photo, matte, half resolution, 1:1, over the original, download, command, preset', async () => {
  fs.writeFileSync(path.join(scratch, 'photo.png'), photo(240, 160));
  fs.writeFileSync(path.join(scratch, 'key.png'), matte(90, 60));
  const { page, context, problems } = await openPage();

  await page.setInputFiles('#image-file', path.join(scratch, 'photo.png'));
  await page.waitForFunction(() => window.tressaPreview.lastResult.name === 'photo.png');
  await waitForNewest(page);
  await page.waitForSelector('#coverage-hint:not([hidden])');
  assert.match(await page.locator('#coverage-text').textContent(), /opaque everywhere/);

  await page.locator('#matte-source').selectOption('image');
  await page.setInputFiles('#matte-file', path.join(scratch, 'key.png'));
  await page.waitForFunction(() => /key\.png:luminance/.test(window.tressaPreview.lastResult.command));
  assert.equal(await page.locator('#coverage-hint').isHidden(), true, 'the matte gives the layer an edge');
  await page.locator('#resolution').selectOption({ label: 'Half' });
  await typeValue(page, 'Length', '12');

  await page.click('#zoom-1');
  const box = () => page.locator('#canvas-box').evaluate((node) => ({
    width: parseFloat(node.style.width), pixelated: node.classList.contains('pixelated') }));
  assert.deepEqual(await box(), { width: 240, pixelated: true }, '1:1 is one photo pixel per screen pixel');
  await page.focus('#stage');
  for (let i = 0; i < 4; i++) await page.keyboard.press('+');
  assert.deepEqual(await box(), { width: 960, pixelated: true }, 'four steps of the square root of two: 400%');
  assert.equal(await page.locator('#zoom-level').textContent(), '400%');

  await page.check('#over');
  await waitForNewest(page);
  const options = ['photo.png', '--matte', 'key.png:luminance', '--downsample', '1/2', '--over', '--set', 'Length=12'];
  const expected = reference(options);
  assertSamePixels(await lastResult(page), expected, 'the frame');
  const saved = await download(page, '#download');
  assert.equal(path.basename(saved), 'photo-tressa.png');
  assertSamePixels(readPng(fs.readFileSync(saved)), expected, 'the downloaded PNG');

  await page.click('#copy-command');
  const line = await page.locator('#command-text').inputValue();
  assert.equal(line, "tressa render photo.png -o photo-tressa.png --matte key.png:luminance --over --downsample 1/2 --set Length=12");
  fs.renameSync(saved, path.join(scratch, 'downloaded.png'));
  execFileSync('sh', ['-c', line.replace(/^tressa /, '"$TRESSA" ') + ' -q'], { cwd: scratch, env: { ...process.env, TRESSA: cliPath } });
  // The same image; the two encoders may compress it differently.
  assertSamePixels(readPng(fs.readFileSync(path.join(scratch, 'photo-tressa.png'))),
    readPng(fs.readFileSync(path.join(scratch, 'downloaded.png'))), 'the command writes the frame the page downloaded');

  await typeValue(page, 'Light Direction', '30');
  await typeValue(page, 'Color', '#ff8800');
  await page.check('.param[data-label="Constant Mass"] input[type=checkbox]');
  await waitForNewest(page);
  const preset = await download(page, '#save-preset');
  const json = JSON.parse(fs.readFileSync(preset, 'utf8'));
  assert.equal(Object.keys(json).length, 18, 'every value the panel holds');
  assert.equal(json['Light Direction'], '30');

  // A reload keeps the look (the address holds it); the images are the user's to open again.
  await page.reload();
  await page.waitForFunction(() => window.tressaPreview && window.tressaPreview.frames.length >= 1);
  assert.equal(await page.locator('#over').isChecked(), true);
  assert.equal(await page.locator('#resolution').inputValue(), '1/2');
  const look = ['--downsample', '1/2', '--over', '--set', 'Length=12', '--set', 'Light Direction=30',
    '--set', 'Color=#ff8800', '--set', 'Constant Mass=on'];
  assertSamePixels(await lastResult(page), reference(look), 'the sample after the reload, at the kept look');

  await page.click('#reset-all');
  await waitForNewest(page);
  assertSamePixels(await lastResult(page), reference(['--downsample', '1/2', '--over']), 'after Reset all');
  await page.setInputFiles('#preset-file', preset);
  await page.waitForFunction(() => window.tressaPreview.generation > 2 &&
    window.tressaPreview.lastResult.command.includes('Light Direction=30'));
  await waitForNewest(page);
  assertSamePixels(await lastResult(page), reference(['--downsample', '1/2', '--over', '--preset', preset]),
    'the preset loaded again');
  assert.equal(await param(page, 'Color').locator('input.hex').inputValue(), '#ff8800');
  assert.deepEqual(problems, []);
  await context.close();
});

test('the Look menu shows every look of the tool with its thumbnail and starts from the one chosen', async () => {
  const listed = execFileSync(cliPath, ['looks'], { encoding: 'utf8' }).split('\n').filter((l) => /^\S/.test(l))
    .map((l) => l.split(/\s+/)[0]);
  const { page, context, problems } = await openPage();
  await typeValue(page, 'Map Strength', '20');
  await page.click('#look-button');
  assert.equal(await page.locator('#look-button').getAttribute('aria-expanded'), 'true');
  const items = page.locator('#look-menu [role=menuitem]');
  assert.deepEqual(await items.evaluateAll((nodes) => nodes.map((n) => n.dataset.look)), listed);
  const thumbnails = await page.locator('#look-menu img').evaluateAll((nodes) =>
    nodes.map((n) => n.complete && n.naturalWidth > 0 && n.src.startsWith('data:image/png')));
  assert.deepEqual(thumbnails, listed.map(() => true), 'each look shows its thumbnail');
  await screenshot(page, 'look-menu.png');

  await page.click('#look-menu [data-look="grass"]');
  assert.equal(await page.locator('#look-menu').isHidden(), true);
  await waitForNewest(page);
  assertSamePixels(await lastResult(page), reference(['--look', 'grass']), 'the look over the defaults');
  assert.equal(await param(page, 'Color Inheritance').locator('input.number').inputValue(), '10.0%');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a link reproduces the look: values and options from the address', async () => {
  const hash = '#Opacity=80%25&Light+Direction=120&--matte=%3Ainverse-luminance&--depth=16';
  const { page, context } = await openPage(kDesktop, hash);
  const result = await lastResult(page);
  assert.ok(result.pixels16, 'at 16 bits');
  assertSamePixels(result, reference(['--set', 'Opacity=80%', '--set', 'Light Direction=120', '--matte', ':inverse-luminance',
    '--depth', '16']), 'the first frame');
  assert.equal(await param(page, 'Opacity').locator('input.number').inputValue(), '80.0%');
  await context.close();
});

test('presets the tool refuses are refused with one line naming the file and the label, and nothing changes', async () => {
  const { page, context } = await openPage();
  const cases = [
    ['range.json', '{"Length": 600}', 'range.json: Length: 600 is outside the valid range 0 to 500'],
    ['label.json', '{"Lenght": 40}', 'label.json: no parameter is labelled "Lenght" (did you mean "Length"? `tressa params` lists them)'],
    ['twice.json', '{"Length": 40, " length": 30}', 'twice.json: " length" is given twice'],
    ['keys.json', '{"Length": {"keys": [[0, 10], [10, 20]]}}', /^keys\.json: Length: keyframes animate a sequence/],
    ['broken.json', '{"Length": ', /^broken\.json: not valid JSON/],
  ];
  for (const [name, text, message] of cases) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, text);
    const generation = await page.evaluate(() => window.tressaPreview.generation);
    await page.evaluate(() => { document.getElementById('error').hidden = true; });
    await page.setInputFiles('#preset-file', file);
    await page.waitForSelector('#error:not([hidden])');
    const shown = await page.locator('#error').textContent();
    if (typeof message === 'string') assert.equal(shown, message);
    else assert.match(shown, message);
    assert.equal(await page.evaluate(() => window.tressaPreview.generation), generation, `${name}: no render`);
    assert.equal(await param(page, 'Length').locator('input.number').inputValue(), '25.0');
  }
  await context.close();
});

test('a layer transparent everywhere gets a visible hint, and its luminance matte as the tool\'s', async () => {
  const pixels = new Uint8Array(120 * 80 * 4);
  for (let i = 0; i < pixels.length; i += 4) { pixels[i + 1] = (i / 4) % 120 * 2; pixels[i + 2] = 200; pixels[i + 3] = 40; }
  const file = path.join(scratch, 'clear.png');
  fs.writeFileSync(file, writePng(120, 80, pixels));
  const { page, context } = await openPage();
  await page.setInputFiles('#image-file', file);
  await page.waitForSelector('#coverage-hint:not([hidden])');
  assert.match(await page.locator('#coverage-text').textContent(), /transparent everywhere, so no hair grows/);
  await page.click('#hint-luminance');
  await waitForNewest(page);
  assert.equal(await page.locator('#matte-source').inputValue(), 'layer');
  assertSamePixels(await lastResult(page), reference([file, '--matte', ':luminance']), 'with the luminance matte');
  assert.equal(await page.locator('#coverage-hint').isHidden(), true);
  await context.close();
});

test('the original beside the result: one, the other, or split', async () => {
  const { page, context } = await openPage();
  const shown = () => page.evaluate(() => ({
    before: !document.getElementById('before').hidden, clip: document.getElementById('before').style.clipPath,
    split: !document.getElementById('split').hidden }));
  assert.deepEqual(await shown(), { before: false, clip: '', split: false });
  await page.locator('#compare').selectOption('before');
  assert.deepEqual(await shown(), { before: true, clip: '', split: false });
  await page.locator('#compare').selectOption('split');
  await page.locator('#split').fill('30');
  assert.deepEqual(await shown(), { before: true, clip: 'inset(0px 70% 0px 0px)', split: true });
  // The original is the sample as the module draws it.
  const corner = await page.evaluate(() => Array.from(document.getElementById('before').getContext('2d').getImageData(0, 0, 1, 1).data));
  const sample = reference(['--set', 'Length=0', '--set', 'Opacity=0%', '--over']);
  assert.deepEqual(corner, [sample.pixels[1], sample.pixels[2], sample.pixels[3], sample.pixels[0]]);
  await context.close();
});

// Visible controls, each with its box; the folds opened so every control shows.
async function controlBoxes(page) {
  await page.evaluate(() => { for (const d of document.querySelectorAll('details')) d.open = true; });
  return page.evaluate(() => {
    const selector = 'button, select, input:not([type=file]), summary, svg.dial, output';
    return [...document.querySelectorAll(selector)].filter((n) => n.getClientRects().length > 0 &&
      getComputedStyle(n).visibility !== 'hidden' && !n.closest('[hidden]')).map((n) => {
      const r = n.getBoundingClientRect();
      const name = n.id || `${n.closest('[data-label]') ? n.closest('[data-label]').dataset.label : ''} ${n.tagName.toLowerCase()}${n.type ? '[' + n.type + ']' : ''}${n.className && typeof n.className === 'string' ? '.' + n.className : ''}`;
      return { name, x: r.left + window.scrollX, y: r.top + window.scrollY, width: r.width, height: r.height };
    });
  });
}

function overlapping(a, b) {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0.5 && h > 0.5;
}

for (const [name, options] of [['phone 390x844 (touch)', kPhone], ['desktop 1400x900', kDesktop], ['4K 3840x2160', k4K]]) {
  test(`the layout on a ${name}: the picture, every control whole and apart`, async () => {
    const { page, context } = await openPage(options);
    const width = options.viewport.width;
    await screenshot(page, `layout-${width}.png`);
    const stage = await page.locator('#stage').boundingBox();
    const canvas = await page.locator('#result').boundingBox();
    assert.ok(stage.width >= 300 && canvas.width >= 300, `the picture is ${canvas.width} px wide in a ${stage.width} px stage`);
    const boxes = await controlBoxes(page);
    assert.ok(boxes.length > 60, 'the controls are found');
    for (const b of boxes) {
      assert.ok(b.x >= 0 && b.x + b.width <= width + 0.5, `${b.name} is cut off: ${JSON.stringify(b)}`);
      assert.ok(b.width >= 8 && b.height >= 8, `${b.name} is too small to use: ${JSON.stringify(b)}`);
    }
    for (let i = 0; i < boxes.length; i++) {
      for (let j = i + 1; j < boxes.length; j++) {
        // A summary holds the folded slider's head: its own controls sit inside it.
        if (boxes[i].name.includes('summary') || boxes[j].name.includes('summary')) continue;
        assert.ok(!overlapping(boxes[i], boxes[j]), `${boxes[i].name} overlaps ${boxes[j].name}`);
      }
    }
    if (options.hasTouch) {
      const before = await page.locator('#zoom-level').textContent();
      await page.locator('#zoom-in').tap();
      assert.notEqual(await page.locator('#zoom-level').textContent(), before, 'a tap zooms');
      await page.locator('#over').tap();
      await param(page, 'Light Direction').locator('svg.dial').scrollIntoViewIfNeeded();
      const dial = await param(page, 'Light Direction').locator('svg.dial').boundingBox();
      await page.touchscreen.tap(dial.x + dial.width / 2, dial.y + 3);
      await waitForNewest(page);
      assert.equal(await param(page, 'Light Direction').locator('input.number').inputValue(), '0.0\u00b0');
      assertSamePixels(await lastResult(page), reference(['--over', '--set', 'Light Direction=0']), 'after the taps');
      await screenshot(page, `layout-${width}-panel.png`);
    }
    await context.close();
  });
}

test('keyboard only: every control is reached by Tab and changed by keys', async () => {
  const { page, context } = await openPage();
  await page.evaluate(() => { for (const d of document.querySelectorAll('details')) d.open = true; });
  const mark = () => page.evaluate(() => {
    const n = document.activeElement;
    if (!n || n === document.body) return null;
    if (!n.dataset.tabMark) n.dataset.tabMark = String(document.querySelectorAll('[data-tab-mark]').length);
    return { mark: n.dataset.tabMark, tag: n.tagName.toLowerCase(), type: n.type || n.getAttribute('role') || '' };
  });
  const reached = [];
  for (let i = 0; i < 200; i++) {
    await page.keyboard.press('Tab');
    const now = await mark();
    if (!now) continue;
    if (reached.some((r) => r.mark === now.mark)) break;
    reached.push(now);
  }
  const missing = await page.evaluate(() => [...document.querySelectorAll(
    'button:not(:disabled), select:not(:disabled), input:not([type=file]):not(:disabled), summary, svg.dial')]
    .filter((n) => n.getClientRects().length > 0 && !n.closest('[hidden]') && !n.dataset.tabMark)
    .map((n) => n.id || n.outerHTML.slice(0, 80)));
  assert.deepEqual(missing, [], 'controls Tab never reaches');

  // Each kind of control changed by its keys, as a user without a mouse would.
  const changes = [];
  for (const { mark: m, tag, type } of reached) {
    const target = page.locator(`[data-tab-mark="${m}"]`);
    const state = () => target.evaluate((n) => JSON.stringify([n.value, n.checked, n.parentElement.open, n.getAttribute('aria-valuenow')]));
    // Nothing to change: read-only, or a menu of one choice (the Map Layer before an image is opened).
    if (await target.evaluate((n) => n.disabled || n.readOnly || (n.options && n.options.length < 2))) continue;
    const was = await state();
    await target.focus();
    if (type === 'range') await page.keyboard.press(await target.evaluate((n) => Number(n.value) + Number(n.step) > Number(n.max)) ? 'ArrowLeft' : 'ArrowRight');
    else if (tag === 'select') await page.keyboard.press(await target.evaluate((n) => n.selectedIndex === n.options.length - 1) ? 'ArrowUp' : 'ArrowDown');
    else if (type === 'checkbox') await page.keyboard.press('Space');
    else if (type === 'slider') await page.keyboard.press('ArrowRight');
    else if (tag === 'summary') await page.keyboard.press('Enter');
    else if (type === 'text') {
      await page.keyboard.press('Control+a');
      await page.keyboard.type(await target.evaluate((n) => n.classList.contains('hex') ? '#102030' : '0.35'));
      await page.keyboard.press('Enter');
    } else continue;  // buttons: below
    const name = await target.evaluate((n) => `${(n.closest('[data-label]') || n).dataset.label || n.id} ${n.tagName} ${n.type || ''}`);
    changes.push([name, was !== await state()]);
    if (tag === 'summary') await page.keyboard.press('Enter');  // open again: the controls inside stay in reach
  }
  assert.ok(changes.length > 40, 'the values were worked');
  assert.deepEqual(changes.filter(([, changed]) => !changed), [], 'controls the keys did not change');

  // The dial: arrows by a degree, Page Up by 15, typed degrees in its field.
  await typeValue(page, 'Light Direction', '10');
  await param(page, 'Light Direction').locator('svg.dial').focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('PageUp');
  assert.equal(await param(page, 'Light Direction').locator('input.number').inputValue(), '26.0\u00b0');
  await page.keyboard.type('75');
  await page.keyboard.press('Enter');
  assert.equal(await param(page, 'Light Direction').locator('input.number').inputValue(), '75.0\u00b0');

  // Buttons by Enter: the zoom, a file picker, the download.
  await page.focus('#zoom-1');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#zoom-level').textContent(), '100%');
  await page.focus('#zoom-in');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#zoom-level').textContent(), '141%');
  // Enter on Open image asks its file input for a file (the chooser itself is the browser's).
  await page.evaluate(() => {
    const input = document.getElementById('image-file');
    input.addEventListener('click', (event) => { event.preventDefault(); window.tressaAsked = true; }, { once: true });
  });
  await page.focus('#open-image');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.tressaAsked), true);
  await waitForNewest(page);
  await page.focus('#download');
  const [file] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  assert.equal(file.suggestedFilename(), 'Sample-tressa.png');
  // The focused control is marked.
  const outline = await page.locator('#download').evaluate((n) => getComputedStyle(n).outlineStyle);
  assert.equal(outline, 'solid');
  await context.close();
});

for (const [name, options] of [['desktop', kDesktop], ['phone', kPhone]]) {
  test(`the accessibility audit (axe-core) finds nothing serious on the ${name}`, async () => {
    const { page, context } = await openPage(options);
    await page.evaluate(() => { for (const d of document.querySelectorAll('details')) d.open = true; });
    await page.addScriptTag({ content: axeSource });
    const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 4).join(', ')})`));
    assert.deepEqual(violations, []);
    await context.close();
  });
}

test('the page is whole when it reports loaded: the panel built, the first frame from the worker', async () => {
  const context = await harness.browser().newContext({ ...harness.contextOptions, ...kDesktop });
  const page = await context.newPage();
  await page.goto(harness.pageUrl(), { waitUntil: 'load' });
  const state = await page.evaluate(() => ({
    params: document.querySelectorAll('#panel .param').length,
    starting: document.body.textContent.includes('Starting'),
  }));
  assert.deepEqual(state, { params: 19, starting: false });
  await page.waitForFunction(() => window.tressaPreview.frames.length >= 1, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.getElementById('result').width), 960);
  await screenshot(page, 'first-frame.png');
  await context.close();
});

test('a link naming no parameter or option, or giving an option a bad value, is refused with one line', async () => {
  const cases = [
    ['#--downsample=toString', 'the address: --downsample takes 1/1, 1/2 or 1/4, not "toString"'],
    ['#--depth=12', 'the address: --depth takes 8 or 16, not "12"'],
    ['#Lenght=40', 'the address: no parameter is labelled "Lenght"'],
    ['#toString=1', 'the address: no parameter is labelled "toString"'],
    ['#--threads=4', 'the address: no parameter is labelled "--threads"'],
    ['#Length=40&Opacity=300%25', /^the address: Opacity: .*outside the valid range/],
  ];
  for (const [hash, message] of cases) {
    const { page, context } = await openPage(kDesktop, hash);
    const shown = await page.locator('#error').textContent();
    if (typeof message === 'string') assert.equal(shown, message, hash);
    else assert.match(shown, message, hash);
    assert.equal(await param(page, 'Length').locator('input.number').inputValue(), '25.0', `${hash}: nothing taken`);
    assertSamePixels(await lastResult(page), reference([]), `${hash}: the defaults render`);
    await context.close();
  }
});

test('a slow look from a link renders in the worker: the page answers, Reset look ends it, and it is never kept', async () => {
  const context = await harness.browser().newContext({ ...harness.contextOptions, ...kDesktop });
  const page = await context.newPage();
  await page.goto(harness.pageUrl() + '#Density=10000&--over');
  await page.waitForFunction(() => (window.tressaPreview.progressReports[1] || 0) >= 2, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => localStorage.getItem('tressa-look')), null, 'not kept before a frame');
  await page.click('#reset-look');
  await waitForNewest(page);
  const hooks = await page.evaluate(() => ({ cancelled: window.tressaPreview.cancelled, hash: location.hash,
    over: document.getElementById('over').checked }));
  assert.deepEqual(hooks, { cancelled: [{ generation: 1, result: 1 }], hash: '', over: false });
  assertSamePixels(await lastResult(page), reference([]), 'the defaults after Reset look');
  // Opened again without the link: the defaults, not the slow look.
  await page.goto('about:blank');
  await page.goto(harness.pageUrl());
  await page.waitForFunction(() => window.tressaPreview.frames.length >= 1, null, { timeout: 60000 });
  assert.equal(await param(page, 'Density').locator('input.number').inputValue(), '200.0');
  await context.close();
});
