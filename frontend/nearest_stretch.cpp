/*
 * Copies an image into another of any size by taking, for each destination pixel, the source pixel
 * under its centre.
 */
#include "nearest_stretch.h"

#include <cstring>

namespace tressa {

void CopyImageNearest(const ImageWorld& source, const ImageWorld& destination) {
    if (source.pixels == nullptr || destination.pixels == nullptr) return;
    // The destination's depth sets the pixel size for both images, so the source must have the
    // same depth.
    const int64_t pixelBytes = Is16Bit(destination) ? 8 : 4;
    const int64_t sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    for (int64_t y = 0; y < dh; ++y) {
        unsigned char* out = RowOf<unsigned char>(destination, static_cast<int32_t>(y));
        if (sw == dw && sh == dh) {
            std::memcpy(out, RowOf<const unsigned char>(source, static_cast<int32_t>(y)),
                        static_cast<std::size_t>(dw * pixelBytes));
            continue;
        }
        // Shrinking 4 rows to 2 takes rows 1 and 3. The result stays below sh, because 2 * y + 1
        // is less than 2 * dh.
        const int64_t sy = (2 * y + 1) * sh / (2 * dh);
        const unsigned char* in = RowOf<const unsigned char>(source, static_cast<int32_t>(sy));
        for (int64_t x = 0; x < dw; ++x) {
            const int64_t sx = (2 * x + 1) * sw / (2 * dw);
            std::memcpy(out + x * pixelBytes, in + sx * pixelBytes, static_cast<std::size_t>(pixelBytes));
        }
    }
}

}  // namespace tressa
