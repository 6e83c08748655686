// The renderer as a WebAssembly module for the browser preview. Plain C exports, called from the
// worker through ccall; the parameter table goes out as JSON so the panel is built from the same rows
// the module declares.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "memory_services.h"
#include "parameter_table.h"
#include "render_driver.h"
#include "sample_image.h"

namespace {

using tressa::ImageWorld;
using tressa::MemoryImage;
using tressa::ParamKind;
using tressa::ParamRow;

const char* KindName(ParamKind kind) {
    switch (kind) {
        case ParamKind::Layer: return "layer";
        case ParamKind::FixedSlider: return "slider";
        case ParamKind::Angle: return "angle";
        case ParamKind::Checkbox: return "checkbox";
        case ParamKind::Color: return "color";
        case ParamKind::Popup: return "popup";
        case ParamKind::GroupStart: return "groupStart";
        case ParamKind::GroupEnd: return "groupEnd";
    }
    return "unknown";
}

void AppendString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendField(std::string& out, const char* name, int64_t value) {
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
}

std::string TableJson() {
    std::string out = "[";
    bool first = true;
    for (const ParamRow& row : tressa::kParameterTable) {
        if (!first) out += ',';
        first = false;
        out += "{\"id\":" + std::to_string(row.id);
        out += ",\"kind\":";
        AppendString(out, KindName(row.kind));
        out += ",\"label\":";
        AppendString(out, row.label);
        AppendField(out, "flags", row.flags);
        AppendField(out, "validMin", row.validMin);
        AppendField(out, "validMax", row.validMax);
        AppendField(out, "sliderMin", row.sliderMin);
        AppendField(out, "sliderMax", row.sliderMax);
        AppendField(out, "defaultRaw", row.defaultRaw);
        AppendField(out, "precision", row.precision);
        AppendField(out, "displayFlags", row.displayFlags);
        out += ",\"text\":";
        AppendString(out, row.text);
        AppendField(out, "choiceCount", row.choiceCount);
        out += ",\"colorDefault\":[";
        for (int i = 0; i < 4; ++i) {
            if (i) out += ',';
            out += std::to_string(row.colorDefault[i]);
        }
        out += "]}";
    }
    out += ']';
    return out;
}

// The last render's result, kept until the next render so the caller can copy it out.
MemoryImage g_result;

}  // namespace

// Asks the page whether the render should go on. The worker yields to its event loop here now and
// then, so a cancel posted by the page during a render reaches it; non-zero stops the render.
EM_ASYNC_JS(int32_t, tressa_progress_answer, (int32_t current, int32_t total), {
    return await Module["onRenderProgress"](current, total);
});

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* tressa_parameter_table_json() {
    static const std::string json = TableJson();
    return json.c_str();
}

// raw: 28 int32 entries; argb: 4 bytes.
EMSCRIPTEN_KEEPALIVE void tressa_fill_defaults(int32_t* raw, uint8_t* argb) {
    tressa::ParamValues values;
    tressa::FillDefaults(values);
    std::memcpy(raw, values.raw.data(), sizeof(int32_t) * tressa::kParamCount);
    argb[0] = values.color.alpha;
    argb[1] = values.color.red;
    argb[2] = values.color.green;
    argb[3] = values.color.blue;
}

// Renders 8-bit ARGB pixels (straight, rows packed). map may be null (the input steers the hairs).
// raw: 28 int32 host-form values; colorArgb: 4 bytes. Returns the render's result; the output is
// then available through tressa_result_*.
EMSCRIPTEN_KEEPALIVE int32_t tressa_render(const uint8_t* input, int32_t width, int32_t height, const uint8_t* map,
                                           int32_t mapWidth, int32_t mapHeight, const int32_t* raw,
                                           const uint8_t* colorArgb, int32_t downsampleNum, uint32_t downsampleDen) {
    tressa::ParamValues values;
    std::memcpy(values.raw.data(), raw, sizeof(int32_t) * tressa::kParamCount);
    values.color = {colorArgb[0], colorArgb[1], colorArgb[2], colorArgb[3]};

    const ImageWorld inputWorld{const_cast<uint8_t*>(input), width * 4, width, height, 0};
    ImageWorld mapWorld{const_cast<uint8_t*>(map), mapWidth * 4, mapWidth, mapHeight, 0};
    g_result = MemoryImage(width, height, false);

    tressa::MemoryServices services(map != nullptr ? &mapWorld : nullptr);
    services.progressAnswer = [](int32_t current, int32_t total) { return tressa_progress_answer(current, total); };
    const tressa::ScaleRational ratio{downsampleNum, downsampleDen};
    const tressa::RenderJob job{ratio, ratio, {1, 1}, values, inputWorld, g_result.world, services.Bind()};
    return tressa::RenderFrame(job);
}

// The built-in sample at its own size, ARGB, rows packed; drawn on the first call.
EMSCRIPTEN_KEEPALIVE int32_t tressa_sample_width() { return tressa::sample::kDefaultWidth; }
EMSCRIPTEN_KEEPALIVE int32_t tressa_sample_height() { return tressa::sample::kDefaultHeight; }
EMSCRIPTEN_KEEPALIVE const uint8_t* tressa_sample_pixels() {
    static const std::vector<tressa::Pixel8> pixels = tressa::sample::Sample8();
    return reinterpret_cast<const uint8_t*>(pixels.data());
}

EMSCRIPTEN_KEEPALIVE int32_t tressa_result_width() { return g_result.world.width; }
EMSCRIPTEN_KEEPALIVE int32_t tressa_result_height() { return g_result.world.height; }
EMSCRIPTEN_KEEPALIVE const uint8_t* tressa_result_pixels() { return g_result.bytes.data(); }

}  // extern "C"
