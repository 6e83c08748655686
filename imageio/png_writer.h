// The PNG writer: RGBA at 8 or 16 bits, rows filtered and deflated in bands on several threads
// into one zlib stream. Every band but the last ends on a sync flush, so the bands' raw deflate
// streams join into one; the Adler-32 of the whole is combined from the bands'. Written atomically:
// the file appears whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "png_image.h"

namespace tressa::imageio {

// The row filter: one for every row, or each row's smallest by the sum of absolute differences
// (libpng's heuristic).
enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive = 5 };

struct PngWriteOptions {
    int level = 4;                      // zlib level, 0 (stored) to 9; 4 with Paeth: within 3% of libpng's
                                        // defaults in size, about 4 times as fast on one thread
    PngFilter filter = PngFilter::Paeth;
    int32_t threads = 0;                // 0: one per hardware thread
    int32_t bandRows = 0;               // rows a band holds; 0: about 256 KiB of them
};

// The named settings of --compression: "fast", "default", "small", or a zlib level "0" to "9" with
// the default filter. Returns false for any other text.
bool ParseCompression(const std::string& text, PngWriteOptions* options);
// The names, for messages.
inline constexpr const char* kCompressionChoices = "fast, default, small or a level 0 to 9";

// Pixels as the renderer holds them: straight ARGB, Pixel8 at 8 bits, PngPixel16 (native order,
// full scale 65535) at 16; `rowBytes` apart (at least width x pixel size).
struct PngPixels {
    const void* pixels = nullptr;
    int32_t width = 0, height = 0;
    int bitDepth = 8;
    size_t rowBytes = 0;
};

// The whole file in memory.
std::vector<unsigned char> EncodePng(const PngPixels& image, const PngWriteOptions& options = {});

// Writes to a temporary file beside `path`, then renames it over `path`; on failure nothing is left
// behind and an existing file at `path` is untouched. Throws PngError (png_io.h).
void WritePngFile(const std::string& path, const PngPixels& image, const PngWriteOptions& options = {});

}  // namespace tressa::imageio
