/*
 * Converts pixels between image files and the renderer's 8- and 16-bit images, in both directions.
 * On the way in, ToRenderDepthRows picks a path by the bit depths of file and image, and float
 * samples pass through StraightColor and then FloatToRender. On the way out, a render becomes
 * float, 16-bit or 8-bit file samples. The row variants touch only the rows they are given and
 * keep no state between calls, so bands that do not overlap can be converted separately.
 */
#include "depth_conversion.h"

#include <cmath>
#include <cstring>

namespace tressa {
namespace {

// Expects samples at the file's 16-bit scale, not the renderer's: a Pixel16 has to go through
// ToFile16 first, as in ToFile8Rows.
Pixel8 To8(const imageio::FilePixel16& p) {
    return {File16ToRender8(p.alpha), File16ToRender8(p.red), File16ToRender8(p.green), File16ToRender8(p.blue)};
}

imageio::FilePixel16 ToFile16(const Pixel16& p) {
    return {Render16ToFile16(p.alpha), Render16ToFile16(p.red), Render16ToFile16(p.green), Render16ToFile16(p.blue)};
}

// File rows are read as unpadded, so row y starts at sample y * width, while the image's rows are
// found through Row. Range errors are gathered in a local and passed on once after the last row.
template <typename Pixel>
void FromFloat(const imageio::FileImage& file, OwnedImage& image, int32_t first, int32_t last, bool* clipped) {
    using Channel = typename DepthTraits<Pixel>::Channel;
    constexpr uint32_t kFull = static_cast<uint32_t>(DepthTraits<Pixel>::kFullScale);
    bool outside = false;
    const std::size_t width = static_cast<std::size_t>(file.width);
    for (int32_t y = first; y < last; ++y) {
        Pixel* row = image.Row<Pixel>(y);
        const imageio::FloatPixel* in = file.pixelsFloat.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const StraightSamples p = StraightColor(in[x], file.associatedAlpha);
            row[x] = {static_cast<Channel>(FloatToRender(p.alpha, kFull, &outside)),
                      static_cast<Channel>(FloatToRender(p.red, kFull, &outside)),
                      static_cast<Channel>(FloatToRender(p.green, kFull, &outside)),
                      static_cast<Channel>(FloatToRender(p.blue, kFull, &outside))};
        }
    }
    // The flag is only ever set, never cleared, so the caller initialises it; bands converted at
    // the same time need a flag each.
    if (clipped != nullptr && outside) *clipped = true;
}

}  // namespace

// Rounds half up: 0.5 at full scale 255 gives floor(128.0) = 128. `clipped` is written without a
// null check, so it must point to a bool, as FromFloat's local does.
uint16_t FloatToRender(double f, uint32_t fullScale, bool* clipped) {
    // NaN leaves here before the range test, so it becomes 0 without being reported as clipped.
    if (f != f) return 0;
    // The test is on the sample, not on the rounded result: 1.001 at 255 rounds to 255 anyway and
    // still counts as clipped.
    if (f < 0 || f > 1) *clipped = true;
    const double v = std::floor(f * fullScale + 0.5);
    if (!(v > 0)) return 0;
    // The clamp comes before the cast, because converting a double that does not fit uint16_t is
    // undefined; infinity ends up at full scale this way.
    return static_cast<uint16_t>(v >= fullScale ? fullScale : v);
}

// The quotient may exceed 1: associated red 0.75 at alpha 0.5 gives 1.5, which FloatToRender then
// clamps and reports.
StraightSamples StraightColor(const imageio::FloatPixel& p, bool associated) {
    const double a = p.alpha;
    if (!associated) return {a, p.red, p.green, p.blue};
    return {a, a == 0 ? 0.0 : p.red / a, a == 0 ? 0.0 : p.green / a, a == 0 ? 0.0 : p.blue / a};
}

std::vector<imageio::FloatPixel> ToFileFloat(const OwnedImage& render) {
    std::vector<imageio::FloatPixel> out(static_cast<std::size_t>(render.Width()) *
                                         static_cast<std::size_t>(render.Height()));
    ToFileFloatRows(render, 0, render.Height(), out.data());
    return out;
}

// `out` points to the place of row `first`, not of row 0, and is filled without gaps. Colour comes
// out multiplied by alpha: an 8-bit pixel with alpha 51 and red 255 gives alpha 0.2 and red 0.2.
void ToFileFloatRows(const OwnedImage& render, int32_t first, int32_t last, imageio::FloatPixel* out) {
    const double full = render.SixteenBit() ? DepthTraits<Pixel16>::kFullScale : DepthTraits<Pixel8>::kFullScale;
    for (int32_t y = first; y < last; ++y) {
        for (int32_t x = 0; x < render.Width(); ++x) {
            if (render.SixteenBit()) *out++ = AssociatedFloat(render.Row<Pixel16>(y)[x], full);
            else *out++ = AssociatedFloat(render.Row<Pixel8>(y)[x], full);
        }
    }
}

// Colour is kept even where alpha is 0, since nothing is multiplied here; the associated form of
// ToFileFloat turns such a pixel's colour to 0.
std::vector<imageio::FloatPixel> ToStraightFloat(const OwnedImage& render) {
    const double full = render.SixteenBit() ? DepthTraits<Pixel16>::kFullScale : DepthTraits<Pixel8>::kFullScale;
    std::vector<imageio::FloatPixel> out;
    out.reserve(static_cast<std::size_t>(render.Width()) * static_cast<std::size_t>(render.Height()));
    const auto add = [&](const auto& p) {
        out.push_back({static_cast<float>(p.alpha / full), static_cast<float>(p.red / full),
                       static_cast<float>(p.green / full), static_cast<float>(p.blue / full)});
    };
    for (int32_t y = 0; y < render.Height(); ++y) {
        for (int32_t x = 0; x < render.Width(); ++x) {
            if (render.SixteenBit()) add(render.Row<Pixel16>(y)[x]);
            else add(render.Row<Pixel8>(y)[x]);
        }
    }
    return out;
}

// The samples must be straight already: `associatedAlpha` is not consulted for float pixels, and
// colour that was associated would be multiplied by alpha a second time.
std::vector<imageio::FloatPixel> ToFileFloat(const imageio::FileImage& straight) {
    if (straight.bitDepth != 32) return ToFileFloat(ToRenderDepth(straight, straight.bitDepth == 16));
    std::vector<imageio::FloatPixel> out;
    out.reserve(straight.pixelsFloat.size());
    for (const imageio::FloatPixel& p : straight.pixelsFloat) out.push_back(AssociatedFloat(p, 1.0));
    return out;
}

OwnedImage ToRenderDepth(const imageio::FileImage& file, bool sixteenBit, bool* clipped) {
    OwnedImage image(file.width, file.height, sixteenBit);
    ToRenderDepthRows(file, image, 0, file.height, clipped);
    return image;
}

// `image` decides the render depth and must already have the file's size, since only the file's
// width and the given rows bound the loops. `clipped` concerns float files alone; the integer
// paths leave it untouched.
void ToRenderDepthRows(const imageio::FileImage& file, OwnedImage& image, int32_t first, int32_t last,
                       bool* clipped) {
    const bool sixteenBit = image.SixteenBit();
    if (file.bitDepth == 32) {
        if (sixteenBit) FromFloat<Pixel16>(file, image, first, last, clipped);
        else FromFloat<Pixel8>(file, image, first, last, clipped);
        return;
    }
    const std::size_t width = static_cast<std::size_t>(file.width);
    for (int32_t y = first; y < last; ++y) {
        // Computed in size_t, as y * width can exceed 32 bits' signed range on very large images.
        const std::size_t start = static_cast<std::size_t>(y) * width;
        if (file.bitDepth == 8 && !sixteenBit) {
            // Same pixel type on both sides, so whole rows can be copied. It goes row by row
            // through Row, which leaves any padding of the image alone.
            std::memcpy(image.Row<Pixel8>(y), file.pixels8.data() + start, width * sizeof(Pixel8));
        } else if (file.bitDepth == 8) {
            Pixel16* row = image.Row<Pixel16>(y);
            for (std::size_t x = 0; x < width; ++x) {
                const Pixel8& p = file.pixels8[start + x];
                row[x] = {File8ToRender16(p.alpha), File8ToRender16(p.red), File8ToRender16(p.green),
                          File8ToRender16(p.blue)};
            }
        } else if (!sixteenBit) {
            Pixel8* row = image.Row<Pixel8>(y);
            for (std::size_t x = 0; x < width; ++x) row[x] = To8(file.pixels16[start + x]);
        } else {
            Pixel16* row = image.Row<Pixel16>(y);
            for (std::size_t x = 0; x < width; ++x) {
                const imageio::FilePixel16& p = file.pixels16[start + x];
                row[x] = {File16ToRender16(p.alpha), File16ToRender16(p.red), File16ToRender16(p.green),
                          File16ToRender16(p.blue)};
            }
        }
    }
}

std::vector<imageio::FilePixel16> ToFile16(const OwnedImage& render16) {
    std::vector<imageio::FilePixel16> out;
    out.reserve(static_cast<std::size_t>(render16.Width()) * static_cast<std::size_t>(render16.Height()));
    for (int32_t y = 0; y < render16.Height(); ++y) {
        const Pixel16* row = render16.Row<Pixel16>(y);
        for (int32_t x = 0; x < render16.Width(); ++x) {
            const Pixel16& p = row[x];
            out.push_back({Render16ToFile16(p.alpha), Render16ToFile16(p.red), Render16ToFile16(p.green),
                           Render16ToFile16(p.blue)});
        }
    }
    return out;
}

void ToFile16InPlace(OwnedImage& render16) { ToFile16InPlaceRows(render16, 0, render16.Height()); }

// Each row may be converted only once: a second pass would take file samples for render samples
// and scale them up again.
void ToFile16InPlaceRows(OwnedImage& render16, int32_t first, int32_t last) {
    // The buffer is later read as FilePixel16, which needs both pixel types to have the same size.
    static_assert(sizeof(Pixel16) == sizeof(imageio::FilePixel16));
    for (int32_t y = first; y < last; ++y) {
        Pixel16* row = render16.Row<Pixel16>(y);
        for (int32_t x = 0; x < render16.Width(); ++x) {
            // The whole pixel is converted into a temporary before it is stored, so no channel is
            // read after it has been overwritten.
            const imageio::FilePixel16 f = ToFile16(row[x]);
            row[x] = Pixel16{f.alpha, f.red, f.green, f.blue};
        }
    }
}

std::vector<Pixel8> ToFile8(const std::vector<imageio::FilePixel16>& samples) {
    std::vector<Pixel8> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = To8(samples[i]);
    return out;
}

// Goes through the 16-bit file scale on purpose: the rounding steps are then those of ToFile16
// followed by ToFile8, and both routes give the same bytes. `out` starts at row `first`.
void ToFile8Rows(const OwnedImage& render16, int32_t first, int32_t last, Pixel8* out) {
    for (int32_t y = first; y < last; ++y) {
        const Pixel16* row = render16.Row<Pixel16>(y);
        for (int32_t x = 0; x < render16.Width(); ++x) *out++ = To8(ToFile16(row[x]));
    }
}

}  // namespace tressa
