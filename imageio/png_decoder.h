// PNG streams decoded for the image reader (after screening): every colour type and depth libpng
// decodes; palette, grey and tRNS become alpha-carrying colour, an image without alpha is opaque,
// 1- to 8-bit samples arrive at 8 bits (the same values the 16-bit rule gives them) and 16 bits
// are kept.
#pragma once

#include <cstddef>
#include <string>

#include "file_image.h"

namespace tressa::imageio {

// Throws ImageError.
FileImage DecodePng(const unsigned char* data, size_t size, const std::string& name);

}  // namespace tressa::imageio
