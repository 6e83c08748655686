// TGA: the header's size checked against the limits.
#include "file_screening.h"

#include "screening/screen_bytes.h"

namespace tressa::imageio {

void ScreenTarga(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide) {
    // Must come first: the reads below reach byte 15. Both sizes are little-endian, so bytes 80 07
    // (hex) give 1920.
    screening::NeedHeader(size, 18, name, "TGA");
    const auto width = static_cast<int64_t>(screening::ReadNumber(data, 12, 2, false));
    const auto height = static_cast<int64_t>(screening::ReadNumber(data, 14, 2, false));
    screening::CheckHeaderSize(width, height, name, maxPixels, maxSide);
}

}  // namespace tressa::imageio
