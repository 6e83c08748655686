// What the screens of the single formats share: failing with the file's name, reading numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_screening.h"

namespace tressa::imageio::screening {

[[noreturn]] inline void Fail(const std::string& name, const std::string& what) {
    throw ImageError(name + ": " + what);
}

inline uint32_t Big32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// An unsigned number of `bytes` at `at`, in either byte order; the caller has checked the size.
inline uint64_t ReadNumber(const unsigned char* data, size_t at, size_t bytes, bool big) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t{data[at + (big ? bytes - 1 - i : i)]} << (8 * i);
    return v;
}

inline void NeedHeader(size_t size, size_t bytes, const std::string& name, const char* title) {
    if (size < bytes) Fail(name, std::string("truncated ") + title + ": the header ends early");
}

// A header's size against the limits; a size of zero is left to the decoder, which says what is
// wrong.
inline void CheckHeaderSize(int64_t width, int64_t height, const std::string& name, int64_t maxPixels,
                            int32_t maxSide) {
    if (width > 0 && height > 0) CheckImageSize(width, height, name, maxPixels, maxSide);
}

}  // namespace tressa::imageio::screening
