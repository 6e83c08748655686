// The page on a phone (390 x 844, touch): the status line whole, nothing wider than the screen,
// and the picture in view while the panel scrolls to its lowest controls and they are adjusted.
// TRESSA_SCREENSHOTS: a folder for the screenshots taken on the way (kept for a person to look at).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { usePage, pagePath, waitForNewest } from './page_harness.mjs';

const harness = usePage('tressa-phone-test-');
const kPhone = { width: 390, height: 844 };

async function openPhone() {
  const context = await harness.browser().newContext({ offline: true, viewport: kPhone, isMobile: true, hasTouch: true,
    deviceScaleFactor: 2 });
  const page = await context.newPage();
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => window.tressaPreview && window.tressaPreview.frames.length >= 1, null,
    { timeout: 60000 });
  return { page, context };
}

async function screenshot(page, name) {
  const folder = process.env.TRESSA_SCREENSHOTS || harness.scratch;
  fs.mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: path.join(folder, name) });
}

// The element's box against the screen.
const boxOf = (page, selector) => page.locator(selector).evaluate((node) => {
  const r = node.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, cut: node.scrollWidth > node.clientWidth + 1 };
});

test('on a phone the status line is whole and the page is no wider than the screen', async () => {
  const { page, context } = await openPhone();
  await screenshot(page, 'phone-top.png');
  const status = await boxOf(page, '#status');
  assert.ok((await page.locator('#status').textContent()).length > 0, 'the status says something');
  assert.equal(status.cut, false, 'the status text is not cut');
  assert.ok(status.left >= 0 && status.right <= kPhone.width, `the status lies on the screen: ${JSON.stringify(status)}`);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(wide <= kPhone.width, `the page is ${wide} px wide`);
  await context.close();
});

test('on a phone the picture stays in view while the lowest controls are adjusted', async () => {
  const { page, context } = await openPhone();
  const field = page.locator('.param[data-label="Roughness"] input.number');
  await field.scrollIntoViewIfNeeded();
  await field.fill('0.2');
  await field.press('Enter');
  await waitForNewest(page);
  await screenshot(page, 'phone-lowest-control.png');
  const stage = await boxOf(page, '#stage');
  assert.ok(stage.top >= 0 && stage.bottom <= kPhone.height, `the picture is on the screen: ${JSON.stringify(stage)}`);
  assert.ok(stage.bottom - stage.top >= 200, `the picture is ${stage.bottom - stage.top} px high`);
  const control = await boxOf(page, '.param[data-label="Roughness"]');
  assert.ok(control.top >= stage.bottom && control.bottom <= kPhone.height, `the control is below the picture, on screen: ${
    JSON.stringify(control)}`);
  await context.close();
});
