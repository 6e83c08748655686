/*
 * Blends one image over another in place. CompositeOver passes the full height to
 * CompositeOverRows, which checks that the images agree and picks the pixel type for the shared
 * template. A row's result depends only on that row of both images.
 */
#include "over.h"

#include <cmath>
#include <stdexcept>

namespace tressa {
namespace {

template <typename Pixel>
void Over(OwnedImage& hair, const OwnedImage& plate, int32_t first, int32_t last) {
    using Channel = typename DepthTraits<Pixel>::Channel;
    constexpr double kFull = DepthTraits<Pixel>::kFullScale;
    // Products of three channels stay below 2^46: every step below is exact but the divisions.
    const auto round = [](double v) { return static_cast<Channel>(std::floor(v + 0.5)); };
    for (int32_t y = first; y < last; ++y) {
        Pixel* h = hair.Row<Pixel>(y);
        const Pixel* i = plate.Row<Pixel>(y);
        for (int32_t x = 0; x < hair.Width(); ++x) {
            // Both alphas are copied before the pixel is overwritten. At 8 bits, ha 128 over ia
            // 255 gives under 127 and alpha 255; red 200 over 100 becomes 38300 / 255, rounded to
            // 150.
            const double ha = h[x].alpha, ia = i[x].alpha;
            const double under = ia * (kFull - ha) / kFull;
            const double alpha = ha + under;
            const auto colour = [&](Channel hc, Channel ic) {
                // Both pixels are fully transparent here; dividing would give 0 / 0, which has no
                // integer value.
                if (alpha == 0) return Channel{0};
                return round((hc * ha + ic * ia * (kFull - ha) / kFull) / alpha);
            };
            Pixel& o = h[x];
            o.red = colour(o.red, i[x].red);
            o.green = colour(o.green, i[x].green);
            o.blue = colour(o.blue, i[x].blue);
            o.alpha = round(alpha);
        }
    }
}

}  // namespace

void CompositeOver(OwnedImage& hair, const OwnedImage& plate) { CompositeOverRows(hair, plate, 0, hair.Height()); }

void CompositeOverRows(OwnedImage& hair, const OwnedImage& plate, int32_t first, int32_t last) {
    if (hair.Width() != plate.Width() || hair.Height() != plate.Height() || hair.SixteenBit() != plate.SixteenBit()) {
        throw std::invalid_argument("CompositeOver: the hair and the plate differ in size or depth");
    }
    if (hair.SixteenBit()) Over<Pixel16>(hair, plate, first, last);
    else Over<Pixel8>(hair, plate, first, last);
}

}  // namespace tressa
