// What the browser tests share: the built page and the tool from the environment, one headless
// Chromium for a test file, a scratch folder, the tool's reference renders and the page's own
// result. Needs TRESSA_WEB_PAGE (the built index.html), TRESSA_CLI (the tressa binary) and
// Chromium on PATH (or TRESSA_CHROMIUM).
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { readPng, describeDifference } from './png_node.mjs';

export const pagePath = process.env.TRESSA_WEB_PAGE;
export const cliPath = process.env.TRESSA_CLI && path.resolve(process.env.TRESSA_CLI);
// TRESSA_WEB_SERVED=1: every test opens the page as `tressa preview` serves it (cross-origin
// isolated, so on threads) instead of from disk.
export const served = process.env.TRESSA_WEB_SERVED === '1';
export const chromiumPath =
  process.env.TRESSA_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

// `tressa preview --no-open` of the page (and IMAGE, when given): its address once it listens, and
// a stop that ends it with Ctrl-C and resolves to its exit status.
export async function startPreview(args = []) {
  const server = spawn(cliPath, ['preview', '--no-open', '--page', pagePath, ...args],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => server.on('exit', (code, signal) => resolve(signal || code)));
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = text.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (found) resolve(found[0]);
    });
    exited.then((status) => reject(new Error(`tressa preview ended (${status}) before it listened: ${text}`)));
  });
  return { url, stop: () => { server.kill('SIGINT'); return exited; } };
}

// Registers the browser's start and the clean-up with the calling test file; `browser()` is the
// running Chromium inside its tests; `pageUrl()` the page's address, from disk or served.
export function usePage(scratchPrefix) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), scratchPrefix));
  let browser;
  let preview = null;
  before(async () => {
    assert.ok(pagePath && fs.existsSync(pagePath), `TRESSA_WEB_PAGE must name the built page (got ${pagePath})`);
    assert.ok(cliPath && fs.existsSync(cliPath), `TRESSA_CLI must name the tressa binary (got ${cliPath})`);
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
    if (served) preview = await startPreview();
  });
  after(async () => {
    if (browser) await browser.close();
    if (preview) await preview.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  });
  // The page served has only its own origin to ask; from disk, the network is off.
  const pageUrl = () => (preview ? preview.url : pathToFileURL(pagePath).href);
  const contextOptions = { offline: !served };
  let renders = 0;
  // `tressa render` with these arguments (relative names are in the scratch folder), read back.
  const reference = (args) => {
    const out = path.join(scratch, `reference-${renders++}.png`);
    execFileSync(cliPath, ['render', '-q', ...args, '-o', out], { cwd: scratch, stdio: ['ignore', 'ignore', 'inherit'] });
    return readPng(fs.readFileSync(out));
  };
  return { scratch, browser: () => browser, reference, pageUrl, contextOptions };
}

// Waits until the newest requested render has produced its frame.
export async function waitForNewest(page) {
  await page.waitForFunction(() => {
    const hooks = window.tressaPreview;
    return hooks.lastResult && hooks.lastResult.generation === hooks.generation;
  }, null, { timeout: 60000 });
}

// The renderer's own output: ARGB bytes, or after a 16-bit render ARGB words (full scale 65535).
export async function lastResult(page) {
  const { width, height, generation, deep, base64 } = await page.evaluate(() => {
    const r = window.tressaPreview.lastResult;
    const bytes = r.pixels16 ? new Uint8Array(r.pixels16.buffer, r.pixels16.byteOffset, r.pixels16.byteLength) : r.pixels;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { width: r.width, height: r.height, generation: r.generation, deep: Boolean(r.pixels16), base64: btoa(text) };
  });
  const bytes = Buffer.from(base64, 'base64');
  if (deep) {
    const words = new Uint16Array(bytes.length / 2);
    for (let i = 0; i < words.length; i++) words[i] = bytes.readUInt16LE(2 * i);
    return { width, height, generation, pixels16: words };
  }
  return { width, height, generation, pixels: new Uint8Array(bytes) };
}

export function assertSamePixels(actual, expected, what) {
  const difference = describeDifference(expected, actual);
  assert.equal(difference, '', `${what}: ${difference}`);
}
