// A look as text: the page's address (a link reproduces it), the tool's --preset JSON and the
// `tressa render` command line. Every value is written by the value texts in the form --set takes
// (as typed, or the shortest text that reads back as the same value) and read back by them, so the
// page and the tool agree on each one.
'use strict';

(function (root) {
  const kValueKinds = new Set(['slider', 'angle', 'checkbox', 'color', 'popup']);

  function labelOf(row) { return row.label || row.text; }
  function valueRows(table) { return table.filter((row) => kValueKinds.has(row.kind)); }
  function colorRaw(color) { return (color[1] << 16) | (color[2] << 8) | color[3]; }
  function rawOf(row, values) { return row.kind === 'color' ? colorRaw(values.color) : values.raw[row.id]; }

  // [label, text] for every value, or only those that differ from the defaults. values.typed: what
  // was typed for a row (by id), written as typed while it still reads back as the row's value.
  function assignments(table, values, defaults, texts, onlyChanged) {
    const out = [];
    for (const row of valueRows(table)) {
      const raw = rawOf(row, values);
      if (onlyChanged && raw === rawOf(row, defaults)) continue;
      const typed = values.typed ? values.typed[row.id] : undefined;
      out.push([labelOf(row), texts.exact(row, raw, typed)]);
    }
    return out;
  }

  // Reads [label, text] pairs over `start` (values in the host's form); all or nothing. Throws an
  // Error whose message is the one line the tool would give: "ORIGIN: LABEL: CAUSE".
  function apply(table, start, pairs, texts, origin) {
    const values = { raw: Int32Array.from(start.raw), color: start.color.slice() };
    for (const [label, text] of pairs) {
      const wanted = String(label).trim().toLowerCase();
      const row = valueRows(table).find((r) => labelOf(r).toLowerCase() === wanted);
      if (!row) {
        const layer = table.find((r) => r.kind === 'layer' && labelOf(r).toLowerCase() === wanted);
        if (layer) throw new Error(`${origin}: ${labelOf(layer)}: a layer is chosen with the Map Layer row, not a value`);
        throw new Error(`${origin}: no parameter is labelled "${label}"`);
      }
      const parsed = texts.parse(row, text);
      if (parsed.error) throw new Error(`${origin}: ${parsed.error}`);
      if (row.kind === 'color') {
        values.color = [values.color[0], (parsed.raw >> 16) & 255, (parsed.raw >> 8) & 255, parsed.raw & 255];
      } else {
        values.raw[row.id] = parsed.raw;
      }
    }
    return values;
  }

  // The tool's preset: every value the panel holds, "Label": "text".
  function presetJson(table, values, texts) {
    return JSON.stringify(Object.fromEntries(assignments(table, values, null, texts, false)), null, 2) + '\n';
  }

  // A preset file (bytes, or text) read by the tool's own preset code in the value-texts module,
  // over the defaults, all or nothing. Throws an Error whose message is the tool's one line.
  function readPreset(table, start, file, texts, origin) {
    const bytes = typeof file === 'string' ? new TextEncoder().encode(file) : file;
    const read = texts.readPreset(bytes, origin);
    if (read.error) throw new Error(read.error);
    const values = { raw: Int32Array.from(start.raw), color: start.color.slice() };
    for (const row of valueRows(table)) {
      if (row.kind === 'color') values.color = read.values.color;
      else values.raw[row.id] = read.values.raw[row.id];
    }
    return values;
  }

  // The address: changed values by label, then the render's options as the tool spells them.
  // options: { downsample: '1/2', depth: 8 | 16 | null, matte: ':luminance' | null, over: bool }
  function toAddress(pairs, options) {
    const params = new URLSearchParams();
    for (const [label, text] of pairs) params.append(label, text);
    if (options.downsample && options.downsample !== '1/1') params.append('--downsample', options.downsample);
    if (options.depth) params.append('--depth', String(options.depth));
    if (options.matte) params.append('--matte', options.matte);
    if (options.over) params.append('--over', '');
    return params.toString();
  }

  // The options come back as written (depth as text); the page checks them.
  function fromAddress(text) {
    const pairs = [];
    const options = { downsample: '1/1', depth: null, matte: null, over: false };
    for (const [key, value] of new URLSearchParams(text.replace(/^#/, ''))) {
      if (key === '--downsample') options.downsample = value;
      else if (key === '--depth') options.depth = value;
      else if (key === '--matte') options.matte = value;
      else if (key === '--over') options.over = true;
      else pairs.push([key, value]);
    }
    return { pairs, options };
  }

  // One word for a POSIX shell: as it is when plain, else in single quotes.
  function shellWord(text) {
    if (/^[A-Za-z0-9_\/.,:=+@%-]+$/.test(text)) return text;
    return "'" + text.replace(/'/g, "'\\''") + "'";
  }

  // The `tressa render` line for the same frame. input / mapLayer / output: file names, input null
  // for the built-in sample, mapLayer null for none.
  function command({ input, output, mapLayer, pairs, options }) {
    const words = ['tressa', 'render'];
    if (input) words.push(input);
    words.push('-o', output);
    if (mapLayer) words.push('--map-layer', mapLayer);
    if (options.matte) words.push('--matte', options.matte);
    if (options.over) words.push('--over');
    if (options.downsample && options.downsample !== '1/1') words.push('--downsample', options.downsample);
    if (options.depth) words.push('--depth', String(options.depth));
    for (const [label, text] of pairs) words.push('--set', `${label}=${text}`);
    return words.map(shellWord).join(' ');
  }

  const api = { assignments, apply, presetJson, readPreset, toAddress, fromAddress, command, shellWord };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.TressaLook = api;
})(typeof self !== 'undefined' ? self : this);
