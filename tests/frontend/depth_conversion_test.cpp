#include "depth_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tressa {
namespace {

// An 8-bit file rendered at 16 bits and written as 16 bits reads back at 8 bits as it was: no
// byte is moved by the trip through the render's scale.
TEST(DepthConversion, EveryEightBitValueSurvivesTheSixteenBitTrip) {
    for (uint32_t v = 0; v <= 255; ++v) {
        const uint16_t render = Png8ToRender16(static_cast<uint8_t>(v));
        EXPECT_EQ(Png16ToRender8(Render16ToPng16(render)), v) << "value " << v;
    }
}

// Likewise every 16-bit render value survives the file and back.
TEST(DepthConversion, EveryRenderValueSurvivesTheFile) {
    for (uint32_t c = 0; c <= 32768; ++c) {
        EXPECT_EQ(Png16ToRender16(Render16ToPng16(static_cast<uint16_t>(c))), c) << "value " << c;
    }
}

struct ScaleCase {
    uint16_t render;
    uint16_t file;
};
class RenderToFile : public testing::TestWithParam<ScaleCase> {};

TEST_P(RenderToFile, FullScaleMapsToFullScaleAndBeyondIsClamped) {
    EXPECT_EQ(Render16ToPng16(GetParam().render), GetParam().file);
}
INSTANTIATE_TEST_SUITE_P(Edges, RenderToFile,
                         testing::Values(ScaleCase{0, 0}, ScaleCase{32768, 65535}, ScaleCase{32769, 65535},
                                         ScaleCase{65535, 65535}));

TEST(DepthConversion, FileImageTakesTheRenderDepthAskedFor) {
    imageio::FileImage file;
    file.width = 2;
    file.height = 1;
    file.bitDepth = 8;
    file.pixels8 = {{255, 0, 128, 254}, {0, 1, 2, 3}};
    const OwnedImage eight = ToRenderDepth(file, false);
    ASSERT_FALSE(eight.SixteenBit());
    EXPECT_EQ(eight.Row<Pixel8>(0)[0].blue, 254) << "8 bits at 8 bits are taken as stored";
    const OwnedImage sixteen = ToRenderDepth(file, true);
    ASSERT_TRUE(sixteen.SixteenBit());
    EXPECT_EQ(sixteen.Row<Pixel16>(0)[0].alpha, 32768);
    EXPECT_EQ(sixteen.Row<Pixel16>(0)[0].red, 0);
    // Nearest to 254 x 32768 / 255 = 32639.5 - 0.002: the file's value, not the colour parameter's.
    EXPECT_EQ(sixteen.Row<Pixel16>(0)[0].blue, 32639);
}

TEST(DepthConversion, InPlaceAndCopiedFileSamplesAgree) {
    OwnedImage render(3, 2, true);
    uint16_t v = 0;
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x, v = static_cast<uint16_t>(v + 5000)) render.Row<Pixel16>(y)[x] = {v, 1, 16384, 32768};
    }
    const std::vector<imageio::FilePixel16> copied = ToPng16(render);
    ToPng16InPlace(render);
    const imageio::FilePixel16* inPlace = render.Row<imageio::FilePixel16>(0);
    for (size_t i = 0; i < copied.size(); ++i) {
        EXPECT_EQ(inPlace[i].alpha, copied[i].alpha) << i;
        EXPECT_EQ(inPlace[i].green, copied[i].green) << i;
        EXPECT_EQ(inPlace[i].blue, copied[i].blue) << i;
    }
}

}  // namespace
}  // namespace tressa
