// PNG files in and out of the renderer's pixel types, with libpng.
// Reading accepts every colour type and depth libpng decodes: palette, grey and tRNS become
// alpha-carrying colour, an image without alpha is opaque, and 8 or 16 bits are kept as stored.
// Writing is RGBA at 8 or 16 bits and atomic, through png_writer.h.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "png_image.h"
#include "png_writer.h"

namespace tressa::imageio {

// Images larger than this are refused from their header, before any pixel memory is taken:
// 2^26 pixels is 512 MiB at 16 bits, and the render needs several images of that size.
inline constexpr int64_t kMaxPixels = int64_t{1} << 26;
inline constexpr int32_t kMaxSide = 1 << 16;

// Every failure, with a message that names the file and says what is wrong, in one line.
class PngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

PngImage ReadPng(const std::string& path);
// The same from bytes in memory; `name` stands for the file in messages.
PngImage ReadPngMemory(const unsigned char* data, size_t size, const std::string& name);

// Writes to a temporary file beside `path`, then renames it over `path`. On failure nothing is
// left behind and an existing file at `path` is untouched.
void WritePng8(const std::string& path, const Pixel8* pixels, int32_t width, int32_t height,
               const PngWriteOptions& options = {});
void WritePng16(const std::string& path, const PngPixel16* pixels, int32_t width, int32_t height,
                const PngWriteOptions& options = {});

}  // namespace tressa::imageio
