// Channel values between image files and the renderer's depths (the integer rules are in
// render_scale.h). Half and float samples have full scale 1.
#pragma once

#include <cstdint>
#include <vector>

#include "file_image.h"
#include "owned_image.h"
#include "render_scale.h"

namespace tressa {

// The file's pixels at a render depth, rows unpadded; 8-bit files at 8 bits are taken as stored.
// Float samples with associated alpha are first made straight in double (colour / alpha, 0 where
// alpha is 0); then each sample f becomes floor(f x S + 0.5) clamped to 0..S, NaN as 0. `clipped`,
// when given, is set when some float sample lay outside 0..1.
OwnedImage ToRenderDepth(const imageio::FileImage& file, bool sixteenBit, bool* clipped = nullptr);
// The same for rows [first, last) into `image`, made at the file's size and the render's depth
// (unpadded), so that threads can share the work.
void ToRenderDepthRows(const imageio::FileImage& file, OwnedImage& image, int32_t first, int32_t last,
                       bool* clipped = nullptr);
// One float sample at full scale S by the rule above.
uint16_t FloatToRender(double f, uint32_t fullScale, bool* clipped);

// A float pixel with its colour made straight when `associated`: colour / alpha in double, 0 where
// alpha is 0 (NaN alpha gives NaN colour).
struct StraightSamples {
    double alpha, red, green, blue;
};
StraightSamples StraightColor(const imageio::FloatPixel& p, bool associated);

// One pixel of samples at full scale `full` as a float pixel at full scale 1, colour associated
// with alpha as float files hold it: each channel c / S, colour then multiplied by alpha / S, in
// double (for float samples, S = 1, the same as in float).
template <typename Pixel>
imageio::FloatPixel AssociatedFloat(const Pixel& p, double full) {
    const double alpha = static_cast<double>(p.alpha) / full;
    return {static_cast<float>(alpha), static_cast<float>(static_cast<double>(p.red) / full * alpha),
            static_cast<float>(static_cast<double>(p.green) / full * alpha),
            static_cast<float>(static_cast<double>(p.blue) / full * alpha)};
}

// A render's pixels as float samples (the tool's float output rule).
std::vector<imageio::FloatPixel> ToFileFloat(const OwnedImage& render);
// The same for rows [first, last), into `out` (unpadded).
void ToFileFloatRows(const OwnedImage& render, int32_t first, int32_t last, imageio::FloatPixel* out);
// The same with straight colour (each channel c / S), for hosts that take float unpremultiplied.
std::vector<imageio::FloatPixel> ToStraightFloat(const OwnedImage& render);
// A file's straight samples as float samples: 8- and 16-bit ones by the tool's rule, at the render
// depth of their bits (16-bit samples at the renderer's scale first, so that a 16-bit render's
// file samples give the tool's float file); float ones with colour associated.
std::vector<imageio::FloatPixel> ToFileFloat(const imageio::FileImage& straight);

// A 16-bit render's pixels as 16-bit file samples (full scale 65535).
std::vector<imageio::FilePixel16> ToFile16(const OwnedImage& render16);
// The same, turned in place: the image then holds file samples and must not be rendered into again.
// When its rows are unpadded, Row<imageio::FilePixel16>(0) is then the whole pixel array of a file.
void ToFile16InPlace(OwnedImage& render16);
// The same for rows [first, last).
void ToFile16InPlaceRows(OwnedImage& render16, int32_t first, int32_t last);
// 16-bit file samples at 8 bits, as an 8-bit file of the same picture would hold them.
std::vector<Pixel8> ToFile8(const std::vector<imageio::FilePixel16>& samples);
// A 16-bit render's rows [first, last) as the 8-bit samples of its 16-bit file, into `out` (unpadded).
void ToFile8Rows(const OwnedImage& render16, int32_t first, int32_t last, Pixel8* out);

}  // namespace tressa
