#include "box_reduce.h"

#include <gtest/gtest.h>

#include <vector>

#include "frame_difference.h"

namespace tressa {
namespace {

OwnedImage Image8(int32_t width, int32_t height, const std::vector<Pixel8>& pixels, int32_t padding = 0) {
    OwnedImage image(width, height, false, padding, 0xEE);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) image.Row<Pixel8>(y)[x] = pixels[static_cast<size_t>(y * width + x)];
    }
    return image;
}

TEST(BoxReduce, WeightsColourByAlphaAndRoundsMeans) {
    // Blocks of 2 x 2; the right block has only one column.
    const OwnedImage in = Image8(3, 2, {{255, 200, 0, 0}, {0, 255, 255, 255}, {0, 9, 9, 9},
                                        {128, 0, 100, 0}, {1, 0, 0, 255}, {0, 1, 2, 3}});
    const OwnedImage out = BoxReduce(in, 2, 2);
    ASSERT_EQ(out.Width(), 2);
    ASSERT_EQ(out.Height(), 1);
    const Pixel8* p = out.Row<Pixel8>(0);
    // Alphas 255 + 0 + 128 + 1 = 384: mean 96; red 200 x 255 / 384 = 132.8 -> 133; green
    // 100 x 128 / 384 = 33.3 -> 33; blue 255 x 1 / 384 = 0.66 -> 1.
    EXPECT_EQ(p[0].alpha, 96);
    EXPECT_EQ(p[0].red, 133);
    EXPECT_EQ(p[0].green, 33);
    EXPECT_EQ(p[0].blue, 1);
    // No alpha at all: every colour is 0.
    EXPECT_EQ(p[1].alpha, 0);
    EXPECT_EQ(p[1].red, 0);
    EXPECT_EQ(p[1].blue, 0);
}

TEST(BoxReduce, MeanHalfRoundsUp) {
    const OwnedImage out = BoxReduce(Image8(2, 1, {{1, 10, 10, 10}, {2, 10, 10, 10}}), 2, 1);
    EXPECT_EQ(out.Row<Pixel8>(0)[0].alpha, 2);  // 1.5
    EXPECT_EQ(out.Row<Pixel8>(0)[0].red, 10);
}

TEST(BoxReduce, KeepsFullScaleSixteenBitBlocks) {
    OwnedImage in(8, 8, true);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) in.Row<Pixel16>(y)[x] = Pixel16{32768, 32768, 0, 12345};
    }
    const OwnedImage out = BoxReduce(in, 8, 8);
    ASSERT_EQ(out.Width(), 1);
    ASSERT_EQ(out.Height(), 1);
    ASSERT_TRUE(out.SixteenBit());
    EXPECT_EQ(out.Row<Pixel16>(0)[0].alpha, 32768);
    EXPECT_EQ(out.Row<Pixel16>(0)[0].red, 32768);
    EXPECT_EQ(out.Row<Pixel16>(0)[0].blue, 12345);
}

// A padded source (the page's and the tests' images may be) reduces as its pixels do: the padding
// never enters a block.
TEST(BoxReduce, RowPaddingOfTheSourceIsNotRead) {
    const std::vector<Pixel8> pixels = {{255, 1, 2, 3}, {40, 50, 60, 70}, {9, 8, 7, 6},
                                        {0, 0, 0, 0},   {200, 90, 0, 30}, {255, 255, 255, 255}};
    const OwnedImage packed = BoxReduce(Image8(3, 2, pixels), 2, 2);
    const OwnedImage padded = BoxReduce(Image8(3, 2, pixels, 12), 2, 2);
    EXPECT_EQ(FrameDifference(padded, packed), "");
    EXPECT_EQ(padded.RowBytes(), 2 * 4);
}

}  // namespace
}  // namespace tressa
