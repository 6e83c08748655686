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

    function format(row, raw, shown) {
      let capacity = 64;
      for (;;) {
        const out = M._malloc(capacity);
        try {
          const length = M._tressa_value_format(row.id, raw | 0, shown ? 1 : 0, out, capacity);
          if (length < 0) throw new Error('no parameter has id ' + row.id);
          if (length < capacity) return M.UTF8ToString(out);
          capacity = length + 1;
        } finally {
          M._free(out);
        }
      }
    }

    return {
      parse,
      // As the parameter's control shows it ("0.70", "50.0%", "-45.0°").
      shown: (row, raw) => format(row, raw, true),
      // Exactly, in the form --set takes ("0.6999969482421875").
      exact: (row, raw) => format(row, raw, false),
    };
  }

  const api = { bind };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.TressaValueTexts = api;
})(typeof self !== 'undefined' ? self : this);
