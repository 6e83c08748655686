// PNG files written with libpng: RGBA at 8 or 16 bits, with the colour chunks (iCCP or sRGB, gAMA,
// cHRM) of `color`, and atomic: the file appears whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "file_image.h"
#include "file_screening.h"

namespace tressa::imageio {

// Writes to a temporary file beside `path`, then renames it over `path`. On failure nothing is
// left behind and an existing file at `path` is untouched. Throws ImageError.
void WritePng8(const std::string& path, const Pixel8* pixels, int32_t width, int32_t height,
               const ColorInfo& color = {});
void WritePng16(const std::string& path, const FilePixel16* pixels, int32_t width, int32_t height,
                const ColorInfo& color = {});

}  // namespace tressa::imageio
