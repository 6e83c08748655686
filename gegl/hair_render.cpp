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
#include "owned_image.h"
#include "parameter_table.h"
#include "depth_conversion.h"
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
                text = TextOf(v.number[id], IsPercent(row));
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
        const frontend::ParsedValue parsed = frontend::ParseValue(RulesOf(row), text);
        if (!parsed.accepted) throw std::runtime_error(std::string(UserLabel(row)) + ": " + parsed.refusal);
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

// GEGL's R'G'B'A (8 or 16 bits as stored) at the render's depth in the renderer's order, alpha
// first, by the tool's channel rules for files of that precision (depth_conversion.h).
OwnedImage FromRgba(const TressaHairImage& image, bool sixteenBit) {
    OwnedImage out(image.width, image.height, sixteenBit);
    for (int32_t y = 0; y < image.height; ++y) {
        const size_t first = static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4;
        const auto* rgba8 = static_cast<const uint8_t*>(image.pixels) + first;
        const auto* rgba16 = static_cast<const uint16_t*>(image.pixels) + first;
        for (int32_t x = 0; x < image.width; ++x) {
            const size_t i = static_cast<size_t>(x) * 4;
            if (sixteenBit) {
                const auto channel = [&](size_t c) {
                    return image.sixteen_bit ? Png16ToRender16(rgba16[i + c]) : Png8ToRender16(rgba8[i + c]);
                };
                out.Row<Pixel16>(y)[x] = {channel(3), channel(0), channel(1), channel(2)};
            } else {
                const auto channel = [&](size_t c) {
                    return image.sixteen_bit ? Png16ToRender8(rgba16[i + c]) : rgba8[i + c];
                };
                out.Row<Pixel8>(y)[x] = {channel(3), channel(0), channel(1), channel(2)};
            }
        }
    }
    return out;
}

// The render back into GEGL's R'G'B'A of the same depth: a 16-bit render by the tool's rule for
// 16-bit files.
void ToRgba(const OwnedImage& image, TressaHairImage& out) {
    for (int32_t y = 0; y < out.height; ++y) {
        const size_t first = static_cast<size_t>(y) * static_cast<size_t>(out.width) * 4;
        for (int32_t x = 0; x < out.width; ++x) {
            const size_t i = first + static_cast<size_t>(x) * 4;
            if (out.sixteen_bit) {
                const Pixel16 p = image.Row<Pixel16>(y)[x];
                uint16_t* rgba = static_cast<uint16_t*>(out.pixels) + i;
                rgba[0] = Render16ToPng16(p.red);
                rgba[1] = Render16ToPng16(p.green);
                rgba[2] = Render16ToPng16(p.blue);
                rgba[3] = Render16ToPng16(p.alpha);
            } else {
                const Pixel8 p = image.Row<Pixel8>(y)[x];
                uint8_t* rgba = static_cast<uint8_t*>(out.pixels) + i;
                rgba[0] = p.red;
                rgba[1] = p.green;
                rgba[2] = p.blue;
                rgba[3] = p.alpha;
            }
        }
    }
}

void Render(const TressaHairValues& values, const TressaHairImage& input, const TressaHairImage* map,
            TressaHairImage& output, TressaHairProgress progress, void* progressData) {
    const minihost::Module& module = SharedModule();
    const bool sixteenBit = output.sixteen_bit != 0;
    const OwnedImage in = FromRgba(input, sixteenBit);
    OwnedImage out = BlankLike(in);
    OwnedImage layer;
    minihost::RenderRequest request;
    request.params = HostValues(values);
    request.input = in.World();
    request.output = out.World();
    if (map != nullptr) {
        layer = FromRgba(*map, sixteenBit);
        request.mapLayer = layer.World();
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
