// Image files written through one call per format: PNG (libpng), TIFF, OpenEXR, DPX and JPEG
// (OpenImageIO). A file is replaced atomically; "-", a device, a FIFO or a socket is written into
// (atomic_file.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file_image.h"
#include "format_table.h"
#include "png_writer.h"

namespace tressa::imageio {

// From a --format text (png, tiff/tif, exr/openexr, dpx, jpeg/jpg) or a file name's extension.
// The format's names, and whether it holds float samples and alpha: format_table.h.
std::optional<OutputFormat> ParseOutputFormat(const std::string& text);
std::optional<OutputFormat> FormatOfName(const std::string& path);

// The samples to write, in memory order alpha, red, green, blue, rows unpadded.
struct OutputPixels {
    int32_t width = 0, height = 0;
    int32_t bitDepth = 8;            // 8 (Pixel8), 16 (FilePixel16, full scale 65535) or 32 (FloatPixel)
    const void* argb = nullptr;
    bool halfFloat = true;           // bitDepth 32: written as half (OpenEXR's usual) or 32-bit float
    // When set, rows [first, last) are asked for in strips, into `out` (unpadded, the pixel type of
    // bitDepth), instead of read from argb: the whole image is then never held at the file's depth.
    // Only the OpenImageIO formats take them.
    void (*rows)(const void* context, int32_t first, int32_t last, void* out) = nullptr;
    const void* rowsContext = nullptr;
};

// Float samples are written with colour associated (premultiplied), integer ones unassociated and
// marked so where the format has a mark. Throws ImageError.
// `png`: the PNG encoder's settings.
void WriteImage(const std::string& path, OutputFormat format, const OutputPixels& pixels, const ColorInfo& color,
                const PngWriteOptions& png = {});

}  // namespace tressa::imageio
