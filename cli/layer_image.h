// The images a render takes (the input layer and the map layer), at the render's depth, and the
// box filter by which --downsample reduces them.
#pragma once

#include <cstdint>
#include <vector>

#include "pixel.h"
#include "png_io.h"

namespace tressa::cli {

struct LayerImage {
    int32_t width = 0;
    int32_t height = 0;
    bool sixteenBit = false;
    std::vector<Pixel8> pixels8;    // when !sixteenBit, rows packed top to bottom
    std::vector<Pixel16> pixels16;  // when sixteenBit

    // A view without row padding; the pixels stay owned here. The view is writable: only an
    // output's view may be written through.
    ImageWorld World() const;
};

// The PNG's pixels at a render depth, by the channel rules of pixel_depth.h.
LayerImage FromPng(const imageio::PngImage& png, bool sixteenBit);
// The built-in sample at a render depth.
LayerImage SampleLayer(bool sixteenBit, int32_t width, int32_t height);
// A blank image of the same size and depth, for the render's output.
LayerImage BlankLike(const LayerImage& image);

// Reduces by whole factors (1 to 8) each way. Each output pixel covers a block of factorX x factorY
// input pixels (fewer at the right and bottom edges when the size is not a multiple): alpha is the
// rounded mean of the block's alphas, each colour the rounded sum of colour x alpha over the sum
// of alpha, or 0 where that sum is 0. The output is ceil(width / factorX) x ceil(height / factorY).
LayerImage BoxReduce(const LayerImage& image, int32_t factorX, int32_t factorY);

}  // namespace tressa::cli
