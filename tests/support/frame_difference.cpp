/*
 * Compares two frames channel by channel and words the outcome as one line for a test message.
 * Owned images are wrapped as views first, so both overloads end in the same loop, which reads
 * samples through one helper that handles either depth. Shapes are compared before a sample is
 * read, because the loop takes its bounds and channel count from the first frame alone.
 */
#include "frame_difference.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tressa {
namespace {

int Channel(const FrameView& v, int32_t x, int32_t y, int c, int count) {
    const auto* row = static_cast<const unsigned char*>(v.pixels) + v.rowBytes * y;
    // Counts samples, not bytes: x = 2, four channels and c = 1 give 9, which is byte 9 of an
    // 8-bit row but bytes 18 and 19 of a 16-bit one.
    const std::size_t i = static_cast<std::size_t>(x) * count + c;
    if (!v.sixteenBit) return row[i];
    uint16_t value;
    std::memcpy(&value, row + 2 * i, sizeof value);
    return value;
}

std::string Values(const FrameView& v, int32_t x, int32_t y, int count) {
    std::ostringstream text;
    for (int c = 0; c < count; ++c) text << (c ? ", " : "(") << Channel(v, x, y, c, count);
    text << ")";
    return text.str();
}

std::string Shape(const FrameView& v) {
    std::ostringstream text;
    text << v.width << "x" << v.height << (v.sixteenBit ? " 16-bit " : " 8-bit ") << v.channels;
    return text.str();
}

}  // namespace

FrameView ViewOf(const OwnedImage& image) {
    return {image.World().pixels, image.Width(), image.Height(), image.RowBytes(), image.SixteenBit(), "ARGB"};
}

std::string FrameDifference(const FrameView& got, const FrameView& want) {
    const int count = static_cast<int>(std::strlen(got.channels));
    if (got.width != want.width || got.height != want.height || got.sixteenBit != want.sixteenBit ||
        std::strcmp(got.channels, want.channels) != 0)
        return "frames differ in shape: " + Shape(got) + " vs " + Shape(want);
    int64_t differing = 0;
    int32_t firstX = 0, firstY = 0, worstX = 0, worstY = 0;
    int worst = 0, worstChannel = 0;
    for (int32_t y = 0; y < got.height; ++y) {
        for (int32_t x = 0; x < got.width; ++x) {
            bool differs = false;
            for (int c = 0; c < count; ++c) {
                const int d = std::abs(Channel(got, x, y, c, count) - Channel(want, x, y, c, count));
                if (d == 0) continue;
                differs = true;
                // Strictly greater, so among equal differences the earliest in row order is
                // reported.
                if (d > worst) worst = d, worstChannel = c, worstX = x, worstY = y;
            }
            // Counts a pixel once, however many of its channels differ; the old count of 0 marks
            // the first.
            if (differs && differing++ == 0) firstX = x, firstY = y;
        }
    }
    if (differing == 0) return {};
    std::ostringstream text;
    text << "first differing pixel (" << firstX << ", " << firstY << ") " << got.channels << " got "
         << Values(got, firstX, firstY, count) << " want " << Values(want, firstX, firstY, count) << "; "
         << differing << " of " << int64_t{got.width} * got.height << " pixels differ; largest difference " << worst
         << " (" << got.channels[worstChannel] << " at (" << worstX << ", " << worstY << "))";
    return text.str();
}

std::string FrameDifference(const OwnedImage& got, const OwnedImage& want) {
    return FrameDifference(ViewOf(got), ViewOf(want));
}

}  // namespace tressa
