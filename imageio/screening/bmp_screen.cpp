// BMP: the header's size, palette and compression checked.
#include "file_screening.h"

#include "screening/screen_bytes.h"

namespace tressa::imageio {

using screening::Fail;

void ScreenBmp(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide) {
    auto read = [&](size_t at, size_t bytes) { return screening::ReadNumber(data, at, bytes, false); };
    screening::NeedHeader(size, 26, name, "BMP");
    int64_t width = 0, height = 0;
    const uint64_t header = read(14, 4);
    if (header == 12) {
        width = static_cast<int64_t>(read(18, 2));
        height = static_cast<int64_t>(read(20, 2));
    } else {
        screening::NeedHeader(size, 50, name, "BMP");
        width = static_cast<int32_t>(read(18, 4));
        height = static_cast<int32_t>(read(22, 4));
        width = width < 0 ? -width : width;
        height = height < 0 ? -height : height;
        const uint64_t colours = read(46, 4);
        if (colours > 256) Fail(name, "corrupt BMP: a palette of " + std::to_string(colours) + " colours");
        // The library's reader trusts this pairing: run lengths at 32 bits read past its rows.
        const uint64_t bits = read(28, 2), compression = read(30, 4);
        const bool paired = compression == 0 || (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
                            (compression == 3 && (bits == 16 || bits == 32));
        if (!paired) {
            Fail(name, "BMP with compression " + std::to_string(compression) + " at " + std::to_string(bits) +
                           " bits a pixel is not supported");
        }
    }
    // The library seeks to this offset as a signed number: past 2 GiB it read before the file.
    const uint64_t pixelsAt = read(10, 4);
    if (pixelsAt > size) Fail(name, "corrupt BMP: the pixel data starts outside the file");
    screening::CheckHeaderSize(width, height, name, maxPixels, maxSide);
}

}  // namespace tressa::imageio
