// The built-in sample: a few soft-edged blobs, a capsule and a ring with a hue gradient on a
// transparent background, drawn in code at any size. Integer arithmetic only, so every compiler
// and WebAssembly give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "pixel.h"

namespace tressa::sample {

inline constexpr int32_t kDefaultWidth = 960;
inline constexpr int32_t kDefaultHeight = 540;

// Writes width x height pixels; rowBytes >= width * 4. Preconditions: width, height >= 1.
// The picture is laid out for 960 x 540 and stretched to the size asked for.
void DrawSample(Pixel8* pixels, int32_t width, int32_t height, int32_t rowBytes);

// The same picture at 16 bits: every channel v of the 8-bit drawing as (v * 32768 + 127) / 255,
// the rule by which an 8-bit image enters a 16-bit render. rowBytes >= width * 8.
void DrawSample(Pixel16* pixels, int32_t width, int32_t height, int32_t rowBytes);

// Tightly packed, rows top to bottom.
std::vector<Pixel8> Sample8(int32_t width = kDefaultWidth, int32_t height = kDefaultHeight);
std::vector<Pixel16> Sample16(int32_t width = kDefaultWidth, int32_t height = kDefaultHeight);

inline constexpr uint16_t Widen8To16(uint8_t v) {
    return static_cast<uint16_t>((static_cast<uint32_t>(v) * 32768u + 127u) / 255u);
}

}  // namespace tressa::sample
