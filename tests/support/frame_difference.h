// Where two frames first differ, for test messages: every test that compares whole frames says
// which pixel and by how much, not only that they differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "owned_image.h"

namespace tressa {

// Rows of interleaved 8- or 16-bit channels; `channels` names them in memory order, one letter each.
struct FrameView {
    const void* pixels = nullptr;
    int32_t width = 0, height = 0;
    std::ptrdiff_t rowBytes = 0;
    bool sixteenBit = false;
    const char* channels = "ARGB";
};

// The renderer's order: alpha, red, green, blue.
FrameView ViewOf(const OwnedImage& image);

// Empty when every pixel is equal (row padding is not compared); otherwise one line with the first
// differing pixel (x, y) and both pixels' channel values, how many pixels differ and the largest
// difference of one channel.
std::string FrameDifference(const FrameView& got, const FrameView& want);
std::string FrameDifference(const OwnedImage& got, const OwnedImage& want);

}  // namespace tressa
