// The value texts of the panel, read and written by the module's own code (tressa_values.js, the
// same C++ the command-line tool uses), so a typed value means what it means to --set.
'use strict';

(function (root) {
  const kRefusalBytes = 512;

  // M: the instantiated createTressaValues() module.
  function bind(M) {
    function withText(text, use) {
      const size = M.lengthBytesUTF8(text) + 1;
      const pointer = M._malloc(size);
      try {
        M.stringToUTF8(text, pointer, size);
        return use(pointer);
      } finally {
        M._free(pointer);
      }
    }

    // { raw } (the colour as 0xRRGGBB) or { error }: the refusal, one line, naming the parameter.
    function parse(row, text) {
      const out = M._malloc(4 + kRefusalBytes);
      try {
        const result = withText(String(text), (pointer) =>
          M._tressa_value_parse(row.id, pointer, out, out + 4, kRefusalBytes));
        if (result < 0) throw new Error('no parameter has id ' + row.id);
        if (result === 1) return { raw: M.HEAP32[out >> 2] };
        return { error: `${row.label || row.text}: ${M.UTF8ToString(out + 4)}` };
      } finally {
        M._free(out);
      }
    }

    function format(row, raw, shown, typed) {
      const written = (typedPointer) => {
        let capacity = 64;
        for (;;) {
          const out = M._malloc(capacity);
          try {
            const length = M._tressa_value_format(row.id, raw | 0, shown ? 1 : 0, typedPointer, out, capacity);
            if (length < 0) throw new Error('no parameter has id ' + row.id);
            if (length < capacity) return M.UTF8ToString(out);
            capacity = length + 1;
          } finally {
            M._free(out);
          }
        }
      };
      return typed == null ? written(0) : withText(String(typed), written);
    }

    // A preset file's bytes (a Uint8Array) read over the defaults exactly as `tressa render
    // --preset` reads them: { values: { raw, color } } in the panel's form, or { error }, the
    // tool's one line ("look.json: Length: 600 is outside ...").
    function readPreset(bytes, origin) {
      const slots = M._tressa_param_slots();
      const text = M._malloc(Math.max(bytes.length, 1));
      const out = M._malloc(4 * slots + 4 + kRefusalBytes);
      try {
        M.HEAPU8.set(bytes, text);
        const result = withText(String(origin), (name) =>
          M._tressa_preset_read(text, bytes.length, name, out, out + 4 * slots, out + 4 * slots + 4, kRefusalBytes));
        if (result !== 1) return { error: M.UTF8ToString(out + 4 * slots + 4) };
        const raw = Int32Array.from(M.HEAP32.subarray(out >> 2, (out >> 2) + slots));
        const argb = M.HEAP32[(out >> 2) + slots] >>> 0;
        return { values: { raw, color: [argb >>> 24, (argb >> 16) & 255, (argb >> 8) & 255, argb & 255] } };
      } finally {
        M._free(out);
        M._free(text);
      }
    }

    return {
      parse,
      readPreset,
      // The most bytes a preset may have; a longer file is refused by readPreset.
      presetLimit: () => M._tressa_preset_limit(),
      // The raw value of 1 in sliders and angles (16.16).
      fixedOne: M._tressa_fixed_one(),
      // As the parameter's control shows it ("0.70", "50.0%", "-45.0°").
      shown: (row, raw) => format(row, raw, true),
      // In the form --set takes, the shortest text that reads back as the same value ("0.7"), or
      // `typed` (what the user typed) when that reads back the same ("80.0%", "1e-3").
      exact: (row, raw, typed) => format(row, raw, false, typed),
    };
  }

  const api = { bind };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.TressaValueTexts = api;
})(typeof self !== 'undefined' ? self : this);
