// The page's preset reading and writing in node, against `tressa render --preset` run on the same
// files: each preset of the table gets the tool's own one-line refusal, or the tool's values; and a
// preset the page saves reads back in the tool to the values the page held.
// Needs TRESSA_WEB_PAGE (the built index.html; the modules lie one folder above it) and TRESSA_CLI.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(path.dirname(process.env.TRESSA_WEB_PAGE || ''), '..');
const cli = path.resolve(process.env.TRESSA_CLI || '');
const look = require('../page/look.js');
const { cases } = JSON.parse(fs.readFileSync(path.join(here, '../../tests/data/value_texts.json'), 'utf8'));

async function load() {
  const createTressaValues = require(path.join(build, 'tressa_values.js'));
  const createTressaModule = require(path.join(build, 'tressa_wasm.js'));
  const texts = require('../page/value_texts.js').bind(await createTressaValues());
  const M = await createTressaModule();
  const table = JSON.parse(M.UTF8ToString(M._tressa_parameter_table_json()));
  const raw = M._malloc(4 * 64), color = M._malloc(4);
  M._tressa_fill_defaults(raw, color);
  const defaults = {
    raw: Int32Array.from(M.HEAP32.subarray(raw >> 2, (raw >> 2) + 64)),
    color: Array.from(M.HEAPU8.subarray(color, color + 4)),
  };
  return { texts, table, defaults };
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tressa-preset-'));

// The tool on one preset file (named as the page names it: by its file name): its refusal, or
// every value it takes, as --verbose prints them ("Label = exact value").
function tool(name, bytes) {
  fs.writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(cli, ['render', '--preset', name, '-o', 'out.png', '--force', '--verbose', '--quiet'],
    { cwd: dir, encoding: 'utf8' });
  if (run.status !== 0) {
    assert.equal(run.status, 2, `${name}: ${run.stderr}`);
    const lines = run.stderr.trim().split('\n');
    assert.equal(lines.length, 1, `${name}: one line: ${run.stderr}`);
    return { error: lines[0].replace(/^tressa: /, '') };
  }
  const values = [];
  for (const line of run.stderr.split('\n')) {
    const m = /^ {2}(.+?) = (.*)$/.exec(line);
    if (m) values.push([m[1], m[2]]);
  }
  return { values };
}

// The page's values as the tool prints them.
function pageValues(table, values, texts) {
  return look.assignments(table, values, null, texts, false);
}

const long = 'x'.repeat(5000);
// [file text or bytes, what the page does: 'tool' (as the tool) or 'keys' (the tool takes it; the
// page refuses its keyframes)]
const presets = [
  ['{}', 'tool'],
  ['{"Length": 60, "color": [1, 2, 3]}', 'tool'],
  ['{"Opacity": "25%", "Add Noise": 0.02, "Thickness": 1e-3}', 'tool'],
  ['{"Constant Mass": true, "Map Property": "Alpha", "Light Direction": "30°"}', 'tool'],
  ['{"  length  ": "4\\u0030", "WEIGHT": -7.25}', 'tool'],
  ['\ufeff{"Length": 5}', 'tool'],
  ['  {"Length": 5}\n\n', 'tool'],
  ['{"Length": 5} x', 'tool'],
  ['{"Length": }', 'tool'],
  ['', 'tool'],
  ['[1, 2]', 'tool'],
  ['"Length"', 'tool'],
  ['{"Lenght": 5}', 'tool'],
  ['{"": 5}', 'tool'],
  ['{"Length": 5, "LENGTH": 6}', 'tool'],
  ['{"Length": 5, " length ": 6}', 'tool'],
  ['{"Length": [[[[[[[[[1]]]]]]]]]}', 'tool'],
  ['{"Length": 600}', 'tool'],
  ['{"Length": "40 px"}', 'tool'],
  ['{"Length": null}', 'tool'],
  ['{"Map Layer": "map.png"}', 'tool'],
  ['{"Color": [1, 2]}', 'tool'],
  ['{"Color": [1.5, 2, 3]}', 'tool'],
  ['{"Color": [1, 2, 300]}', 'tool'],
  ['{"Constant Mass": "maybe"}', 'tool'],
  ['{"Map Property": "Nothing"}', 'tool'],
  [`{"Length": "${long}"}`, 'tool'],
  [`{"${long}": 1}`, 'tool'],
  ['{"Length": 5}\0', 'tool'],
  [Buffer.from([0x7b, 0x22, 0x4c, 0x65, 0x6e, 0x67, 0x74, 0x68, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]), 'tool'],
  ['{"Length": {"keys": []}}', 'tool'],
  ['{"Length": {"keys": [[0, 1]], "ease": 1}}', 'tool'],
  ['{"Length": {"keys": [[0.5, 1]]}}', 'tool'],
  ['{"Length": {"keys": [[0, 1], [0, 2]]}}', 'tool'],
  ['{"Length": {"keys": [[0, 1], [10, 900]]}}', 'tool'],
  ['{"Length": {"keys": [[99999999999999999999, 1]]}}', 'tool'],
  ['{"Length": {"keys": [[0, {"a": 1}]]}}', 'tool'],
  ['{"Lenght": {"keys": [[0, 1]]}}', 'tool'],
  ['{"Light Direction": {"keys": [[0, "1.0000000000000000001"], [9, 2]]}}', 'tool'],
  ['{"Length": {"keys": [[0, 10], [10, 20]]}}', 'keys'],
  ['{"Opacity": 0.5, "Color": {"keys": [[-5, "#000000"], [5, [255, 255, 255]]]}}', 'keys'],
  [' '.repeat(16 << 20) + '{}', 'tool'],
];

test('presets read as `tressa render --preset` reads them', async () => {
  const { texts, table, defaults } = await load();
  presets.forEach(([text, expect], i) => {
    const name = `p${String(i).padStart(2, '0')}.json`;
    const bytes = typeof text === 'string' ? Buffer.from(text, 'utf8') : text;
    const what = `${name}: ${String(text).slice(0, 80)}`;
    const want = tool(name, bytes);
    let got;
    try {
      got = { values: pageValues(table, look.readPreset(table, defaults, new Uint8Array(bytes), texts, name), texts) };
    } catch (error) {
      got = { error: error.message };
    }
    if (expect === 'keys') {
      assert.ok(want.values, `${what}: the tool takes it`);
      assert.match(got.error || '', new RegExp(`^${name}: \\w[\\w ]*: keyframes animate a sequence and the page shows one frame: give one value$`), what);
      return;
    }
    assert.deepEqual(got, want, what);
  });
});

test('a preset the page saves reads back in the tool to the values it held', async () => {
  const { texts, table, defaults } = await load();
  // Each accepted value of the shared table, one per parameter in each file.
  const rounds = [];
  for (const c of cases.filter((c) => c.accepted)) {
    const round = rounds.find((r) => !r.has(c.parameter)) || (rounds.push(new Map()), rounds[rounds.length - 1]);
    round.set(c.parameter, c);
  }
  rounds.forEach((round, i) => {
    const values = { raw: Int32Array.from(defaults.raw), color: defaults.color.slice() };
    for (const c of round.values()) {
      const row = table.find((r) => (r.label || r.text) === c.parameter);
      if (row.kind === 'color') values.color = [values.color[0], (c.raw >> 16) & 255, (c.raw >> 8) & 255, c.raw & 255];
      else values.raw[row.id] = c.raw;
    }
    const saved = look.presetJson(table, values, texts);
    const name = `saved${i}.json`;
    const held = pageValues(table, values, texts);
    assert.deepEqual(tool(name, saved), { values: held }, `${name}: ${saved}`);
    const back = look.readPreset(table, defaults, saved, texts, name);
    assert.deepEqual(pageValues(table, back, texts), held, `${name} read back by the page`);
  });
});
