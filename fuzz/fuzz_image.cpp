// Any bytes as an image file of any format the tool reads (PNG, TIFF, OpenEXR, JPEG, DPX, TGA,
// BMP; the format from the magic bytes, TGA from the name): the reader must give a decoded image
// whose size matches its pixels, or its one clean error, in bounded time, and take no more memory
// than its own pixel cap allows (the CI run adds an RSS limit above that cap). libpng rejects a
// chunk whose CRC is wrong before looking inside, so an input that starts like a PNG is also read
// with every chunk's CRC made right: mutations then reach the header values and the compressed
// data. Every input is read under a *.tga name: the format comes from the magic bytes, and bytes
// without any are taken as TGA, the one format without magic.
#include <zlib.h>

#include <OpenImageIO/imageio.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image_reader.h"
#include "image_reader.h"

namespace {

using namespace tressa::imageio;

[[noreturn]] void Fail(const char* format, const std::string& detail) {
    std::fprintf(stderr, format, detail.c_str());
    std::abort();
}

void Read(const unsigned char* data, size_t size, const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    try {
        const FileImage image = ReadImageMemory(data, size, name);
        const int64_t pixels = int64_t{image.width} * image.height;
        const size_t count = static_cast<size_t>(pixels);
        const size_t held = image.pixels8.size() + image.pixels16.size() + image.pixelsFloat.size();
        const size_t expected = image.bitDepth == 8 ? image.pixels8.size()
                                : image.bitDepth == 16 ? image.pixels16.size()
                                : image.bitDepth == 32 ? image.pixelsFloat.size()
                                                       : 0;
        if (image.width <= 0 || image.height <= 0 || pixels > kMaxPixels || expected != count || held != count)
            Fail("fuzz_image: decoded image does not hold together: %s\n",
                 std::to_string(image.width) + " x " + std::to_string(image.height) + " at " +
                     std::to_string(image.bitDepth) + " bits");
    } catch (const ImageError& e) {
        const std::string message = e.what();
        if (message.empty() || message.find('\n') != std::string::npos)
            Fail("fuzz_image: error message is not one line: \"%s\"\n", message);
    }
    // A few seconds at most whatever the input holds (sanitizers included): metadata must cost
    // little more than its bytes.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 5.0 + size * 1e-5) Fail("fuzz_image: %s\n", std::to_string(seconds) + " s for one input");
}

uint32_t BigEndian(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The same bytes with the CRC of every whole chunk recomputed; false when nothing changed.
bool WithRightCrcs(const unsigned char* data, size_t size, std::vector<unsigned char>& out) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
    out.assign(data, data + size);
    bool changed = false;
    size_t at = 8;
    while (size - at >= 12) {
        const uint32_t length = BigEndian(&out[at]);
        if (length > size - at - 12) break;
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0, &out[at + 4], static_cast<uInt>(length) + 4));
        unsigned char* stored = &out[at + 8 + length];
        const unsigned char want[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                       static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
        if (std::memcmp(stored, want, 4) != 0) {
            std::memcpy(stored, want, 4);
            changed = true;
        }
        at += size_t{length} + 12;
    }
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One thread: the library's pool would only make each input's time harder to bound.
    OIIO::attribute("threads", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name = "fuzz.tga";
    Read(data, size, name);
    std::vector<unsigned char> fixed;
    if (WithRightCrcs(data, size, fixed)) Read(fixed.data(), fixed.size(), name);
    return 0;
}
