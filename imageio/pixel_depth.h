// Channel values between PNG files and the renderer's depths. PNG full scale is 255 or 65535; the
// renderer's is 255 or 32768. All divisions are unsigned integer divisions.
#pragma once

#include <cstdint>
#include <vector>

#include "pixel.h"
#include "png_io.h"

namespace tressa::imageio {

constexpr uint16_t Png16ToRender16(uint16_t v) { return static_cast<uint16_t>((v * 32768u + 32767u) / 65535u); }
constexpr uint16_t Png8ToRender16(uint8_t v) { return static_cast<uint16_t>((v * 32768u + 127u) / 255u); }
constexpr uint8_t Png16ToRender8(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }
constexpr uint16_t Render16ToPng16(uint16_t c) {
    const uint32_t v = (c * 65535u + 16384u) / 32768u;
    return static_cast<uint16_t>(v < 65535u ? v : 65535u);
}

// The image's pixels at a render depth; 8-bit files at 8 bits are taken as stored.
std::vector<Pixel8> ToRender8(const PngImage& image);
std::vector<Pixel16> ToRender16(const PngImage& image);

// A 16-bit render's pixels as 16-bit PNG samples.
std::vector<PngPixel16> ToPng16(const Pixel16* pixels, size_t count);

}  // namespace tressa::imageio
