// The PNG writer: RGBA at 8 or 16 bits, rows filtered and deflated in bands on several threads
// into one zlib stream. Every band but the last ends on a sync flush, so the bands' raw deflate
// streams join into one; the Adler-32 of the whole is combined from the bands'. Written atomically:
// the file appears whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_image.h"

namespace tressa::imageio {

// The row filter: one for every row, or each row's smallest by the sum of absolute differences
// (libpng's heuristic).
enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive = 5 };

// Who deflates the rows: zlib, ISA-L (levels 0 to 3: two to three times as fast as zlib's run
// lengths, a few per cent larger at 16 bits and 12 to 18% at 8), or ISA-L for 16-bit images and
// zlib for 8-bit ones.
enum class PngDeflater : uint8_t { Zlib, Isal, IsalFor16Bit };

// The default, Paeth rows, deflated at 16 bits by ISA-L, whose Huffman codes do as well as any
// search on their noisy low bytes, and at 8 by zlib with run-length matches only (Z_RLE): on
// rendered photographs within a few per cent of libpng's defaults (zlib 6, adaptive filters,
// Z_FILTERED) and 10 to 30 times as fast on one thread; pictures of flat, repeated shapes compress
// less well than with a level of zlib's full search (bench/png_bench.cpp).
struct PngWriteOptions {
    PngDeflater deflater = PngDeflater::IsalFor16Bit;
    int level = 1;                      // zlib level, 0 (stored) to 9; ISA-L's 0 to 3
    PngFilter filter = PngFilter::Paeth;
    int strategy = 3;                   // zlib's strategy: 1 filtered (libpng's), 2 Huffman only, 3 run lengths
    int32_t threads = 0;                // 0: one per hardware thread
    int32_t bandRows = 0;               // rows a band holds; 0: about 256 KiB of them
    std::vector<unsigned char> ancillary;  // whole chunks (length, type, data, CRC) put after IHDR
};

// The named settings of --compression: "fast" (Up rows, ISA-L at both depths), "default",
// "small" (each row's best filter, zlib level 9), or a zlib level "0" to "9" with Paeth rows and
// zlib's full search (libpng's Z_FILTERED). Only the deflater, level, filter and strategy are set.
// Returns false for any other text.
bool ParseCompression(const std::string& text, PngWriteOptions* options);
// The names, for messages.
inline constexpr const char* kCompressionChoices = "fast, default, small or a level 0 to 9";

// Pixels as the renderer holds them: straight ARGB, Pixel8 at 8 bits, FilePixel16 (native order,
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
// behind and an existing file at `path` is untouched. Throws ImageError (file_screening.h).
void WritePngFile(const std::string& path, const PngPixels& image, const PngWriteOptions& options = {});

}  // namespace tressa::imageio
