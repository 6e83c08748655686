/*
 * Wraps pixels and colour data for the PNG file writer. Both write functions turn the ColorInfo
 * into finished chunk bytes, put those into a copy of the options, and pass it on with a view of
 * the caller's pixels. The chunks are built in memory first, each with its own length and CRC.
 */
#include "png_io.h"

#include <zlib.h>

#include "color_limits.h"

namespace tressa::imageio {
namespace {

// Most significant byte first, as PNG stores integers: 13 becomes 0, 0, 0, 13.
void PutWord(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void AddChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    PutWord(out, static_cast<uint32_t>(data.size()));
    // Taken after the length word, because the CRC covers the type and data but not the length.
    // One data byte gives length 1 and a CRC over 5 bytes.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutWord(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(data.size() + 4))));
}

// The colour chunks of `color`, in the order PNG wants them before the image data. A value PNG
// cannot hold is left out (the callers drop it first, saying so: color_limits.h).
std::vector<unsigned char> ColorChunks(const ColorInfo& color) {
    std::vector<unsigned char> out, data;
    if (color.gamma && GammaFault(*color.gamma).empty()) {
        PutWord(data, *PngFixed(*color.gamma));
        AddChunk(out, "gAMA", data);
    }
    if (color.chromaticities && PngChromaticitiesFault(*color.chromaticities).empty()) {
        // Drops the gAMA bytes, which would otherwise lead the cHRM data.
        data.clear();
        for (const double v : *color.chromaticities) PutWord(data, *PngFixed(v));
        AddChunk(out, "cHRM", data);
    }
    if (!color.icc.empty()) {
        // Profile name, its terminating zero, then compression method 0 (deflate).
        data.assign({'I', 'C', 'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0});
        // Worst-case size; compress2 lowers it to the bytes written, and only those are copied.
        uLongf size = compressBound(static_cast<uLong>(color.icc.size()));
        std::vector<unsigned char> packed(size);
        if (compress2(packed.data(), &size, color.icc.data(), static_cast<uLong>(color.icc.size()), 9) == Z_OK) {
            data.insert(data.end(), packed.begin(), packed.begin() + static_cast<long>(size));
            AddChunk(out, "iCCP", data);
        }
    } else if (color.srgbIntent && SrgbIntentFault(*color.srgbIntent).empty()) {
        AddChunk(out, "sRGB", {static_cast<unsigned char>(*color.srgbIntent)});
    }
    return out;
}

}  // namespace

void WritePng8(const std::string& path, const Pixel8* pixels, int32_t width, int32_t height,
               const PngWriteOptions& options, const ColorInfo& color) {
    PngWriteOptions o = options;
    // Replaces any ancillary bytes the caller set in the options.
    o.ancillary = ColorChunks(color);
    WritePngFile(path, {pixels, width, height, 8, static_cast<size_t>(width) * sizeof(Pixel8)}, o);
}

void WritePng16(const std::string& path, const FilePixel16* pixels, int32_t width, int32_t height,
                const PngWriteOptions& options, const ColorInfo& color) {
    PngWriteOptions o = options;
    o.ancillary = ColorChunks(color);
    WritePngFile(path, {pixels, width, height, 16, static_cast<size_t>(width) * sizeof(FilePixel16)}, o);
}

}  // namespace tressa::imageio
