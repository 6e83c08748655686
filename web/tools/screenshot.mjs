// A screenshot of the page once its first frame is on screen (the frame renders in the worker, after
// the page reports loaded, so Chromium's own --screenshot would catch it still rendering).
// Usage: node screenshot.mjs <index.html> <out.png> [WIDTHxHEIGHT]   (default 1400x900)
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [pagePath, out, size = '1400x900'] = process.argv.slice(2);
if (!pagePath || !out || !/^\d+x\d+$/.test(size)) {
  console.error('usage: node screenshot.mjs <index.html> <out.png> [WIDTHxHEIGHT]');
  process.exit(2);
}
const [width, height] = size.split('x').map(Number);
const executablePath =
  process.env.TRESSA_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath, headless: true });
try {
  const page = await browser.newPage({ viewport: { width, height } });
  await page.goto(pathToFileURL(path.resolve(pagePath)).href);
  await page.waitForFunction(() => window.tressaPreview && window.tressaPreview.lastResult, null, { timeout: 120000 });
  await page.screenshot({ path: out });
} finally {
  await browser.close();
}
