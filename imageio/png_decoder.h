// PNG streams decoded for the image reader (after screening): every colour type and depth libpng
// decodes; palette, grey and tRNS become alpha-carrying colour, an image without alpha is opaque,
// 1- to 8-bit samples arrive at 8 bits (the same values the 16-bit rule gives them) and 16 bits
// are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_image.h"
#include "file_screening.h"

namespace tressa::imageio {

// The screened stream (ScreenPng). threads: 1 decodes on the calling thread alone; any other
// count may take one more. With a target, the direct path puts the rows there at its depth.
// Throws ImageError.
FileImage DecodePng(const std::vector<ByteSpan>& stream, const std::string& name, int32_t threads = 0,
                    const RenderDepthTarget* target = nullptr);

// The two ways DecodePng takes, for comparing them: the direct one, which gives nothing for a file
// it leaves to libpng, and libpng's.
std::optional<FileImage> DecodePngDirect(const std::vector<ByteSpan>& stream, int32_t threads = 0,
                                         const RenderDepthTarget* target = nullptr);
FileImage DecodePngWithLibpng(const std::vector<ByteSpan>& stream, const std::string& name);

}  // namespace tressa::imageio
