// The operation's render: the panel's values turned into the host's form exactly as `tressa --set`
// reads the same numbers, the pixels into the renderer's form by the tool's channel rules, and one
// frame rendered through our host and the installed effect module on every core.
#include "hair_render.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "minihost.h"
#include "parameter_table.h"
#include "pixel_depth.h"
#include "value_text.h"

namespace tressa::gegl {
namespace {
namespace fs = std::filesystem;

static_assert(TRESSA_HAIR_SLOTS == kParameterTable.size() + 1, "the values record is sized from the table");

// This operation's own file, found from one of its functions.
fs::path OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&tressa_hair_render), &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    const fs::path path = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path(info.dli_fname) : path;
}

// The module installed beside the operation (lib/tressa/Tressa.so from GEGL's folder), the one
// installed under the prefix, or for the operation in a build tree, the module of the same build.
std::string FindModule() {
    std::vector<fs::path> candidates;
    const fs::path self = OwnPath();
    if (!self.empty()) candidates.push_back((self.parent_path() / TRESSA_MODULE_FROM_OPERATION).lexically_normal());
    candidates.emplace_back(TRESSA_INSTALLED_MODULE);
    std::error_code ec;
    if (!self.empty() && fs::equivalent(self, TRESSA_BUILD_TREE_OPERATION, ec)) candidates.emplace_back(TRESSA_BUILD_TREE_MODULE);
    for (const fs::path& c : candidates) {
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    throw std::runtime_error("cannot find the effect module (looked for " + candidates.front().string() + ")");
}

// Loaded once for the process: a loaded module renders any number of frames at once.
const minihost::Module& SharedModule() {
    static std::once_flag once;
    static std::unique_ptr<minihost::Module> module;
    static std::string failure;
    std::call_once(once, [] {
        try {
            module = minihost::Module::Load(FindModule());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!module) throw std::runtime_error(failure);
    return *module;
}

// The shortest text that reads back as the same double: what a user would type for it.
std::string TextOf(double v, bool percent) {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    std::string s(text, end);
    if (percent) s += '%';
    return s;
}

ParamValues HostValues(const TressaHairValues& v) {
    ParamValues values;
    FillDefaults(values);
    for (const ParamRow& row : kParameterTable) {
        const size_t id = static_cast<size_t>(row.id);
        std::string text;
        switch (row.kind) {
            case ParamKind::FixedSlider:
                text = TextOf(v.number[id], (row.displayFlags & kDisplayPercent) != 0);
                break;
            case ParamKind::Angle: text = TextOf(v.number[id], false); break;
            case ParamKind::Checkbox: text = v.whole[id] != 0 ? "on" : "off"; break;
            case ParamKind::Popup: text = std::to_string(v.whole[id]); break;
            case ParamKind::Color: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%02X%02X%02X", v.rgb[0], v.rgb[1], v.rgb[2]);
                text = hex;
                break;
            }
            default: continue;  // the layer is the aux pad; groups carry no value
        }
        const frontend::ParsedValue parsed = frontend::ParseValue(frontend::SpecOf(row), text);
        const std::string_view label = row.kind == ParamKind::Checkbox ? row.text : row.label;
        if (!parsed.accepted) throw std::runtime_error(std::string(label) + ": " + parsed.refusal);
        if (row.kind == ParamKind::Color) {
            values.color.red = parsed.value.rgb[0];
            values.color.green = parsed.value.rgb[1];
            values.color.blue = parsed.value.rgb[2];
        } else {
            values.raw[id] = parsed.value.raw;
        }
    }
    return values;
}

size_t PixelCount(const TressaHairImage& image) {
    return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

// An image at the render's depth in the renderer's channel order (alpha first).
struct RenderImage {
    std::vector<Pixel8> pixels8;
    std::vector<Pixel16> pixels16;
    ImageWorld world;
};

// The file's channel values at the render's depth, by the tool's rules (imageio/pixel_depth.h).
RenderImage FromRgba(const TressaHairImage& image, bool sixteenBit) {
    RenderImage out;
    const size_t n = PixelCount(image);
    out.world.width = image.width;
    out.world.height = image.height;
    const auto* rgba8 = static_cast<const uint8_t*>(image.pixels);
    const auto* rgba16 = static_cast<const uint16_t*>(image.pixels);
    if (sixteenBit) {
        out.pixels16.resize(n);
        for (size_t i = 0; image.pixels != nullptr && i < n; ++i) {
            auto channel = [&](int c) {
                return image.sixteen_bit ? imageio::Png16ToRender16(rgba16[4 * i + c])
                                         : imageio::Png8ToRender16(rgba8[4 * i + c]);
            };
            out.pixels16[i] = {channel(3), channel(0), channel(1), channel(2)};
        }
        out.world.pixels = out.pixels16.data();
        out.world.rowBytes = image.width * static_cast<int32_t>(sizeof(Pixel16));
        out.world.worldFlags = kWorldFlag16Bit;
    } else {
        out.pixels8.resize(n);
        for (size_t i = 0; image.pixels != nullptr && i < n; ++i) {
            auto channel = [&](int c) {
                return image.sixteen_bit ? imageio::Png16ToRender8(rgba16[4 * i + c]) : rgba8[4 * i + c];
            };
            out.pixels8[i] = {channel(3), channel(0), channel(1), channel(2)};
        }
        out.world.pixels = out.pixels8.data();
        out.world.rowBytes = image.width * static_cast<int32_t>(sizeof(Pixel8));
    }
    return out;
}

void ToRgba(const RenderImage& image, TressaHairImage& out) {
    const size_t n = PixelCount(out);
    if (out.sixteen_bit) {
        auto* rgba = static_cast<uint16_t*>(out.pixels);
        for (size_t i = 0; i < n; ++i, rgba += 4) {
            const Pixel16 p = image.pixels16[i];
            rgba[0] = imageio::Render16ToPng16(p.red);
            rgba[1] = imageio::Render16ToPng16(p.green);
            rgba[2] = imageio::Render16ToPng16(p.blue);
            rgba[3] = imageio::Render16ToPng16(p.alpha);
        }
    } else {
        auto* rgba = static_cast<uint8_t*>(out.pixels);
        for (size_t i = 0; i < n; ++i, rgba += 4) {
            const Pixel8 p = image.pixels8[i];
            rgba[0] = p.red;
            rgba[1] = p.green;
            rgba[2] = p.blue;
            rgba[3] = p.alpha;
        }
    }
}

void Render(const TressaHairValues& values, const TressaHairImage& input, const TressaHairImage* map,
            TressaHairImage& output, TressaHairProgress progress, void* progressData) {
    const minihost::Module& module = SharedModule();
    const bool sixteenBit = output.sixteen_bit != 0;
    const RenderImage in = FromRgba(input, sixteenBit);
    RenderImage out = FromRgba({nullptr, output.width, output.height, output.sixteen_bit}, sixteenBit);
    RenderImage layer;
    minihost::RenderRequest request;
    request.params = HostValues(values);
    request.input = in.world;
    request.output = out.world;
    if (map != nullptr) {
        layer = FromRgba(*map, sixteenBit);
        request.mapLayer = layer.world;
    }
    request.renderThreads = 0;  // all cores
    request.progress = [progress, progressData](int32_t current, int32_t total) {
        if (progress != nullptr && total > 0) progress(progressData, static_cast<double>(current) / total);
        return 0;
    };
    const minihost::RenderResult result = module.Render(request);
    if (!result.Succeeded()) throw std::runtime_error("render failed: the module returned " + result.Summary());
    ToRgba(out, output);
}

}  // namespace
}  // namespace tressa::gegl

extern "C" int tressa_hair_render(const TressaHairValues* values, const TressaHairImage* input,
                                  const TressaHairImage* map, TressaHairImage* output, TressaHairProgress progress,
                                  void* progressData, char* error, size_t errorSize) {
    std::string message;
    try {
        tressa::gegl::Render(*values, *input, map, *output, progress, progressData);
        return 0;
    } catch (const std::bad_alloc&) {
        message = "out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    }
    if (errorSize > 0) {
        const size_t n = std::min(message.size(), errorSize - 1);
        std::memcpy(error, message.data(), n);
        error[n] = '\0';
    }
    return 1;
}
