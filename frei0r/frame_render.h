// One frei0r frame through the renderer: RGBA8888 frames (bytes R, G, B, A in memory, straight
// alpha, rows of width * 4 bytes) converted exactly to and from the renderer's ARGB Pixel8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pixel.h"
#include "params/param_values.h"

namespace tressa::frei0r {

// The per-instance state: the frame size given at construction, the parameter values and the
// front-end settings (compositing_settings.h): the hair over the frame, and where it grows from
// (0-based into kGrowFromChoices).
struct Instance {
    int32_t width = 0;
    int32_t height = 0;
    ParamValues values;
    bool over = false;
    int32_t growFrom = 0;
};

// Largest frame side accepted: a row of 4-byte pixels must fit a signed 32-bit stride.
inline constexpr uint32_t kMaxFrameSide = INT32_MAX / 4;

// Frame conversions over `world` (8-bit, the frame's size). `rgba` holds width * height pixels.
void RgbaToArgb(const unsigned char* rgba, const ImageWorld& world);
void ArgbToRgba(const ImageWorld& world, unsigned char* rgba);

// Renders `input` (and `mapLayer` as the Map Layer when not null; else the input steers the
// hairs) into `output`, at full resolution with square pixels, as `tressa render` with the
// instance's --matte and --over: a Map choice of Grow From takes `mapLayer`, or without one the
// input itself. `threads`: the render's workers, the calling thread included; the pixels never
// depend on it. Reads `instance` only, so calls on one instance may overlap. Returns false when
// the render could not run (no memory, a non-zero render result); `output` is then cleared to
// transparent black.
bool RenderRgbaFrame(const Instance& instance, const unsigned char* input, const unsigned char* mapLayer,
                     unsigned char* output, int32_t threads = 1);

// The threads for one frame: the machine's processors shared among the frames in flight (MLT
// renders several at once), at least 1.
int32_t FrameThreads(int32_t cpus, int32_t framesInFlight);

// Whether a host hands this frame width with rows padded past width * 4 bytes, as ffmpeg 5.1's
// frei0r filter does (rows aligned to 64 bytes): true for a width not a multiple of 16 when the
// host is ffmpeg. frei0r passes no stride, so nothing else can be told.
bool PaddedRowsLikely(int32_t width, bool hostIsFfmpeg);
// The one-line warning for such a width, with the pad/crop recipe of docs/frei0r.md.
std::string PaddedRowsWarning(std::string_view name, int32_t width);

}  // namespace tressa::frei0r
