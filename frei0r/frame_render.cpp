#include "frame_render.h"

#include <cstring>

#include "memory_render.h"
#include "rgba_order.h"

namespace tressa::frei0r {

void RgbaToArgb(const unsigned char* rgba, const ImageWorld& world) {
    const std::size_t width = static_cast<std::size_t>(world.width);
    for (int32_t y = 0; y < world.height; ++y) {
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
                     unsigned char* output) {
    const int32_t w = instance.width, h = instance.height;
    try {
        OwnedImage source(w, h, false);
        OwnedImage target(w, h, false);
        OwnedImage map;
        RgbaToArgb(input, source.World());
        if (mapLayer != nullptr) {
            map = OwnedImage(w, h, false);
            RgbaToArgb(mapLayer, map.World());
        }
        const int32_t result = RenderInMemory(source.World(), target.World(), instance.values, {1, 1}, {1, 1}, {1, 1},
                                              mapLayer != nullptr ? &map.World() : nullptr);
        if (result == 0) {
            ArgbToRgba(target.World(), output);
            return true;
        }
    } catch (...) {  // no memory for the frame's images; nothing may leave through the C boundary
    }
    std::memset(output, 0, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    return false;
}

}  // namespace tressa::frei0r
