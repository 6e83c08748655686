// Any bytes as a PNG file: the reader must give a decoded image whose size matches its pixels, or
// its one clean error, and take no more memory than its own pixel cap allows (the CI run adds an
// RSS limit above that cap).
#include <cstdio>
#include <cstdlib>

#include "png_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tressa::imageio;
    try {
        const PngImage image = ReadPngMemory(data, size, "fuzz.png");
        const int64_t pixels = int64_t{image.width} * image.height;
        const bool sizeKept = image.bitDepth == 16 ? image.pixels16.size() == static_cast<size_t>(pixels) &&
                                                         image.pixels8.empty()
                                                   : image.pixels8.size() == static_cast<size_t>(pixels) &&
                                                         image.pixels16.empty();
        if (image.width <= 0 || image.height <= 0 || pixels > kMaxPixels || !sizeKept ||
            (image.bitDepth != 8 && image.bitDepth != 16)) {
            std::fprintf(stderr, "fuzz_png: decoded %d x %d at %d bits does not hold together\n", image.width,
                         image.height, image.bitDepth);
            std::abort();
        }
    } catch (const PngError& e) {
        const std::string message = e.what();
        if (message.empty() || message.find('\n') != std::string::npos) {
            std::fprintf(stderr, "fuzz_png: error message is not one line: \"%s\"\n", message.c_str());
            std::abort();
        }
    }
    return 0;
}
