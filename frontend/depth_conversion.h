// Channel values between PNG files and the renderer's depths. PNG full scale is 255 or 65535; the
// renderer's is 255 or 32768. All divisions are unsigned integer divisions.
#pragma once

#include <cstdint>
#include <vector>

#include "owned_image.h"
#include "png_image.h"

namespace tressa {

constexpr uint16_t Png16ToRender16(uint16_t v) { return static_cast<uint16_t>((v * 32768u + 32767u) / 65535u); }
// Rounds to nearest (254 gives 32639); the renderer's colour parameter adds 128 (254 gives 32640)
// because the host widens colours that way, and a file's pixel is no such colour.
constexpr uint16_t Png8ToRender16(uint8_t v) { return static_cast<uint16_t>((v * 32768u + 127u) / 255u); }
constexpr uint8_t Png16ToRender8(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }
constexpr uint16_t Render16ToPng16(uint16_t c) {
    const uint32_t v = (c * 65535u + 16384u) / 32768u;
    return static_cast<uint16_t>(v < 65535u ? v : 65535u);
}

// The file's pixels at a render depth, rows unpadded; 8-bit files at 8 bits are taken as stored.
OwnedImage ToRenderDepth(const imageio::PngImage& file, bool sixteenBit);

// A 16-bit render's pixels as 16-bit PNG samples.
std::vector<imageio::PngPixel16> ToPng16(const OwnedImage& render16);
// The same, turned in place: the image then holds file samples and must not be rendered into again.
// When its rows are unpadded, Row<imageio::PngPixel16>(0) is then the whole pixel array of a file.
void ToPng16InPlace(OwnedImage& render16);
// 16-bit PNG samples at 8 bits, as an 8-bit file of the same picture would hold them.
std::vector<Pixel8> ToPng8(const std::vector<imageio::PngPixel16>& samples);

}  // namespace tressa
