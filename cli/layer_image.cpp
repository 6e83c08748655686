/*
 * Builds and reduces images held as a vector of pixels in one of two depths. sixteenBit decides
 * which vector is filled, pixels16 or pixels8, and every function here branches on it, so flag,
 * vector and dimensions must change together. World lends an image's pixels to code that works on
 * an ImageWorld.
 */
#include "layer_image.h"

#include <algorithm>

#include "pixel_depth.h"
#include "sample_image.h"

namespace tressa::cli {
namespace {

// Averages each fx by fy block into one pixel, with colour weighted by alpha so transparent pixels
// don't darken edges. For alpha 255 with red 200 beside alpha 0 with red 0, alpha becomes (255 +
// 1) / 2 = 128 and red stays 200, where a plain average would give 100.
template <typename Pixel>
std::vector<Pixel> Reduce(const std::vector<Pixel>& in, int32_t width, int32_t height, int32_t fx, int32_t fy,
                          int32_t outWidth, int32_t outHeight) {
    std::vector<Pixel> out(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight));
    for (int32_t oy = 0; oy < outHeight; ++oy) {
        const int32_t y0 = oy * fy, y1 = std::min(height, y0 + fy);
        for (int32_t ox = 0; ox < outWidth; ++ox) {
            // Blocks at the right and bottom edges may be partial: width 5 with fx 2 ends in a
            // block of one column. count is therefore the real number of pixels, not fx * fy.
            const int32_t x0 = ox * fx, x1 = std::min(width, x0 + fx);
            // At most 64 pixels of 32768 x 32768: sums fit easily in 64 bits.
            uint64_t count = 0, alpha = 0, red = 0, green = 0, blue = 0;
            for (int32_t y = y0; y < y1; ++y) {
                const Pixel* row = in.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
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
            Pixel& o = out[static_cast<size_t>(oy) * static_cast<size_t>(outWidth) + static_cast<size_t>(ox)];
            // Adding half the divisor rounds to nearest: an alpha sum of 510 over 4 pixels gives
            // 512 / 4 = 128.
            o.alpha = static_cast<Channel>((alpha + count / 2) / count);
            // A block with no alpha has no weights to divide by and gets zero colour.
            o.red = static_cast<Channel>(alpha == 0 ? 0 : (red + alpha / 2) / alpha);
            o.green = static_cast<Channel>(alpha == 0 ? 0 : (green + alpha / 2) / alpha);
            o.blue = static_cast<Channel>(alpha == 0 ? 0 : (blue + alpha / 2) / alpha);
        }
    }
    return out;
}

}  // namespace

// A view, not a copy: it is valid only while this image lives and its vectors are not resized. The
// const_cast is there because ImageWorld holds a plain pointer, so whoever receives a const
// image's world must not write through it.
ImageWorld LayerImage::World() const {
    ImageWorld world;
    world.width = width;
    world.height = height;
    world.worldFlags = sixteenBit ? kWorldFlag16Bit : 0u;
    // Rows are packed without padding, which matches the way Reduce steps from row to row.
    world.rowBytes = width * static_cast<int32_t>(sixteenBit ? sizeof(Pixel16) : sizeof(Pixel8));
    world.pixels = sixteenBit ? static_cast<void*>(const_cast<Pixel16*>(pixels16.data()))
                              : static_cast<void*>(const_cast<Pixel8*>(pixels8.data()));
    return world;
}

LayerImage FromPng(const imageio::PngImage& png, bool sixteenBit) {
    LayerImage image;
    image.width = png.width;
    image.height = png.height;
    image.sixteenBit = sixteenBit;
    if (sixteenBit) image.pixels16 = imageio::ToRender16(png);
    else image.pixels8 = imageio::ToRender8(png);
    return image;
}

LayerImage SampleLayer(bool sixteenBit, int32_t width, int32_t height) {
    LayerImage image;
    image.width = width;
    image.height = height;
    image.sixteenBit = sixteenBit;
    if (sixteenBit) image.pixels16 = sample::Sample16(width, height);
    else image.pixels8 = sample::Sample8(width, height);
    return image;
}

// Same size and depth, with zeroed pixels, so whatever a render leaves untouched is transparent.
LayerImage BlankLike(const LayerImage& image) {
    LayerImage blank;
    blank.width = image.width;
    blank.height = image.height;
    blank.sixteenBit = image.sixteenBit;
    // Widened before multiplying, so the product isn't computed in 32-bit int.
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    if (image.sixteenBit) blank.pixels16.assign(count, Pixel16{});
    else blank.pixels8.assign(count, Pixel8{});
    return blank;
}

LayerImage BoxReduce(const LayerImage& image, int32_t factorX, int32_t factorY) {
    // Nothing to average, so the caller gets a plain copy.
    if (factorX == 1 && factorY == 1) return image;
    LayerImage out;
    // Rounded up so leftover pixels keep a place: width 1921 with factor 2 gives 961, the last
    // column coming from one source column. It also means no block in Reduce is empty, which its
    // division by count relies on.
    out.width = (image.width + factorX - 1) / factorX;
    out.height = (image.height + factorY - 1) / factorY;
    out.sixteenBit = image.sixteenBit;
    if (image.sixteenBit) {
        out.pixels16 = Reduce(image.pixels16, image.width, image.height, factorX, factorY, out.width, out.height);
    } else {
        out.pixels8 = Reduce(image.pixels8, image.width, image.height, factorX, factorY, out.width, out.height);
    }
    return out;
}

}  // namespace tressa::cli
