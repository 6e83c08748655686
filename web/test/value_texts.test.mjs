// The page's value texts in node, against the modules the page is built from: every row of the
// shared table (tests/data/value_texts.json) read and shown as the tool reads and shows it.
// Needs TRESSA_WEB_PAGE (the built index.html; the modules lie one folder above it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(path.dirname(process.env.TRESSA_WEB_PAGE || ''), '..');
const { cases } = JSON.parse(fs.readFileSync(path.join(here, '../../tests/data/value_texts.json'), 'utf8'));

async function load() {
  const createTressaValues = require(path.join(build, 'tressa_values.js'));
  const createTressaModule = require(path.join(build, 'tressa_wasm.js'));
  const texts = require('../page/value_texts.js').bind(await createTressaValues());
  const renderer = await createTressaModule();
  const table = JSON.parse(renderer.UTF8ToString(renderer._tressa_parameter_table_json()));
  return { texts, table };
}

test('the shared value texts read and show as the table says', async () => {
  const { texts, table } = await load();
  for (const c of cases) {
    const what = `${c.parameter} "${c.text}"`;
    const row = table.find((r) => (r.label || r.text) === c.parameter);
    assert.ok(row, `${c.parameter} is in the table`);
    const parsed = texts.parse(row, c.text);
    if (!c.accepted) {
      assert.deepEqual(parsed, { error: `${c.parameter}: ${c.refusal}` }, what);
      continue;
    }
    assert.deepEqual(parsed, { raw: c.raw }, what);
    assert.equal(texts.shown(row, parsed.raw), c.shown, what);
    assert.deepEqual(texts.parse(row, texts.exact(row, parsed.raw)), { raw: c.raw }, `${what}: the written text reads back`);
    if (c.written) assert.equal(texts.exact(row, parsed.raw), c.written, `${what}: written shortest`);
    assert.equal(texts.exact(row, parsed.raw, c.text), c.text.trim(), `${what}: written as typed`);
  }
});
