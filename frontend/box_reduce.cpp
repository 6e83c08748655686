/*
 * Shrinks an image by averaging blocks, with colour weighted by alpha so that transparent pixels
 * lend no tint. BoxReduce sizes the output and picks the pixel type from the image's depth; Reduce
 * then walks the output pixels and gathers each one's block from the input.
 */
#include "box_reduce.h"

#include <algorithm>

namespace tressa {
namespace {

template <typename Pixel>
void Reduce(const OwnedImage& in, int32_t fx, int32_t fy, OwnedImage& out) {
    const int32_t width = in.Width(), height = in.Height();
    for (int32_t oy = 0; oy < out.Height(); ++oy) {
        const int32_t y0 = oy * fy, y1 = std::min(height, y0 + fy);
        Pixel* outRow = out.Row<Pixel>(oy);
        for (int32_t ox = 0; ox < out.Width(); ++ox) {
            const int32_t x0 = ox * fx, x1 = std::min(width, x0 + fx);
            // At most 64 pixels of 32768 x 32768: sums fit easily in 64 bits.
            uint64_t count = 0, alpha = 0, red = 0, green = 0, blue = 0;
            for (int32_t y = y0; y < y1; ++y) {
                const Pixel* row = in.Row<Pixel>(y);
                for (int32_t x = x0; x < x1; ++x) {
                    const Pixel& p = row[x];
                    ++count;
                    alpha += p.alpha;
                    red += uint64_t{p.red} * p.alpha;
                    green += uint64_t{p.green} * p.alpha;
                    blue += uint64_t{p.blue} * p.alpha;
                }
            }
            using Channel = decltype(Pixel{}.alpha);
            Pixel& o = outRow[ox];
            // Adding half the divisor before dividing rounds to nearest: alphas summing to 10 over
            // 4 pixels give (10 + 2) / 4 = 3. The count is at least 1 because the output size is
            // rounded up, so every block starts inside the input.
            o.alpha = static_cast<Channel>((alpha + count / 2) / count);
            o.red = static_cast<Channel>(alpha == 0 ? 0 : (red + alpha / 2) / alpha);
            o.green = static_cast<Channel>(alpha == 0 ? 0 : (green + alpha / 2) / alpha);
            o.blue = static_cast<Channel>(alpha == 0 ? 0 : (blue + alpha / 2) / alpha);
        }
    }
}

}  // namespace

OwnedImage BoxReduce(const OwnedImage& image, int32_t factorX, int32_t factorY) {
    if (factorX == 1 && factorY == 1) return image;
    // A width of 10 reduced by 4 gives 3 columns, the last averaging only input columns 8 and 9.
    OwnedImage out((image.Width() + factorX - 1) / factorX, (image.Height() + factorY - 1) / factorY,
                   image.SixteenBit());
    if (image.SixteenBit()) Reduce<Pixel16>(image, factorX, factorY, out);
    else Reduce<Pixel8>(image, factorX, factorY, out);
    return out;
}

}  // namespace tressa
