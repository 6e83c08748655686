/*
 * Creates an image of the requested size and draws the sample into it through the pixel type
 * matching its depth.
 */
#include "sample_layer.h"

namespace tressa {

OwnedImage SampleLayer(bool sixteenBit, int32_t width, int32_t height) {
    OwnedImage image(width, height, sixteenBit);
    if (sixteenBit) sample::DrawSample(image.Row<Pixel16>(0), width, height, image.RowBytes());
    else sample::DrawSample(image.Row<Pixel8>(0), width, height, image.RowBytes());
    return image;
}

}  // namespace tressa
