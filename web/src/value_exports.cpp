// The value texts for the page's panel and its presets: the same parsing and formatting the
// command-line tool uses, as plain C exports of a small module of their own (the page thread loads
// it; the render worker loads the renderer). Parameters are named by their table id.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "keyframes.h"
#include "param_catalog.h"
#include "parameter_table.h"
#include "preset.h"
#include "text_file.h"
#include "tool_error.h"
#include "value_assignment.h"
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

// A preset's text as `tressa render --preset` reads it for a still (frame 0): the same limits and
// messages. Keys the tool would take are refused after its own checks: the page shows one frame
// and saves constants, so taking frame 0 would flatten the animation without a word.
tressa::ParamValues ReadPreset(std::string_view json, const std::string& origin) {
    if (json.size() > tressa::kMaxPresetBytes) {
        throw tressa::BadInput(tressa::frontend::Printable(origin) + ": the preset is larger than " +
                               std::to_string(tressa::kMaxPresetBytes >> 20) + " MiB");
    }
    const tressa::ParamCatalog catalog;
    const std::vector<tressa::Assignment> preset = tressa::ParsePreset(json, origin);
    for (const tressa::Assignment& a : preset) tressa::CheckKeyframes(catalog, a);
    const tressa::ParamValues values = tressa::ResolveValues(catalog, preset, {}, 0);
    for (const tressa::Assignment& a : preset) {
        if (a.Animated()) {
            tressa::Refuse(a, tressa::UserLabel(tressa::FindParam(catalog, a)),
                           "keyframes animate a sequence and the page shows one frame: give one value");
        }
    }
    return values;
}

}  // namespace

extern "C" {

// Reads `text` (UTF-8) as a value of parameter `id`. Returns 1 with the host-form value in *raw
// (the colour as 0xRRGGBB), 0 with the refusal in `refusal`, -1 for an unknown id.
EMSCRIPTEN_KEEPALIVE int32_t tressa_value_parse(int32_t id, const char* text, int32_t* raw, char* refusal,
                                                int32_t capacity) {
    const tressa::ParamRow* row = RowOf(id);
    if (row == nullptr) return -1;
    const tressa::frontend::ParsedValue parsed = tressa::frontend::ParseValue(tressa::RulesOf(*row), text);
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
// shows it when `shown` is non-zero, else in the form --set takes: `typed` (null for none) when it
// reads back as the same value, else the shortest text that does. Returns the length the text
// needs, -1 for an unknown id.
EMSCRIPTEN_KEEPALIVE int32_t tressa_value_format(int32_t id, int32_t raw, int32_t shown, const char* typed, char* out,
                                                 int32_t capacity) {
    const tressa::ParamRow* row = RowOf(id);
    if (row == nullptr) return -1;
    const tressa::ValueRules rules = tressa::RulesOf(*row);
    const HostValue value = FromRaw(*row, raw);
    if (shown != 0) return Copy(tressa::frontend::FormatShownValue(rules, value), out, capacity);
    return Copy(typed != nullptr ? tressa::frontend::WrittenValue(rules, value, typed)
                                 : tressa::frontend::FormatValue(rules, value),
                out, capacity);
}

// The most bytes a preset may have, as the tool reads them.
EMSCRIPTEN_KEEPALIVE int32_t tressa_preset_limit() { return static_cast<int32_t>(tressa::kMaxPresetBytes); }

// Reads the preset `json` (`length` bytes, UTF-8) named `origin` in messages over the defaults, as
// `tressa render --preset` does. Returns 1 with every value in raw[table id] (kParamSlots of them)
// and the colour as 0xAARRGGBB in *color; 0 with the tool's one-line refusal in `message`.
EMSCRIPTEN_KEEPALIVE int32_t tressa_preset_read(const char* json, int32_t length, const char* origin, int32_t* raw,
                                                uint32_t* color, char* message, int32_t capacity) {
    try {
        const tressa::ParamValues values =
            ReadPreset(std::string_view(json, static_cast<size_t>(std::max(length, 0))), origin);
        std::copy(std::begin(values.raw), std::end(values.raw), raw);
        *color = static_cast<uint32_t>(values.color.alpha) << 24 | static_cast<uint32_t>(values.color.red) << 16 |
                 static_cast<uint32_t>(values.color.green) << 8 | values.color.blue;
        Copy("", message, capacity);
        return 1;
    } catch (const tressa::ToolError& e) {
        Copy(e.what(), message, capacity);
        return 0;
    }
}

// How many values tressa_preset_read writes.
EMSCRIPTEN_KEEPALIVE int32_t tressa_param_slots() { return tressa::kParamSlots; }

// The raw value of 1 in sliders and angles (16.16), for the panel's controls.
EMSCRIPTEN_KEEPALIVE int32_t tressa_fixed_one() { return tressa::kFixedOne; }

}  // extern "C"
