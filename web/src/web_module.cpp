// The renderer as a WebAssembly module for the browser preview. Plain C exports, called from the
// worker through ccall; the parameter table goes out as JSON so the panel is built from the same rows
// the module declares. The images and the last result live in a Preview the worker creates and
// passes to every call: the module keeps no state of its own.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "box_reduce.h"
#include "depth_conversion.h"
#include "matte.h"
#include "matted_layer.h"
#include "memory_render.h"
#include "over.h"
#include "owned_image.h"
#include "parameter_table.h"
#include "params/param_values.h"
#include "file_image.h"
#include "render_driver.h"
#include "sample_layer.h"

namespace {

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

}  // namespace

// Asks the page whether the render should go on. The worker yields to its event loop here now and
// then, so a cancel posted by the page during a render reaches it; non-zero stops the render.
EM_ASYNC_JS(int32_t, tressa_progress_answer_after_turn, (int32_t current, int32_t total), {
    return await Module["onRenderProgress"](current, total);
});
// The same without a turn, or -1 when a turn is due. A suspended call unwinds and rewinds the
// whole stack, and holds up the threads waiting on this one, so only every few milliseconds.
EM_JS(int32_t, tressa_progress_answer_now, (int32_t current, int32_t total), {
    return Module["renderProgressNow"](current, total);
});

int32_t ProgressAnswer(int32_t current, int32_t total) {
    const int32_t answer = tressa_progress_answer_now(current, total);
    return answer >= 0 ? answer : tressa_progress_answer_after_turn(current, total);
}

// One page's preview: the images it handed over, as a PNG file holds them (the render's depth is
// chosen per render, so they are converted as the tool converts a file), the layers last prepared
// from them, and the last render's result, kept until the next render so the page can copy it out.
class TressaPreview {
public:
    // slot 0 the input layer (none: the built-in sample), 1 the Map Layer (none: the input itself),
    // 2 the matte image (none: a matte from the layer itself, if any).
    int32_t SetImage(int32_t slot, int32_t width, int32_t height, int32_t bitDepth, const void* samples) {
        if (slot < 0 || slot >= kSlots) return 1;
        std::optional<tressa::imageio::FileImage>& target = images_[slot];
        target.reset();
        for (auto& layers : prepared_) layers.reset();
        if (bitDepth == 0) return 0;
        if (width < 1 || height < 1 || (bitDepth != 8 && bitDepth != 16) || samples == nullptr) return 1;
        try {
            const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
            tressa::imageio::FileImage image;
            image.width = width;
            image.height = height;
            image.bitDepth = bitDepth;
            if (bitDepth == 8) {
                const auto* p = static_cast<const tressa::Pixel8*>(samples);
                image.pixels8.assign(p, p + count);
            } else {
                const auto* p = static_cast<const tressa::imageio::FilePixel16*>(samples);
                image.pixels16.assign(p, p + count);
            }
            target = std::move(image);
        } catch (const std::bad_alloc&) {
            target.reset();
            return kOutOfMemory;
        }
        return 0;
    }

    // How the layer is prepared and the result finished, as the tool's --matte and --over do.
    struct Look {
        std::string matteText;  // as given, to know a look whose layers are already prepared
        std::optional<tressa::MatteChoice> matte;
        bool over = false;
    };

    int32_t Render(const tressa::ParamValues& values, int32_t factor, bool sixteenBit, const Look& look) {
        result_ = Result{};
        if (look.matte && !look.matte->FromLayer() && !images_[kMatteSlot]) return 1;
        try {
            const Prepared& layers = Prepare(factor, sixteenBit, look);
            return RenderFrame(layers, values, factor, sixteenBit, look);
        } catch (const std::bad_alloc&) {
            result_ = Result{};
            for (auto& layers : prepared_) layers.reset();
            return kOutOfMemory;
        }
    }

    // ARGB at 8 bits for the screen, and for 16-bit renders the file samples too.
    struct Result {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<tressa::Pixel8> pixels8;
        std::vector<tressa::imageio::FilePixel16> pixels16;
        tressa::Coverage coverage = tressa::Coverage::kMixed;  // of the layer the hair grew from
    };
    const Result& LastResult() const { return result_; }
    void DropResult() { result_ = Result{}; }

    // Threads a render may use, the caller's included. The module built without threads has one.
    int32_t SetThreads(int32_t threads) {
#ifdef __EMSCRIPTEN_PTHREADS__
        threads_ = std::clamp(threads, 1, kMostThreads);
#else
        (void)threads;
        threads_ = 1;
#endif
        return threads_;
    }
    // The most the threaded module's pool of workers holds, the caller's thread aside; a render
    // asking for more would wait for a worker the busy caller cannot start.
    static constexpr int32_t kMostThreads = TRESSA_WEB_MOST_THREADS;

private:
    static constexpr int32_t kSlots = 3;
    static constexpr int32_t kMatteSlot = 2;

    tressa::OwnedImage Reduced(tressa::OwnedImage image, int32_t factor) const {
        if (factor == 1) return image;
        return tressa::BoxReduce(image, factor, factor);
    }

    // The layers a render reads, kept while the images, the depth, the factor, the matte and
    // --over stay: a drag changes only the parameters, and drawing the sample or converting and
    // reducing an image again would cost as much as a small render. Two are kept, for the drafts
    // of a drag and the exact frame after it.
    struct Prepared {
        int64_t used = 0;
        bool sixteenBit = false;
        int32_t factor = 0;
        std::string matteText;
        bool over = false;
        tressa::OwnedImage input;
        tressa::OwnedImage plate;  // with --over
        tressa::OwnedImage map;    // with a Map Layer
        tressa::Coverage coverage = tressa::Coverage::kMixed;
    };

    // The tool's order: the plate is the input reduced, the matte replaces the alpha at full size,
    // and only then is the layer reduced (so the reduction weighs colour by the matte).
    const Prepared& Prepare(int32_t factor, bool sixteenBit, const Look& look) {
        ++uses_;
        for (auto& kept : prepared_) {
            if (kept && kept->sixteenBit == sixteenBit && kept->factor == factor && kept->matteText == look.matteText &&
                kept->over == look.over) {
                kept->used = uses_;
                return *kept;
            }
        }
        std::optional<Prepared>& slot = !prepared_[0] || (prepared_[1] && prepared_[0]->used < prepared_[1]->used)
                                            ? prepared_[0] : prepared_[1];
        slot.reset();
        Prepared layers;
        layers.used = uses_;
        layers.sixteenBit = sixteenBit;
        layers.factor = factor;
        layers.matteText = look.matteText;
        layers.over = look.over;
        tressa::OwnedImage full = images_[0] ? tressa::ToRenderDepth(*images_[0], sixteenBit) : tressa::SampleLayer(sixteenBit);
        tressa::OwnedImage matte;
        if (look.matte && !look.matte->FromLayer()) matte = tressa::ToRenderDepth(*images_[kMatteSlot], sixteenBit);
        tressa::MattedLayer prepared =
            tressa::PrepareLayer(std::move(full), look.matte ? &*look.matte : nullptr,
                                 look.matte && !look.matte->FromLayer() ? &matte : nullptr, look.over, factor, factor);
        layers.plate = std::move(prepared.plate);
        layers.input = std::move(prepared.layer);
        if (images_[1]) layers.map = Reduced(tressa::ToRenderDepth(*images_[1], sixteenBit), factor);
        layers.coverage = tressa::LayerCoverage(layers.input);
        slot = std::move(layers);
        return *slot;
    }

    int32_t RenderFrame(const Prepared& layers, const tressa::ParamValues& values, int32_t factor, bool sixteenBit,
                        const Look& look) {
        const tressa::OwnedImage& input = layers.input;
        tressa::OwnedImage output = tressa::BlankLike(input);

        tressa::MemoryRenderServices services(images_[1] ? &layers.map.World() : nullptr);
        services.threads = threads_;
        services.progressAnswer = &ProgressAnswer;
        const tressa::ScaleRational ratio{1, static_cast<uint32_t>(factor)};
        const tressa::RenderJob job{ratio, ratio, {1, 1}, tressa::ToSettingValues(values), input.World(), output.World(), services.Bind()};
        const int32_t code = tressa::RenderFrame(job);
        if (code != 0) return code;
        if (look.over) tressa::CompositeOver(output, layers.plate);

        result_.width = output.Width();
        result_.height = output.Height();
        result_.coverage = layers.coverage;
        if (sixteenBit) {
            result_.pixels16 = tressa::ToFile16(output);
            result_.pixels8 = tressa::ToFile8(result_.pixels16);
        } else {
            const tressa::Pixel8* first = output.Row<tressa::Pixel8>(0);
            result_.pixels8.assign(first, first + static_cast<size_t>(output.Width()) * output.Height());
        }
        return 0;
    }

    std::optional<tressa::imageio::FileImage> images_[kSlots];
    std::optional<Prepared> prepared_[2];
    int64_t uses_ = 0;
    int32_t threads_ = 1;
    Result result_;
};

namespace {

int32_t RenderLook(TressaPreview* preview, const int32_t* raw, const uint8_t* colorArgb, int32_t factor,
                   int32_t sixteenBit, const char* matte, int32_t over) {
    if (preview == nullptr) return 1;
    if (factor < 1 || factor > 8) {
        preview->DropResult();
        return 1;
    }
    TressaPreview::Look look;
    if (matte != nullptr && *matte != '\0') {
        look.matteText = matte;
        std::string error;
        look.matte = tressa::ParseMatteChoice(matte, &error);
        if (!look.matte) {
            preview->DropResult();
            return 1;
        }
    }
    look.over = over != 0;
    tressa::ParamValues values;
    std::memcpy(values.raw.data(), raw, sizeof(int32_t) * tressa::kParamSlots);
    values.color = {colorArgb[0], colorArgb[1], colorArgb[2], colorArgb[3]};
    return preview->Render(values, factor, sixteenBit != 0, look);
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

// Threads each render may use from now on, the caller's included; returns those it will use (1 in
// the module built without threads).
EMSCRIPTEN_KEEPALIVE int32_t tressa_set_threads(TressaPreview* preview, int32_t threads) {
    if (preview == nullptr) return 0;
    return preview->SetThreads(threads);
}

// The built-in sample's size; the module draws it at the render's depth, as the tool does.
EMSCRIPTEN_KEEPALIVE int32_t tressa_sample_width() { return tressa::sample::kDefaultWidth; }
EMSCRIPTEN_KEEPALIVE int32_t tressa_sample_height() { return tressa::sample::kDefaultHeight; }

// A preview for the calls below; null when there is no memory for it. Freed by tressa_preview_free.
EMSCRIPTEN_KEEPALIVE TressaPreview* tressa_preview_new() { return new (std::nothrow) TressaPreview(); }
EMSCRIPTEN_KEEPALIVE void tressa_preview_free(TressaPreview* preview) { delete preview; }

// Hands over an image: width x height samples ARGB, rows packed, 8-bit bytes or 16-bit words
// (full scale 65535) by bitDepth. bitDepth 0 clears the slot (slot 0: back to the sample).
// Returns 0, 1 for a bad call, or kOutOfMemory.
EMSCRIPTEN_KEEPALIVE int32_t tressa_set_image(TressaPreview* preview, int32_t slot, int32_t width, int32_t height,
                                              int32_t bitDepth, const void* samples) {
    if (preview == nullptr) return 1;
    return preview->SetImage(slot, width, height, bitDepth, samples);
}

// Renders the input (the built-in sample unless an image was handed over) at 8 or 16 bits, reduced
// by `factor` (1 to 8) each way and with the host's downsample ratio 1/factor, as the command-line
// tool does for --downsample. raw: one int32 host-form value for each parameter slot; colorArgb: 4
// bytes. matte: the text of --matte (empty: none; a SOURCE names the image in slot 2, whatever the
// name); over: non-zero for --over. Returns 0 with the frame in tressa_result_*, the progress answer
// that stopped the render, 1 for a bad call, or kOutOfMemory.
EMSCRIPTEN_KEEPALIVE int32_t tressa_render(TressaPreview* preview, const int32_t* raw, const uint8_t* colorArgb,
                                           int32_t factor, int32_t sixteenBit, const char* matte, int32_t over) {
    return RenderLook(preview, raw, colorArgb, factor, sixteenBit, matte, over);
}

// The built-in sample as 8-bit ARGB (width x height from tressa_sample_*), for the page's "before".
EMSCRIPTEN_KEEPALIVE void tressa_sample_fill(uint8_t* argb) {
    const tressa::OwnedImage sample = tressa::SampleLayer(false);
    std::memcpy(argb, sample.Row<tressa::Pixel8>(0), sizeof(tressa::Pixel8) * static_cast<size_t>(sample.Width()) * sample.Height());
}

// 0: the layer the hair grew from has opaque and transparent parts; 1: opaque everywhere (hair
// everywhere); 2: transparent everywhere (no hair).
EMSCRIPTEN_KEEPALIVE int32_t tressa_result_coverage(const TressaPreview* preview) {
    switch (preview->LastResult().coverage) {
        case tressa::Coverage::kMixed: return 0;
        case tressa::Coverage::kAllOpaque: return 1;
        case tressa::Coverage::kAllTransparent: return 2;
    }
    return 0;
}

EMSCRIPTEN_KEEPALIVE int32_t tressa_result_width(const TressaPreview* preview) { return preview->LastResult().width; }
EMSCRIPTEN_KEEPALIVE int32_t tressa_result_height(const TressaPreview* preview) {
    return preview->LastResult().height;
}
// ARGB bytes, straight alpha.
EMSCRIPTEN_KEEPALIVE const uint8_t* tressa_result_pixels(const TressaPreview* preview) {
    return reinterpret_cast<const uint8_t*>(preview->LastResult().pixels8.data());
}
// After a 16-bit render: ARGB words, full scale 65535, as a 16-bit PNG holds them; else null.
EMSCRIPTEN_KEEPALIVE const uint16_t* tressa_result_pixels16(const TressaPreview* preview) {
    const auto& samples = preview->LastResult().pixels16;
    return samples.empty() ? nullptr : reinterpret_cast<const uint16_t*>(samples.data());
}

}  // extern "C"
