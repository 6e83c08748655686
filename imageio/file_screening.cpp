/*
 * Names a file's format from its first bytes or, failing that, its extension, and sends the bytes
 * to the screen for that format. Of these screens only JPEG's hands back bytes to decode. The
 * others throw or leave the result empty, which tells the caller to decode the file's own bytes.
 */
#include "file_screening.h"

#include "format_table.h"

namespace tressa::imageio {

std::string SniffFormat(const unsigned char* data, size_t size, const std::string& name) {
    if (const FormatRow* row = FormatOfMagic(data, size)) return std::string(row->name);
    // A format without magic is known by its name alone.
    const FormatRow* row = FormatOfExtension(LowerExtension(name));
    // Text saved as x.png ends with no format, since PNG's row has magic that was not found.
    if (row != nullptr && row->magic[0].empty()) return std::string(row->name);
    return {};
}

void CheckImageSize(int64_t width, int64_t height, const std::string& name, int64_t maxPixels, int32_t maxSide) {
    if (width > maxSide || height > maxSide || width * height > maxPixels) {
        throw ImageError(name + ": " + TooLarge(width, height, maxPixels, maxSide));
    }
}

std::vector<unsigned char> ScreenForLibrary(const std::string& format, const unsigned char* data, size_t size,
                                            const std::string& name, int64_t maxPixels, int32_t maxSide) {
    if (format == "jpeg") return ScreenJpeg(data, size, name);
    if (format == "tiff") ScreenTiff(data, size, name);
    if (format == "openexr") ScreenExr(data, size, name, maxPixels, maxSide);
    if (format == "dpx") ScreenDpx(data, size, name, maxPixels, maxSide);
    if (format == "targa") ScreenTarga(data, size, name, maxPixels, maxSide);
    if (format == "bmp") ScreenBmp(data, size, name, maxPixels, maxSide);
    return {};
}

}  // namespace tressa::imageio
