// The frame edge: frei0r's RGBA8888 bytes and the renderer's ARGB Pixel8, exactly both ways.
#include "frame_render.h"

#include <gtest/gtest.h>

#include <vector>

#include "case_name.h"
#include "memory_render.h"

namespace tressa::frei0r {
namespace {

struct EdgeCase {
    const char* name;
    int32_t width, height, paddingBytes;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class FrameEdge : public ::testing::TestWithParam<EdgeCase> {};

// Every byte value appears in every channel position somewhere in a 64 x 4 frame.
uint8_t Byte(int32_t i, int channel) { return static_cast<uint8_t>(i * (2 * channel + 1) + 61 * channel); }

TEST_P(FrameEdge, ChannelsLandInPlaceAndComeBackUnchanged) {
    const EdgeCase& c = GetParam();
    // The casts to size_t come first, so the product of width, height and four is not formed in
    // 32-bit arithmetic.
    std::vector<unsigned char> rgba(static_cast<size_t>(c.width) * c.height * 4);
    // The multipliers 1, 3, 5 and 7 are odd, so 256 consecutive pixels run through all 256 byte
    // values in each channel. Pixel 1, for example, gets 1, 64, 127 and 190.
    for (size_t i = 0; i < rgba.size() / 4; ++i)
        for (int ch = 0; ch < 4; ++ch) rgba[4 * i + ch] = Byte(static_cast<int32_t>(i), ch);

    OwnedImage image(c.width, c.height, false, c.paddingBytes, 0xEE);
    RgbaToArgb(rgba.data(), image.World());
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            const int32_t i = y * c.width + x;
            const Pixel8 p = image.Row<Pixel8>(y)[x];
            ASSERT_EQ(p.red, Byte(i, 0)) << x << "," << y;
            ASSERT_EQ(p.green, Byte(i, 1)) << x << "," << y;
            ASSERT_EQ(p.blue, Byte(i, 2)) << x << "," << y;
            ASSERT_EQ(p.alpha, Byte(i, 3)) << x << "," << y;
        }
        // The row padding is not touched.
        const unsigned char* pad = image.Row<unsigned char>(y) + c.width * 4;
        // 0xEE is the fill the image was built with. In the PaddedRows case 36 bytes of pixels are
        // followed by 12 that must still hold it.
        for (int32_t b = 0; b < c.paddingBytes; ++b) ASSERT_EQ(pad[b], 0xEE);
    }

    // Filled with 0x11 so that bytes left unwritten show up in the comparison. The buffer has no
    // room for row padding, so ArgbToRgba must drop it.
    std::vector<unsigned char> back(rgba.size(), 0x11);
    ArgbToRgba(image.World(), back.data());
    EXPECT_EQ(back, rgba);
}

const EdgeCase kEdgeCases[] = {
    {"OnePixel", 1, 1, 0},
    {"EveryByteValue", 64, 4, 0},
    {"OddSize", 7, 5, 0},
    {"PaddedRows", 9, 3, 12},
};

INSTANTIATE_TEST_SUITE_P(Sizes, FrameEdge, ::testing::ValuesIn(kEdgeCases),
                         test::NameOf());

}  // namespace
}  // namespace tressa::frei0r
