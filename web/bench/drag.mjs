// Dragging a slider in the page, measured in headless Chromium: a pointer event every 16 ms for
// 5 s on Length, at 960x540 (the sample) and at 1920x1080 (an image opened). Prints the frames a
// second shown during the drag, the time from the release to the exact full-resolution frame, and
// the settled full render, each against its goal, and against a peer build when one is given.
// With TRESSA_CLI the page is also measured served by `tressa preview` (cross-origin isolated, so
// on threads) against itself from disk (one thread). Every variant is measured TRESSA_BENCH_ROUNDS
// times (default 3), alternating (A B A B ...), and printed as the median with min and max.
// Not a test: it prints figures and ratios.
//
//   TRESSA_WEB_PAGE=build-web/site/index.html [TRESSA_CLI=build/cli/tressa]
//     [TRESSA_WEB_PAGE_PEER=old/index.html] node web/bench/drag.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { writePng } from '../test/png_node.mjs';
import { startPreview } from '../test/page_harness.mjs';

const kDragMs = 5000;
const kEventMs = 16;
const kSettledRuns = 7;
const kDenseRuns = 3;
const kGoals = { fps960: 24, fps1920: 12, releaseMs: 150, settled960Ms: 25 };

const kRounds = Number(process.env.TRESSA_BENCH_ROUNDS || 3);
const fileUrl = (file) => file && pathToFileURL(file).href;
const pages = [['page', fileUrl(process.env.TRESSA_WEB_PAGE)]];
if (process.env.TRESSA_WEB_PAGE_PEER) pages.push(['peer', fileUrl(process.env.TRESSA_WEB_PAGE_PEER)]);
const chromiumPath =
  process.env.TRESSA_CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
if (!pages[0][1]) {
  console.error('TRESSA_WEB_PAGE must name the built page');
  process.exit(2);
}

// Opaque blobs with soft edges on a clear ground, so hair grows from their rims.
function blobs(width, height) {
  const pixels = new Uint8Array(width * height * 4);
  const centres = [[0.3, 0.4, 0.18], [0.65, 0.55, 0.22], [0.5, 0.8, 0.1]];
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let alpha = 0;
      for (const [cx, cy, r] of centres) {
        const d = Math.hypot(x / height - cx * width / height, y / height - cy) / r;
        alpha = Math.max(alpha, Math.min(1, Math.max(0, (1.1 - d) * 5)));
      }
      const o = (y * width + x) * 4;
      pixels[o] = Math.round(alpha * 255);
      pixels[o + 1] = 200; pixels[o + 2] = (x * 255 / width) | 0; pixels[o + 3] = (y * 255 / height) | 0;
    }
  }
  return writePng(width, height, pixels);
}

// Every frame the page puts on its result canvas, with the time and size.
function recordFrames() {
  window.benchPuts = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (data, ...rest) {
    const result = put.call(this, data, ...rest);
    if (this.canvas.id === 'result') window.benchPuts.push({ at: performance.now(), width: data.width, height: data.height });
    return result;
  };
  for (const type of ['pointerdown', 'pointerup']) {
    window.addEventListener(type, () => { window['bench_' + type] = performance.now(); }, true);
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

async function waitForNewest(page) {
  await page.waitForFunction(() => {
    const hooks = window.tressaPreview;
    return hooks && hooks.lastResult && hooks.lastResult.generation === hooks.generation;
  }, null, { timeout: 120000 });
}

// A value typed, from the change to the full frame on the canvas; the median of `runs`.
async function settledMs(page, runs) {
  const settled = [];
  for (let i = 0; i < runs; i++) {
    settled.push(await page.evaluate((text) => new Promise((resolve) => {
      const field = document.querySelector('.param[data-label="Length"] input.number');
      const count = window.benchPuts.length;
      const started = performance.now();
      field.value = text;
      field.dispatchEvent(new Event('change'));
      const poll = () => {
        const hooks = window.tressaPreview;
        if (window.benchPuts.length > count && hooks.lastResult.generation === hooks.generation) {
          resolve(window.benchPuts[window.benchPuts.length - 1].at - started);
        } else {
          setTimeout(poll, 1);
        }
      };
      poll();
    }), String(20 + 3 * i)));
  }
  return median(settled);
}

// The settled frame of a dense look (Density 4000), where threads pay.
async function measureDense(browser, url) {
  const context = await browser.newContext({ offline: url.startsWith('file:'), viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(recordFrames);
  await page.goto(url + '#Density=4000');
  await waitForNewest(page);
  const ms = await settledMs(page, kDenseRuns);
  const threads = await page.evaluate(() => window.tressaPreview.frames.at(-1).threads);
  await context.close();
  return { settledMs: ms, threads };
}

async function measure(browser, url, image) {
  const context = await browser.newContext({ offline: url.startsWith('file:'), viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(recordFrames);
  await page.goto(url);
  await page.waitForFunction(() => window.tressaPreview && window.tressaPreview.lastResult, null, { timeout: 120000 });
  if (image) {
    await page.setInputFiles('#image-file', image);
    await page.waitForFunction(() => window.tressaPreview.lastResult.name !== 'Sample', null, { timeout: 120000 });
  }
  await waitForNewest(page);
  const full = await page.evaluate(() => window.tressaPreview.lastResult.width);

  // The drag: back and forth over the middle of the slider, one move every 16 ms.
  const box = await page.locator('.param[data-label="Length"] input[type=range]').boundingBox();
  const y = box.y + box.height / 2, left = box.x + box.width * 0.2, span = box.width * 0.6;
  await page.mouse.move(left, y);
  await page.mouse.down();
  const start = Date.now();
  for (let i = 1; ; i++) {
    const due = start + i * kEventMs;
    if (due - start > kDragMs) break;
    const wait = due - Date.now();
    if (wait > 0) await sleep(wait);
    await page.mouse.move(left + span * (0.5 - 0.5 * Math.cos(2 * Math.PI * (due - start) / 2500)), y);
  }
  await page.mouse.up();
  await waitForNewest(page);
  await sleep(300);
  const drag = await page.evaluate(() => {
    const down = window.bench_pointerdown, up = window.bench_pointerup;
    const during = window.benchPuts.filter((p) => p.at >= down && p.at <= up);
    const last = window.benchPuts[window.benchPuts.length - 1];
    return { frames: during.length, seconds: (up - down) / 1000, releaseMs: last.at - up, lastWidth: last.width,
      drafts: during.filter((p) => p.width < window.tressaPreview.lastResult.width).length };
  });

  const settled = await settledMs(page, kSettledRuns);
  const threads = await page.evaluate(() => window.tressaPreview.threads);
  await context.close();
  return { full, threads, fps: drag.frames / drag.seconds, drafts: drag.drafts, frames: drag.frames,
    releaseMs: drag.releaseMs, exactAtEnd: drag.lastWidth === full, settledMs: settled };
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tressa-drag-bench-'));
const bigImage = path.join(scratch, 'blobs-1920x1080.png');
fs.writeFileSync(bigImage, blobs(1920, 1080));
const load = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');
console.log(`load average before: ${load()} (${os.cpus().length} processors)`);
const preview = process.env.TRESSA_CLI ? await startPreview() : null;
if (preview) pages.splice(1, 0, ['served', preview.url]);
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
const runs = Object.fromEntries(pages.map(([name]) => [name, []]));
try {
  for (let round = 0; round < kRounds; round++) {
    for (const [name, url] of pages) {
      runs[name].push({ small: await measure(browser, url, null), large: await measure(browser, url, bigImage),
        dense: await measureDense(browser, url) });
    }
  }
} finally {
  await browser.close();
  if (preview) await preview.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log(`load average after: ${load()}`);

const f = (x) => x.toFixed(1);
// Median, min and max of one figure over the rounds.
const spread = (name, size, key) => {
  const values = runs[name].map((run) => run[size][key]);
  return { median: median(values), min: Math.min(...values), max: Math.max(...values) };
};
const shown = (s) => `${f(s.median)} (${f(s.min)}-${f(s.max)})`;
for (const [name] of pages) {
  const threads = runs[name][0].small.threads;
  for (const [size, label, goal] of [['small', '960x540', kGoals.fps960], ['large', '1920x1080', kGoals.fps1920]]) {
    const fps = spread(name, size, 'fps'), release = spread(name, size, 'releaseMs'), settled = spread(name, size, 'settledMs');
    const exact = runs[name].every((run) => run[size].exactAtEnd);
    console.log(`${name} ${label} (up to ${threads} thread${threads > 1 ? 's' : ''}): ${shown(fps)} frames/s during the drag ` +
      `(goal ${goal}, ratio ${f(fps.median / goal)}), exact frame ${shown(release)} ms after the release ` +
      `(goal ${kGoals.releaseMs}, ratio ${(release.median / kGoals.releaseMs).toFixed(2)}${exact ? '' : ', NOT full size'}), ` +
      `settled ${shown(settled)} ms`);
  }
  const settled = spread(name, 'small', 'settledMs');
  console.log(`${name}: settled 960x540 ${shown(settled)} ms (goal ${kGoals.settled960Ms}, ratio ` +
    `${(settled.median / kGoals.settled960Ms).toFixed(2)}); Density 4000: ${shown(spread(name, 'dense', 'settledMs'))} ms ` +
    `on ${runs[name][0].dense.threads} thread${runs[name][0].dense.threads > 1 ? 's' : ''}`);
}
for (const other of ['served', 'peer']) {
  if (!runs[other]) continue;
  const dense = spread('page', 'dense', 'settledMs').median / spread(other, 'dense', 'settledMs').median;
  console.log(`page / ${other}, Density 4000 at 960 wide: settled ${dense.toFixed(2)}`);
  for (const size of ['small', 'large']) {
    const ratio = (key) => spread('page', size, key).median / spread(other, size, key).median;
    const b = spread(other, size, 'fps').median;
    const fps = b > 0 ? ratio('fps').toFixed(2) : `${f(spread('page', size, 'fps').median)} against none`;
    console.log(`page / ${other} at ${runs.page[0][size].full} wide: frames/s ${fps}, release ` +
      `${ratio('releaseMs').toFixed(2)}, settled ${ratio('settledMs').toFixed(2)}`);
  }
}
