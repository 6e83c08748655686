// The box filter by which a front end reduces an image by whole factors (the tool's --downsample,
// the page's preview sizes).
#pragma once

#include <cstdint>

#include "owned_image.h"

namespace tressa {

// Reduces by whole factors (1 to 8) each way. Each output pixel covers a block of factorX x factorY
// input pixels (fewer at the right and bottom edges when the size is not a multiple): alpha is the
// rounded mean of the block's alphas, each colour the rounded sum of colour x alpha over the sum
// of alpha, or 0 where that sum is 0. The output is ceil(width / factorX) x ceil(height / factorY),
// unpadded, at the input's depth.
OwnedImage BoxReduce(const OwnedImage& image, int32_t factorX, int32_t factorY);

}  // namespace tressa
