// The renderer's pixels (and imageio's) hold alpha first; frei0r frames, GEGL buffers and numpy
// arrays hold red, green, blue, alpha. One swap for all of them, each channel optionally passed
// through a conversion (a file sample to a render depth, say).
#pragma once

#include <cstddef>

namespace tressa {

// The channel as it is, cast to the other side's type (exact for the types the callers pair).
struct SameChannel {
    template <typename T>
    constexpr T operator()(T v) const {
        return v;
    }
};

template <typename Pixel, typename T, typename Convert = SameChannel>
constexpr Pixel PixelFromRgba(const T* rgba, Convert convert = {}) {
    using Channel = decltype(Pixel::alpha);
    return {static_cast<Channel>(convert(rgba[3])), static_cast<Channel>(convert(rgba[0])),
            static_cast<Channel>(convert(rgba[1])), static_cast<Channel>(convert(rgba[2]))};
}

template <typename T, typename Pixel, typename Convert = SameChannel>
constexpr void PixelToRgba(const Pixel& p, T* rgba, Convert convert = {}) {
    rgba[0] = static_cast<T>(convert(p.red));
    rgba[1] = static_cast<T>(convert(p.green));
    rgba[2] = static_cast<T>(convert(p.blue));
    rgba[3] = static_cast<T>(convert(p.alpha));
}

// `width` packed RGBA pixels into a row of pixels, and back.
template <typename Pixel, typename T, typename Convert = SameChannel>
void RgbaToRow(const T* rgba, Pixel* row, std::size_t width, Convert convert = {}) {
    for (std::size_t x = 0; x < width; ++x, rgba += 4) row[x] = PixelFromRgba<Pixel>(rgba, convert);
}

template <typename T, typename Pixel, typename Convert = SameChannel>
void RowToRgba(const Pixel* row, T* rgba, std::size_t width, Convert convert = {}) {
    for (std::size_t x = 0; x < width; ++x, rgba += 4) PixelToRgba(row[x], rgba, convert);
}

}  // namespace tressa
