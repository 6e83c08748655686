// The value texts for the page's panel: the same parsing and formatting the command-line tool
// uses, as plain C exports of a small module of their own (the page thread loads it; the render
// worker loads the renderer). Parameters are named by their table id.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "parameter_table.h"
#include "value_text.h"

namespace {

using tressa::frontend::HostValue;

const tressa::ParamRow* RowOf(int32_t id) {
    for (const tressa::ParamRow& row : tressa::kParameterTable)
        if (row.id == id) return &row;
    return nullptr;
}

// Copies text into out (capacity bytes, always terminated); returns the length text needs.
int32_t Copy(const std::string& text, char* out, int32_t capacity) {
    if (capacity > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}

HostValue FromRaw(const tressa::ParamRow& row, int32_t raw) {
    HostValue value;
    if (row.kind == tressa::ParamKind::Color) {
        value.rgb[0] = static_cast<uint8_t>(raw >> 16);
        value.rgb[1] = static_cast<uint8_t>(raw >> 8);
        value.rgb[2] = static_cast<uint8_t>(raw);
    } else {
        value.raw = raw;
    }
    return value;
}

}  // namespace

extern "C" {

// Reads `text` (UTF-8) as a value of parameter `id`. Returns 1 with the host-form value in *raw
// (the colour as 0xRRGGBB), 0 with the refusal in `refusal`, -1 for an unknown id.
EMSCRIPTEN_KEEPALIVE int32_t tressa_value_parse(int32_t id, const char* text, int32_t* raw, char* refusal,
                                                int32_t capacity) {
    const tressa::ParamRow* row = RowOf(id);
    if (row == nullptr) return -1;
    const tressa::frontend::ParsedValue parsed = tressa::frontend::ParseValue(tressa::frontend::SpecOf(*row), text);
    if (!parsed.accepted) {
        Copy(parsed.refusal, refusal, capacity);
        return 0;
    }
    const HostValue& v = parsed.value;
    *raw = row->kind == tressa::ParamKind::Color ? (v.rgb[0] << 16 | v.rgb[1] << 8 | v.rgb[2]) : v.raw;
    Copy("", refusal, capacity);
    return 1;
}

// Writes the value `raw` of parameter `id` (the colour as 0xRRGGBB) into `out`: as the control
// shows it when `shown` is non-zero, else exactly. Returns the length the text needs, -1 for an
// unknown id.
EMSCRIPTEN_KEEPALIVE int32_t tressa_value_format(int32_t id, int32_t raw, int32_t shown, char* out, int32_t capacity) {
    const tressa::ParamRow* row = RowOf(id);
    if (row == nullptr) return -1;
    const tressa::frontend::ValueSpec spec = tressa::frontend::SpecOf(*row);
    const HostValue value = FromRaw(*row, raw);
    return Copy(shown != 0 ? tressa::frontend::FormatShownValue(spec, value) : tressa::frontend::FormatValue(spec, value),
                out, capacity);
}

}  // extern "C"
