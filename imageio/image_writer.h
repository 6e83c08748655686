// Image files written through one call per format: PNG (libpng), TIFF, OpenEXR, DPX and JPEG
// (OpenImageIO). A file is replaced atomically; "-", a device, a FIFO or a socket is written into
// (atomic_file.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file_image.h"
#include "png_writer.h"

namespace tressa::imageio {

enum class OutputFormat { kPng, kTiff, kOpenExr, kDpx, kJpeg };

// From a --format text (png, tiff/tif, exr/openexr, dpx, jpeg/jpg) or a file name's extension.
std::optional<OutputFormat> ParseOutputFormat(const std::string& text);
std::optional<OutputFormat> FormatOfName(const std::string& path);
// "PNG", "TIFF", ... (inline: the codec module, which links none of the writer, names formats too)
inline const char* FormatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::kPng: return "PNG";
        case OutputFormat::kTiff: return "TIFF";
        case OutputFormat::kOpenExr: return "OpenEXR";
        case OutputFormat::kDpx: return "DPX";
        case OutputFormat::kJpeg: return "JPEG";
    }
    return "";
}
// Whether the format holds half or float samples, and alpha.
bool HoldsFloat(OutputFormat format);
bool HoldsAlpha(OutputFormat format);

// The samples to write, in memory order alpha, red, green, blue, rows unpadded.
struct OutputPixels {
    int32_t width = 0, height = 0;
    int32_t bitDepth = 8;            // 8 (Pixel8), 16 (FilePixel16, full scale 65535) or 32 (FloatPixel)
    const void* argb = nullptr;
    bool halfFloat = true;           // bitDepth 32: written as half (OpenEXR's usual) or 32-bit float
};

// Float samples are written with colour associated (premultiplied), integer ones unassociated and
// marked so where the format has a mark. Throws ImageError.
// `png`: the PNG encoder's settings.
void WriteImage(const std::string& path, OutputFormat format, const OutputPixels& pixels, const ColorInfo& color,
                const PngWriteOptions& png = {});

}  // namespace tressa::imageio
