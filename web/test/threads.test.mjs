// The page served by `tressa preview`: cross-origin isolated, so it renders on wasm threads, to the
// same bytes as `tressa render`; the page from disk stays on one thread. And the server itself:
// the headers, GET only, its own files only, Ctrl-C.
// Needs: TRESSA_WEB_PAGE (the built index.html), TRESSA_CLI (the tressa binary), Chromium on PATH.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { writePng } from './png_node.mjs';
import { usePage, pagePath, startPreview, waitForNewest, lastResult, assertSamePixels } from './page_harness.mjs';

const harness = usePage('tressa-web-threads-');
const { scratch } = harness;

async function open(url) {
  const context = await harness.browser().newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(url);
  await waitForNewest(page);
  return { page, context, problems };
}

const shown = (page) => page.evaluate(() => {
  const hooks = window.tressaPreview;
  return { isolated: window.crossOriginIsolated, threads: hooks.threads, frame: hooks.frames[hooks.frames.length - 1] };
});

async function typeValue(page, label, text) {
  const field = page.locator(`.param[data-label="${label}"] input.number`);
  await field.fill(text);
  await field.press('Enter');
}

test('served, the page is cross-origin isolated and renders on threads to the bytes of tressa render', async () => {
  const preview = await startPreview();
  try {
    const { page, context, problems } = await open(preview.url);
    const first = await shown(page);
    assert.equal(first.isolated, true);
    assert.ok(first.threads > 1, `threads: ${first.threads}`);
    assertSamePixels(await lastResult(page), harness.reference([]), 'the sample');
    // A dense look starts again on every thread, and the next render of its kind starts there; the
    // same at 16 bits.
    for (const [what, change, args] of [
      ['a dense look', () => typeValue(page, 'Density', '4000'), ['--set', 'Density=4000']],
      ['the next', () => typeValue(page, 'Length', '30'), ['--set', 'Density=4000', '--set', 'Length=30']],
      ['16 bits', () => page.selectOption('#depth', '16'), ['--set', 'Density=4000', '--set', 'Length=30', '--depth', '16']],
    ]) {
      await change();
      await waitForNewest(page);
      const { frame } = await shown(page);
      assert.equal(frame.threads, first.threads, `${what}: threads`);
      assertSamePixels(await lastResult(page), harness.reference(args), `${what} on threads`);
    }
    assert.match(await page.locator('#status').textContent(), new RegExp(`on ${first.threads} threads`));
    assert.deepEqual(problems, []);
    await context.close();
  } finally {
    assert.equal(await preview.stop(), 0, 'Ctrl-C ends tressa preview with status 0');
  }
});

test('from disk, the page is not isolated and renders on one thread, to the same bytes', async () => {
  const { page, context, problems } = await open(pathToFileURL(pagePath).href);
  const first = await shown(page);
  assert.equal(first.isolated, false);
  assert.equal(first.threads, 1);
  assert.equal(first.frame.threads, 1);
  assertSamePixels(await lastResult(page), harness.reference([]), 'the sample on one thread');
  assert.doesNotMatch(await page.locator('#status').textContent(), /threads/);
  assert.deepEqual(problems, []);
  await context.close();
});

test('tressa preview IMAGE: the page opens the image and renders it as tressa render IMAGE does', async () => {
  const width = 64, height = 48;
  const pixels = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = 4 * (y * width + x);
      pixels.set([(x - 32) ** 2 + (y - 24) ** 2 < 300 ? 255 : 0, 4 * x, 5 * y, 200], i);
    }
  }
  const file = path.join(scratch, 'disc & dot.png');
  fs.writeFileSync(file, writePng(width, height, pixels));
  const preview = await startPreview([file]);
  try {
    assert.match(preview.url, /\?image=disc%20%26%20dot\.png$/);
    const { page, context } = await open(preview.url);
    await page.waitForFunction(() => window.tressaPreview.lastResult && window.tressaPreview.lastResult.name === 'disc & dot.png');
    await waitForNewest(page);
    assertSamePixels(await lastResult(page), harness.reference([file]), 'the image handed over');
    await context.close();
  } finally {
    await preview.stop();
  }
});

// One raw request, the whole answer as text.
function ask(url, request) {
  const { port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), '127.0.0.1', () => socket.end(request));
    socket.setEncoding('latin1');  // a character a byte
    let answer = '';
    socket.on('data', (chunk) => { answer += chunk; });
    socket.on('end', () => resolve(answer));
    socket.on('error', reject);
  });
}

test('the server: the isolation headers, GET only, its own files only, the Host it listens on', async () => {
  const preview = await startPreview();
  try {
    const port = new URL(preview.url).port;
    const page = await ask(preview.url, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
    assert.match(page, /^HTTP\/1\.1 200 /);
    assert.match(page, /\r\nCross-Origin-Opener-Policy: same-origin\r\n/);
    assert.match(page, /\r\nCross-Origin-Embedder-Policy: require-corp\r\n/);
    assert.equal(page.slice(page.indexOf('\r\n\r\n') + 4).length, fs.statSync(pagePath).size);
    const cases = [
      ['POST', `POST / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 0\r\n\r\n`, 405],
      ['HEAD', `HEAD / HTTP/1.1\r\nHost: localhost:${port}\r\n\r\n`, 405],
      ['a path out of its folder', `GET /../index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`, 404],
      ['a folder', `GET /web/ HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`, 404],
      ['the image, when none was given', `GET /image HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`, 404],
      ['another site\'s name for this machine', `GET / HTTP/1.1\r\nHost: attacker.example:${port}\r\n\r\n`, 403],
      ['no Host', 'GET / HTTP/1.1\r\n\r\n', 403],
      ['not HTTP', 'hello\r\n\r\n', 400],
    ];
    for (const [what, request, status] of cases) {
      assert.match(await ask(preview.url, request), new RegExp(`^HTTP/1\\.1 ${status} `), what);
    }
  } finally {
    assert.equal(await preview.stop(), 0);
  }
});
