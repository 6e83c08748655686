// One frei0r frame through the renderer: RGBA8888 frames (bytes R, G, B, A in memory, straight
// alpha, rows of width * 4 bytes) converted exactly to and from the renderer's ARGB Pixel8.
#pragma once

#include <cstdint>

#include "pixel.h"
#include "params/param_values.h"

namespace tressa::frei0r {

// The per-instance state: the frame size given at construction and the parameter values.
struct Instance {
    int32_t width = 0;
    int32_t height = 0;
    ParamValues values;
};

// Largest frame side accepted: a row of 4-byte pixels must fit a signed 32-bit stride.
inline constexpr uint32_t kMaxFrameSide = INT32_MAX / 4;

// Frame conversions over `world` (8-bit, the frame's size). `rgba` holds width * height pixels.
void RgbaToArgb(const unsigned char* rgba, const ImageWorld& world);
void ArgbToRgba(const ImageWorld& world, unsigned char* rgba);

// Renders `input` (and `mapLayer` as the Map Layer when not null; else the input steers the
// hairs) into `output`, at full resolution with square pixels. Reads `instance` only, so calls
// on one instance may overlap. Returns false when the render could not run (no memory, a
// non-zero render result); `output` is then cleared to transparent black.
bool RenderRgbaFrame(const Instance& instance, const unsigned char* input, const unsigned char* mapLayer,
                     unsigned char* output);

}  // namespace tressa::frei0r
