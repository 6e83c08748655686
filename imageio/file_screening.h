// What is checked in an image file's bytes before the image library sees them: its format from
// the magic bytes, and the metadata the tool does not use taken out, so that no file of N bytes
// costs more than a small multiple of N plus its pixels whatever its chunks, segments or tags hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "color_limits.h"
#include "file_image.h"

namespace tressa::imageio {

// Every failure to read or write, with a message that names the file and says what is wrong, in
// one line.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The image library's plug-in name for the format of these bytes ("png", "tiff", "openexr", "jpeg",
// "dpx", "bmp"), "targa" when only the name says so (TGA has no magic), or "" for none.
std::string SniffFormat(const unsigned char* data, size_t size, const std::string& name);

// Bounds on metadata, far above what a real file carries (the colour values': color_limits.h).
inline constexpr size_t kMaxMetadataEntries = 4096;  // TIFF tags, JPEG segments

// Bytes of a file held elsewhere.
struct ByteSpan {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// The PNG stream with every ancillary chunk but tRNS removed, as the runs of whole chunks kept (the
// first starts with the signature; one run when nothing was removed), pointing into `data`: the
// pixels are not copied. The colour chunks (iCCP, sRGB, gAMA, cHRM) are read into `color` first.
// Throws ImageError for a truncated or malformed chunk stream.
std::vector<ByteSpan> ScreenPng(const unsigned char* data, size_t size, const std::string& name, ColorInfo* color);
// A JPEG stream without comments and application segments other than JFIF, Adobe and the ICC
// profile (the EXIF and XMP blocks may hold a TIFF structure whose offsets point anywhere).
std::vector<unsigned char> ScreenJpeg(const unsigned char* data, size_t size, const std::string& name);
// Refuses an OpenEXR file that is multi-part or deep, whose header is cut short or declares an
// attribute longer than the rest of the file, whose data window exceeds the pixel limits, or
// whose table of chunk offsets could not fit in the file: the decoder would take memory by
// those numbers before reading them.
void ScreenExr(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide);
// Refuses a DPX, TGA or BMP header whose size exceeds the pixel limits, a DPX whose samples would
// take more than kMaxDecodedBytes, or a BMP palette of more than 256 colours: the decoder takes
// memory by those numbers when it opens the file.
void ScreenDpx(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide);
void ScreenTarga(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide);
void ScreenBmp(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide);
inline constexpr int64_t kMaxDecodedBytes = int64_t{512} << 20;
// Refuses a TIFF whose first directory has more tags than kMaxMetadataEntries, or whose tags'
// values add up to more bytes than the file holds (values that overlap, read many times over).
void ScreenTiff(const unsigned char* data, size_t size, const std::string& name);

// The screen of a format other than PNG (one file each, screening/): the bytes the image library is
// to read instead of the file's (JPEG's), or none when it reads the file's own.
std::vector<unsigned char> ScreenForLibrary(const std::string& format, const unsigned char* data, size_t size,
                                            const std::string& name, int64_t maxPixels, int32_t maxSide);

// Refuses an image larger than the limits, with the message every reader gives.
void CheckImageSize(int64_t width, int64_t height, const std::string& name, int64_t maxPixels, int32_t maxSide);

}  // namespace tressa::imageio
