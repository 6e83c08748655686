// The renderer as a WebAssembly module for the browser preview. Plain C exports, called from the
// worker through ccall; the parameter table goes out as JSON so the panel is built from the same rows
// the module declares.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "layer_image.h"
#include "memory_services.h"
#include "parameter_table.h"
#include "params/param_values.h"
#include "pixel_depth.h"
#include "png_io.h"
#include "render_driver.h"
#include "sample_image.h"

namespace {

using tressa::ImageWorld;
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

// The host's out-of-memory code, returned when an image does not fit in the module's memory.
constexpr int32_t kOutOfMemory = 4;

// The images the page handed over, as a PNG file holds them: 0 the input layer, 1 the Map Layer.
struct Slot {
    bool present = false;
    tressa::imageio::PngImage png;
};
Slot g_slots[2];
bool g_inputIsSample = true;

// The last render's result, kept until the next render so the page can copy it out: ARGB at 8 bits
// for the screen, and for 16-bit renders the PNG samples too.
struct Result {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<tressa::Pixel8> pixels8;
    std::vector<tressa::imageio::PngPixel16> pixels16;
};
Result g_result;

}  // namespace

// Asks the page whether the render should go on. The worker yields to its event loop here now and
// then, so a cancel posted by the page during a render reaches it; non-zero stops the render.
EM_ASYNC_JS(int32_t, tressa_progress_answer, (int32_t current, int32_t total), {
    return await Module["onRenderProgress"](current, total);
});

namespace {

using tressa::cli::LayerImage;

LayerImage AtDepth(const tressa::imageio::PngImage& png, bool sixteenBit, int32_t factor) {
    return tressa::cli::BoxReduce(tressa::cli::FromPng(png, sixteenBit), factor, factor);
}

int32_t SetImage(Slot& target, int32_t width, int32_t height, int32_t bitDepth, const void* samples) {
    if (bitDepth == 0) return 0;
    if (width < 1 || height < 1 || (bitDepth != 8 && bitDepth != 16) || samples == nullptr) return 1;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    target.png.width = width;
    target.png.height = height;
    target.png.bitDepth = bitDepth;
    if (bitDepth == 8) {
        const auto* p = static_cast<const tressa::Pixel8*>(samples);
        target.png.pixels8.assign(p, p + count);
    } else {
        const auto* p = static_cast<const tressa::imageio::PngPixel16*>(samples);
        target.png.pixels16.assign(p, p + count);
    }
    target.present = true;
    return 0;
}

int32_t Render(const tressa::ParamValues& values, int32_t factor, bool sixteenBit) {
    LayerImage input = g_inputIsSample
                           ? tressa::cli::BoxReduce(tressa::cli::SampleLayer(sixteenBit, tressa::sample::kDefaultWidth,
                                                                             tressa::sample::kDefaultHeight),
                                                    factor, factor)
                           : AtDepth(g_slots[0].png, sixteenBit, factor);
    LayerImage map;
    ImageWorld mapWorld{};
    if (g_slots[1].present) {
        map = AtDepth(g_slots[1].png, sixteenBit, factor);
        mapWorld = map.World();
    }
    LayerImage output = tressa::cli::BlankLike(input);

    tressa::MemoryServices services(g_slots[1].present ? &mapWorld : nullptr);
    services.progressAnswer = [](int32_t current, int32_t total) { return tressa_progress_answer(current, total); };
    const tressa::ScaleRational ratio{1, static_cast<uint32_t>(factor)};
    const tressa::RenderJob job{ratio, ratio, {1, 1}, tressa::ToSettingValues(values), input.World(), output.World(), services.Bind()};
    const int32_t result = tressa::RenderFrame(job);
    if (result != 0) return result;

    g_result.width = output.width;
    g_result.height = output.height;
    if (sixteenBit) {
        using tressa::imageio::Png16ToRender8;
        g_result.pixels16 = tressa::imageio::ToPng16(output.pixels16.data(), output.pixels16.size());
        g_result.pixels8.resize(g_result.pixels16.size());
        for (size_t i = 0; i < g_result.pixels16.size(); ++i) {
            const auto& p = g_result.pixels16[i];
            g_result.pixels8[i] = {Png16ToRender8(p.alpha), Png16ToRender8(p.red), Png16ToRender8(p.green),
                                   Png16ToRender8(p.blue)};
        }
    } else {
        g_result.pixels8 = std::move(output.pixels8);
    }
    return 0;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* tressa_parameter_table_json() {
    static const std::string json = TableJson();
    return json.c_str();
}

// raw: one int32 for each parameter slot; argb: 4 bytes.
EMSCRIPTEN_KEEPALIVE void tressa_fill_defaults(int32_t* raw, uint8_t* argb) {
    tressa::ParamValues values;
    tressa::FillDefaults(values);
    std::memcpy(raw, values.raw.data(), sizeof(int32_t) * tressa::kParamSlots);
    argb[0] = values.color.alpha;
    argb[1] = values.color.red;
    argb[2] = values.color.green;
    argb[3] = values.color.blue;
}

// The built-in sample's size; the module draws it at the render's depth, as the tool does.
EMSCRIPTEN_KEEPALIVE int32_t tressa_sample_width() { return tressa::sample::kDefaultWidth; }
EMSCRIPTEN_KEEPALIVE int32_t tressa_sample_height() { return tressa::sample::kDefaultHeight; }

// Hands over an image: width x height samples ARGB, rows packed, 8-bit bytes or 16-bit words
// (full scale 65535) by bitDepth. bitDepth 0 clears the slot (slot 0: back to the sample).
// Returns 0, 1 for a bad call, or kOutOfMemory.
EMSCRIPTEN_KEEPALIVE int32_t tressa_set_image(int32_t slot, int32_t width, int32_t height, int32_t bitDepth,
                                              const void* samples) {
    if (slot < 0 || slot > 1) return 1;
    Slot& target = g_slots[slot];
    target = Slot{};
    if (slot == 0) g_inputIsSample = true;
    int32_t result;
    try {
        result = SetImage(target, width, height, bitDepth, samples);
    } catch (const std::bad_alloc&) {
        result = kOutOfMemory;
    }
    if (result != 0) target = Slot{};
    if (slot == 0) g_inputIsSample = !target.present;
    return result;
}

// Renders the input (the built-in sample unless an image was handed over) at 8 or 16 bits, reduced
// by `factor` (1 to 8) each way and with the host's downsample ratio 1/factor, as the command-line
// tool does for --downsample. raw: one int32 host-form value for each parameter slot; colorArgb: 4 bytes. Returns 0 with
// the frame in tressa_result_*, the progress answer that stopped the render, 1 for a bad call, or
// kOutOfMemory.
EMSCRIPTEN_KEEPALIVE int32_t tressa_render(const int32_t* raw, const uint8_t* colorArgb, int32_t factor,
                                           int32_t sixteenBit) {
    g_result = Result{};
    if (factor < 1 || factor > 8) return 1;
    tressa::ParamValues values;
    std::memcpy(values.raw.data(), raw, sizeof(int32_t) * tressa::kParamSlots);
    values.color = {colorArgb[0], colorArgb[1], colorArgb[2], colorArgb[3]};
    try {
        return Render(values, factor, sixteenBit != 0);
    } catch (const std::bad_alloc&) {
        g_result = Result{};
        return kOutOfMemory;
    }
}

EMSCRIPTEN_KEEPALIVE int32_t tressa_result_width() { return g_result.width; }
EMSCRIPTEN_KEEPALIVE int32_t tressa_result_height() { return g_result.height; }
// ARGB bytes, straight alpha.
EMSCRIPTEN_KEEPALIVE const uint8_t* tressa_result_pixels() {
    return reinterpret_cast<const uint8_t*>(g_result.pixels8.data());
}
// After a 16-bit render: ARGB words, full scale 65535, as a 16-bit PNG holds them; else null.
EMSCRIPTEN_KEEPALIVE const uint16_t* tressa_result_pixels16() {
    return g_result.pixels16.empty() ? nullptr : reinterpret_cast<const uint16_t*>(g_result.pixels16.data());
}

}  // extern "C"
