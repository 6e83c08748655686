// The operation's render: the panel's values turned into the host's form exactly as `tressa --set`
// reads the same numbers, the pixels into the renderer's form by the tool's channel rules, and one
// frame rendered through our host and the installed effect module on every core.
#include "hair_render.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compositing_settings.h"
#include "image_reader.h"
#include "looks.h"
#include "matted_layer.h"
#include "modulehost.h"
#include "over.h"
#include "param_catalog.h"
#include "value_assignment.h"
#include "module_search.h"
#include "owned_image.h"
#include "parameter_table.h"
#include "depth_conversion.h"
#include "rgba_order.h"
#include "value_text.h"

namespace tressa::gegl {
namespace {

static_assert(TRESSA_HAIR_SLOTS == kParameterTable.size() + 1, "the values record is sized from the table");

// The module installed beside the operation (lib/tressa/Tressa.so from GEGL's folder), the one
// installed under the prefix, or for the operation in a build tree, the module of the same build.
std::string FindModule() {
    ModulePlaces places;
    places.self = LoadedFileOf(reinterpret_cast<const void*>(&tressa_hair_render));
    places.fromSelf = TRESSA_MODULE_FROM_OPERATION;
    places.installed = TRESSA_INSTALLED_MODULE;
    places.buildTreeSelf = TRESSA_BUILD_TREE_OPERATION;
    places.buildTreeModule = TRESSA_BUILD_TREE_MODULE;
    const std::vector<std::string> candidates = ModuleCandidates(places);
    std::string path = FirstModule(candidates);
    if (path.empty()) throw std::runtime_error(ModuleNotFound(candidates, ""));
    return path;
}

// Loaded once for the process: a loaded module renders any number of frames at once.
const modulehost::Module& SharedModule() {
    static std::once_flag once;
    static std::unique_ptr<modulehost::Module> module;
    static std::string failure;
    std::call_once(once, [] {
        try {
            module = modulehost::Module::Load(FindModule());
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

// The panel's values over the look, if one is chosen: a property at its default keeps the look's.
ParamValues HostValues(const TressaHairValues& v) {
    const ParamCatalog catalog;
    const std::vector<Look>& looks = Looks();
    if (v.look < 0 || v.look > static_cast<int>(looks.size())) throw std::runtime_error("no such look");
    const ParamValues defaults = catalog.Defaults();
    ParamValues values =
        v.look == 0 ? defaults : ResolveValues(catalog, LookAssignments(looks[static_cast<size_t>(v.look - 1)].name), {});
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
            if (std::equal(parsed.value.rgb, parsed.value.rgb + 3, row.colorDefault + 1)) continue;
            values.color.red = parsed.value.rgb[0];
            values.color.green = parsed.value.rgb[1];
            values.color.blue = parsed.value.rgb[2];
        } else if (parsed.value.raw != defaults.raw[id]) {
            values.raw[id] = parsed.value.raw;
        }
    }
    return values;
}

// GEGL's R'G'B'A (8 or 16 bits as stored) at the render's depth in the renderer's order, alpha
// first, by the tool's channel rules for files of that precision (depth_conversion.h).
OwnedImage FromRgba(const TressaHairImage& image, bool sixteenBit) {
    OwnedImage out(image.width, image.height, sixteenBit);
    const size_t width = static_cast<size_t>(image.width);
    for (int32_t y = 0; y < image.height; ++y) {
        const size_t first = static_cast<size_t>(y) * width * 4;
        const auto* rgba8 = static_cast<const uint8_t*>(image.pixels) + first;
        const auto* rgba16 = static_cast<const uint16_t*>(image.pixels) + first;
        if (sixteenBit && image.sixteen_bit) RgbaToRow(rgba16, out.Row<Pixel16>(y), width, File16ToRender16);
        else if (sixteenBit) RgbaToRow(rgba8, out.Row<Pixel16>(y), width, File8ToRender16);
        else if (image.sixteen_bit) RgbaToRow(rgba16, out.Row<Pixel8>(y), width, File16ToRender8);
        else RgbaToRow(rgba8, out.Row<Pixel8>(y), width);
    }
    return out;
}

// The render back into GEGL's R'G'B'A of the same depth: a 16-bit render by the tool's rule for
// 16-bit files.
void ToRgba(const OwnedImage& image, TressaHairImage& out) {
    const size_t width = static_cast<size_t>(out.width);
    for (int32_t y = 0; y < out.height; ++y) {
        const size_t first = static_cast<size_t>(y) * width * 4;
        if (out.sixteen_bit) {
            RowToRgba(image.Row<Pixel16>(y), static_cast<uint16_t*>(out.pixels) + first, width, Render16ToFile16);
        } else {
            RowToRgba(image.Row<Pixel8>(y), static_cast<uint8_t*>(out.pixels) + first, width);
        }
    }
}

void Render(const TressaHairValues& values, const TressaHairImage& input, const TressaHairImage* map,
            TressaHairImage& output, TressaHairProgress progress, void* progressData) {
    const modulehost::Module& module = SharedModule();
    const bool sixteenBit = output.sixteen_bit != 0;
    OwnedImage layer;
    if (map != nullptr) layer = FromRgba(*map, sixteenBit);
    const GrowFromChoice& growFrom = GrowFromAt(values.grow_from);
    const std::optional<MatteChoice> matte = MatteOf(growFrom);
    MattedLayer in = PrepareLayer(FromRgba(input, sixteenBit), matte ? &*matte : nullptr,
                                  growFrom.fromMap && !layer.Empty() ? &layer : nullptr, values.over != 0, 1, 1);
    OwnedImage out = BlankLike(in.layer);
    modulehost::RenderRequest request;
    request.params = HostValues(values);
    request.input = in.layer.World();
    request.output = out.World();
    if (map != nullptr) request.mapLayer = layer.World();
    request.renderThreads = 0;  // all cores
    request.progress = [progress, progressData](int32_t current, int32_t total) {
        if (progress != nullptr && total > 0) progress(progressData, static_cast<double>(current) / total);
        return 0;
    };
    const modulehost::RenderResult result = module.Render(request);
    if (!result.Succeeded()) throw std::runtime_error("render failed: the module returned " + result.Summary());
    if (values.over != 0) CompositeOver(out, in.plate);
    ToRgba(out, output);
}

}  // namespace
}  // namespace tressa::gegl

extern "C" long long tressa_hair_max_pixels(void) { return tressa::imageio::kMaxPixels; }
extern "C" int tressa_hair_max_side(void) { return tressa::imageio::kMaxSide; }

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
