/*
 * Renders one frame by copying the caller's RGBA bytes into temporary ARGB images, running the
 * renderer on them and copying the result back. The optional map layer takes the same path, and
 * its absence reaches the renderer as a null pointer. Output is written only after the render has
 * finished, either with the result or with zeros.
 */
#include "frame_render.h"

#include <cstring>

#include "memory_render.h"

namespace tressa::frei0r {

void RgbaToArgb(const unsigned char* rgba, const ImageWorld& world) {
    for (int32_t y = 0; y < world.height; ++y) {
        Pixel8* row = RowOf<Pixel8>(world, y);
        // The caller's rows are packed without padding, while the world's rows are found through
        // RowOf. Widening y first keeps the byte offset of a large frame from overflowing 32 bits.
        const unsigned char* in = rgba + static_cast<std::size_t>(y) * world.width * 4;
        for (int32_t x = 0; x < world.width; ++x, in += 4) row[x] = {in[3], in[0], in[1], in[2]};
    }
}

void ArgbToRgba(const ImageWorld& world, unsigned char* rgba) {
    for (int32_t y = 0; y < world.height; ++y) {
        const Pixel8* row = RowOf<const Pixel8>(world, y);
        unsigned char* out = rgba + static_cast<std::size_t>(y) * world.width * 4;
        for (int32_t x = 0; x < world.width; ++x, out += 4) {
            out[0] = row[x].red;
            out[1] = row[x].green;
            out[2] = row[x].blue;
            out[3] = row[x].alpha;
        }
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
    // Reached both after an exception and after a non-zero render result, so the caller never sees
    // stale output.
    std::memset(output, 0, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    return false;
}

}  // namespace tressa::frei0r
