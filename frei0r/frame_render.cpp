/*
 * Renders one packed RGBA frame by copying it into an owned ARGB image, running the renderer on
 * that and converting the result back. The input, and the map if there is one, are read completely
 * before any output is written. The layer is prepared from the instance's growth choice first, and
 * the plate that comes with it goes under the finished hairs when the instance asks for that. The
 * remaining helpers share processors among frames and detect widths whose rows a host would pad.
 */
#include "frame_render.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "compositing_settings.h"
#include "matted_layer.h"
#include "memory_render.h"
#include "over.h"
#include "params/param_values.h"
#include "render_driver.h"
#include "rgba_order.h"

namespace tressa::frei0r {

void RgbaToArgb(const unsigned char* rgba, const ImageWorld& world) {
    const std::size_t width = static_cast<std::size_t>(world.width);
    for (int32_t y = 0; y < world.height; ++y) {
        // The packed side has no stride, so row y starts at y * width * 4; size_t keeps that
        // product from overflowing 32 bits on large frames.
        RgbaToRow(rgba + static_cast<std::size_t>(y) * width * 4, RowOf<Pixel8>(world, y), width);
    }
}

void ArgbToRgba(const ImageWorld& world, unsigned char* rgba) {
    const std::size_t width = static_cast<std::size_t>(world.width);
    for (int32_t y = 0; y < world.height; ++y) {
        RowToRgba(RowOf<const Pixel8>(world, y), rgba + static_cast<std::size_t>(y) * width * 4, width);
    }
}

bool RenderRgbaFrame(const Instance& instance, const unsigned char* input, const unsigned char* mapLayer,
                     unsigned char* output, int32_t threads) {
    const int32_t w = instance.width, h = instance.height;
    try {
        OwnedImage source(w, h, false);
        OwnedImage map;
        RgbaToArgb(input, source.World());
        if (mapLayer != nullptr) {
            map = OwnedImage(w, h, false);
            RgbaToArgb(mapLayer, map.World());
        }
        const GrowFromChoice& growFrom = GrowFromAt(instance.growFrom);
        const std::optional<MatteChoice> matte = MatteOf(growFrom);
        MattedLayer layer = PrepareLayer(std::move(source), matte ? &*matte : nullptr,
                                         growFrom.fromMap && !map.Empty() ? &map : nullptr, instance.over, 1, 1);
        OwnedImage target = BlankLike(layer.layer);
        // The services are given the map's address, so map has to stay alive until RenderFrame
        // returns.
        MemoryRenderServices memory(map.Empty() ? nullptr : &map.World());
        RenderServices services = memory.Bind();
        services.threads = std::max(1, threads);
        const RenderJob job{{1, 1}, {1, 1}, {1, 1}, ToSettingValues(instance.values), layer.layer.World(),
                            target.World(), services};
        const int32_t result = RenderFrame(job);
        if (result == 0) {
            if (instance.over) CompositeOver(target, layer.plate);
            ArgbToRgba(target.World(), output);
            return true;
        }
    } catch (...) {  // no memory for the frame's images; nothing may leave through the C boundary
    }
    // Reached after a non-zero result as well as after an exception, so the host never shows an
    // unwritten buffer.
    std::memset(output, 0, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    return false;
}

// 16 processors and 3 frames give 5 threads each; 4 processors and 8 frames give 0, raised to 1. A
// frame count of 0 is taken as 1, which avoids dividing by zero.
int32_t FrameThreads(int32_t cpus, int32_t framesInFlight) {
    return std::max(1, cpus / std::max(1, framesInFlight));
}

// 16 pixels of 4 bytes fill exactly 64 bytes. 1920 is a multiple of 16; 1080 leaves 8, so its
// 4320-byte rows would grow to 4352.
bool PaddedRowsLikely(int32_t width, bool hostIsFfmpeg) { return hostIsFfmpeg && width % 16 != 0; }

std::string PaddedRowsWarning(std::string_view name, int32_t width) {
    const std::string w = std::to_string(width);
    return std::string(name) + ": ffmpeg hands frei0r filters rows padded to 64 bytes, so a frame " + w +
           " pixels wide (not a multiple of 16) comes out garbled; pad and crop around the filter: -vf "
           "\"format=rgba,pad=ceil(iw/16)*16:ih:0:0:color=black@0,frei0r=filter_name=" + std::string(name) + ",crop=" + w +
           ":ih:0:0\"";
}

}  // namespace tressa::frei0r
