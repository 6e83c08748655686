// The OpenImageIO codec module (oiio_codec.cpp), loaded on first use: the formats other than PNG.
#pragma once

#include <cstddef>
#include <string>

#include "file_image.h"
#include "format_table.h"
#include "image_writer.h"

namespace tressa::imageio {

struct CodecFunctions {
    // Each returns false with `error` set to the one-line message. threads: the most the library
    // may decode with (0: its own choice).
    bool (*read)(const unsigned char* data, size_t size, const std::string* name, FileImage* image, int threads,
                 std::string* error);
    bool (*write)(const std::string* path, int format, const OutputPixels* pixels, const ColorInfo* color,
                  std::string* error);
};

// The module's functions, loaded once; throws ImageError when it cannot be found or loaded.
const CodecFunctions& Codec();

}  // namespace tressa::imageio
