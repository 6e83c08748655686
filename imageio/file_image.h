// An image file's pixels as the file holds them, apart from the reading and writing: the front
// ends hand such images around (the page gets them from the browser) without linking any image
// library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pixel.h"

namespace tressa::imageio {

// A 16-bit sample as stored in a file, full scale 65535 (the renderer's Pixel16 is 32768).
struct FilePixel16 {
    uint16_t alpha, red, green, blue;
};
static_assert(sizeof(FilePixel16) == 8);

// Half or float samples, full scale 1, as the file holds them (colour associated or not).
struct FloatPixel {
    float alpha, red, green, blue;
};

// What a file says about its colours. The renderer is not colour managed: these travel from the
// input to the output unchanged.
struct ColorInfo {
    std::vector<uint8_t> icc;                     // an ICC profile
    std::optional<int32_t> srgbIntent;            // PNG sRGB: the rendering intent
    std::optional<double> gamma;                  // PNG gAMA as the file's exponent (0.45455 for 1/2.2)
    std::optional<std::array<double, 8>> chromaticities;  // white x y, red x y, green x y, blue x y
    std::string colorSpace;                       // the image library's name for the space, if any
    std::vector<std::string> dropped;             // what the reader left out, and why (color_limits.h)

    bool Empty() const { return icc.empty() && !srgbIntent && !gamma && !chromaticities; }
};

// Where a decoder may put the pixels at a render depth as it decodes them, instead of the file's
// samples: pixels(context, width, height, sixteenBit) gives room for width x height of them,
// unpadded, Pixel8 or Pixel16 (full scale 32768). depth: 8, 16, or 0 for 16 when the file has more
// than 8 bits a sample, else 8. A decoder that cannot gives the file's samples as before.
struct RenderDepthTarget {
    int32_t depth = 0;
    void* context = nullptr;
    void* (*pixels)(void* context, int32_t width, int32_t height, bool sixteenBit) = nullptr;
};

struct FileImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitDepth = 8;               // 8, 16, or 32 for half and float samples
    int32_t fileBits = 8;               // bits per sample in the file (1 to 32)
    bool associatedAlpha = false;       // float samples only: colour premultiplied by alpha
    std::vector<Pixel8> pixels8;        // bitDepth 8: straight ARGB as stored
    std::vector<FilePixel16> pixels16;  // bitDepth 16
    std::vector<FloatPixel> pixelsFloat;  // bitDepth 32
    bool atRenderDepth = false;         // the pixels went to a RenderDepthTarget, none are here
    ColorInfo color;
    std::string format;                 // "png", "tiff", "openexr", ... as read
};

}  // namespace tressa::imageio
