// A PNG file's pixels as the file holds them, apart from the reading and writing: the front ends
// hand such images around (the page gets them from the browser) without linking libpng.
#pragma once

#include <cstdint>
#include <vector>

#include "pixel.h"

namespace tressa::imageio {

// A 16-bit PNG sample as stored in the file, full scale 65535 (the renderer's Pixel16 is 32768).
struct PngPixel16 {
    uint16_t alpha, red, green, blue;
};
static_assert(sizeof(PngPixel16) == 8);

struct PngImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitDepth = 8;               // 8 or 16
    std::vector<Pixel8> pixels8;        // bitDepth 8: straight ARGB as stored
    std::vector<PngPixel16> pixels16;   // bitDepth 16
};

}  // namespace tressa::imageio
