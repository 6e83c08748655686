// Image files of every format the tool reads (PNG, TIFF, OpenEXR, JPEG, DPX, TGA, BMP) through
// OpenImageIO, as the file holds them: 8-bit and 16-bit integer samples kept, other integer depths
// widened to 16 bits, half and float samples as float. Grey becomes RGB, no alpha means opaque, and
// a file of more than four channels gives R, G, B and A by name.
#pragma once

#include <cstdint>
#include <string>

#include "file_image.h"
#include "file_screening.h"

namespace tressa::imageio {

// Images larger than this are refused from their header, before any pixel memory is taken:
// 2^26 pixels is 512 MiB at 16 bits, and the render needs several images of that size.
inline constexpr int64_t kMaxPixels = int64_t{1} << 26;
inline constexpr int32_t kMaxSide = 1 << 16;
// Half and float samples are held as four floats a pixel: the same 512 MiB is half as many pixels.
inline constexpr int64_t kMaxFloatPixels = int64_t{1} << 25;
// A file is read whole before it is decoded; one larger than this is refused.
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 31;

// "-" reads standard input. threads: the most the decoder may use, the calling one included (0:
// its own choice), so a run held to one thread a frame is.
// With a target, a PNG the direct decoder takes goes there at the render's depth (atRenderDepth).
FileImage ReadImage(const std::string& path, int32_t threads = 0, const RenderDepthTarget* target = nullptr);
// The same from bytes in memory; `name` stands for the file in messages (and its extension names
// the format when the bytes have no magic, as TGA has none).
FileImage ReadImageMemory(const unsigned char* data, size_t size, const std::string& name, int32_t threads = 0,
                          const RenderDepthTarget* target = nullptr);

}  // namespace tressa::imageio
