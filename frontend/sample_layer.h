// The built-in sample as an image at a render depth, for front ends that render without an input.
#pragma once

#include <cstdint>

#include "owned_image.h"
#include "sample_image.h"

namespace tressa {

OwnedImage SampleLayer(bool sixteenBit, int32_t width = sample::kDefaultWidth,
                       int32_t height = sample::kDefaultHeight);

}  // namespace tressa
