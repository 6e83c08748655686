// PNG files written through the parallel encoder (png_writer.h): RGBA at 8 or 16 bits, with the
// colour chunks (iCCP or sRGB, gAMA, cHRM) of `color`, and atomic: the file appears whole or not
// at all. Also the older names of the one image reader, for callers that read PNG files.
#pragma once

#include <cstdint>
#include <string>

#include "file_image.h"
#include "file_screening.h"
#include "image_reader.h"
#include "file_image.h"
#include "png_writer.h"

namespace tressa::imageio {

using PngError = ImageError;
inline FileImage ReadPng(const std::string& path) { return ReadImage(path); }
inline FileImage ReadPngMemory(const unsigned char* data, size_t size, const std::string& name) {
    return ReadImageMemory(data, size, name);
}

// Writes to a temporary file beside `path`, then renames it over `path`. On failure nothing is
// left behind and an existing file at `path` is untouched. Throws ImageError.
void WritePng8(const std::string& path, const Pixel8* pixels, int32_t width, int32_t height,
               const PngWriteOptions& options = {}, const ColorInfo& color = {});
void WritePng16(const std::string& path, const FilePixel16* pixels, int32_t width, int32_t height,
                const PngWriteOptions& options = {}, const ColorInfo& color = {});

}  // namespace tressa::imageio
