/*
 * Checks how a picture becomes a map of floats and how slopes are read from that map. Single
 * pixels go through ChannelOf, which extracts a 1 x 1 map and turns its float back into channel
 * units, so that expected values can be written as whole numbers. Larger layers then show what
 * extraction does to its source, to row padding and to maps of another size. Maps are 8-bit images
 * whose four-byte pixels each hold one float. Extraction clears the source's alpha, so a test that
 * needs the source again copies or rebuilds it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "case_name.h"
#include "fixtures.h"
#include "hairfall_map.h"

namespace tressa {
namespace {

template <typename Pixel>
int32_t ChannelOf(Pixel p, int32_t property) {
    // Eight bytes per pixel means four 16-bit channels.
    OwnedImage source(1, 1, sizeof(Pixel) == 8);
    *source.Row<Pixel>(0) = p;
    OwnedImage map(1, 1, false);
    ExtractHairfallMap<Pixel>(source.World(), map.World(), property, 1.0);
    // Dividing by the map scale undoes the extraction's scaling, and adding 0.5 before the cut
    // recovers the whole number despite float error. This holds for values from zero up, hence the
    // positive strength above.
    return static_cast<int32_t>(*map.Row<float>(0) / DepthTraits<Pixel>::kMapScale + 0.5f);
}

struct ChannelCase {
    const char* name;
    uint8_t a, r, g, b;
    int32_t property;
    int32_t expected;
};
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class Channel8Test : public ::testing::TestWithParam<ChannelCase> {};
TEST_P(Channel8Test, ChannelValue) {
    const ChannelCase& c = GetParam();
    EXPECT_EQ(ChannelOf(Pixel8{c.a, c.r, c.g, c.b}, c.property), c.expected);
}
// Hue is cut and not rounded before it is stored: 210 degrees is 210 * 255 / 360 = 148.75 and
// gives 148. For (255, 0, 1) the hue lies just below 360 degrees and gives 254, not 0. Greys have
// neither hue nor saturation, and the properties 0 and 9 yield zero even for white.
INSTANTIATE_TEST_SUITE_P(Extraction, Channel8Test,
                         ::testing::Values(ChannelCase{"WhiteRed", 255, 255, 255, 255, kMapRed, 255},
                                           ChannelCase{"WhiteAlpha", 255, 255, 255, 255, kMapAlpha, 255},
                                           ChannelCase{"WhiteLuminance", 255, 255, 255, 255, kMapLuminance, 255},
                                           ChannelCase{"WhiteLightness", 255, 255, 255, 255, kMapLightness, 255},
                                           ChannelCase{"WhiteSaturation", 255, 255, 255, 255, kMapSaturation, 0},
                                           ChannelCase{"WhiteHue", 255, 255, 255, 255, kMapHue, 0},
                                           ChannelCase{"Luminance", 255, 10, 20, 30, kMapLuminance, 18},
                                           ChannelCase{"Lightness", 255, 10, 20, 30, kMapLightness, 20},
                                           ChannelCase{"Saturation", 255, 10, 20, 30, kMapSaturation, 20},
                                           ChannelCase{"Hue210", 255, 10, 20, 30, kMapHue, 148},
                                           ChannelCase{"HueNearlyRed", 255, 255, 0, 1, kMapHue, 254},
                                           ChannelCase{"GreyHue", 255, 90, 90, 90, kMapHue, 0},
                                           ChannelCase{"GreySaturation", 255, 90, 90, 90, kMapSaturation, 0},
                                           ChannelCase{"Green", 17, 1, 2, 3, kMapGreen, 2},
                                           ChannelCase{"Blue", 17, 1, 2, 3, kMapBlue, 3},
                                           ChannelCase{"AlphaOfTranslucent", 17, 1, 2, 3, kMapAlpha, 17},
                                           ChannelCase{"PropertyZero", 255, 255, 255, 255, 0, 0},
                                           ChannelCase{"PropertyNine", 255, 255, 255, 255, 9, 0}),
                         test::NameOf());

TEST(PixelHueTest, PureColoursAtBothDepths) {
    struct Case {
        uint8_t r, g, b;
        float degrees;
        int32_t at8, at16;
    };
    // The last two columns are the degrees in parts of 255 and of 32768, cut to whole numbers: 60
    // degrees gives 42.5 and 5461.3, so 42 and 5461.
    const Case cases[] = {{255, 0, 0, 0, 0, 0},           {255, 255, 0, 60, 42, 5461},
                          {0, 255, 0, 120, 85, 10922},    {0, 255, 255, 180, 127, 16384},
                          {0, 0, 255, 240, 170, 21845},   {255, 0, 255, 300, 212, 27306}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(PixelHue(Pixel8{255, c.r, c.g, c.b}), c.degrees);
        EXPECT_EQ(ChannelOf(Pixel8{255, c.r, c.g, c.b}, kMapHue), c.at8);
        // The colours above use only 0 and 255, so mapping any nonzero value to full scale is
        // exact.
        const auto w = [](uint8_t v) { return static_cast<uint16_t>(v ? 32768 : 0); };
        EXPECT_EQ(ChannelOf(Pixel16{32768, w(c.r), w(c.g), w(c.b)}, kMapHue), c.at16) << c.degrees;
    }
    EXPECT_EQ(ChannelOf(Pixel16{32768, 32768, 0, 1}, kMapHue), 32767);
}

TEST(ExtractionTest, WhiteAt16BitsIsExactlyOne) {
    for (int32_t property : {kMapLuminance, kMapLightness, kMapRed, kMapAlpha}) {
        OwnedImage source(1, 1, true);
        *source.Row<Pixel16>(0) = Pixel16{32768, 32768, 32768, 32768};
        OwnedImage map(1, 1, false);
        ExtractHairfallMap<Pixel16>(source.World(), map.World(), property, 1.0);
        // Compared without tolerance: for luminance too, no rounding may leave white just below or
        // above one.
        EXPECT_EQ(*map.Row<float>(0), 1.0f) << property;
    }
}

TEST(ExtractionTest, AlphaClearedColourKeptNegativeStrengthNegates) {
    for (bool deep : {false, true}) {
        OwnedImage source = testing::TestLayer(9, 7, deep, 8);
        // Taken before the first extraction, which sets the source's alpha to zero; a second run
        // on the same image would find no alpha to read.
        OwnedImage copy = source;
        OwnedImage plus(9, 7, false, 4), minus(9, 7, false, 4);
        if (deep) {
            ExtractHairfallMap<Pixel16>(source.World(), plus.World(), kMapAlpha, 50.0);
            ExtractHairfallMap<Pixel16>(copy.World(), minus.World(), kMapAlpha, -50.0);
        } else {
            ExtractHairfallMap<Pixel8>(source.World(), plus.World(), kMapAlpha, 50.0);
            ExtractHairfallMap<Pixel8>(copy.World(), minus.World(), kMapAlpha, -50.0);
        }
        // Built anew because source has lost its alpha by now; TestLayer gives the same pixels for
        // the same arguments.
        const OwnedImage original = testing::TestLayer(9, 7, deep, 8);
        const double full = deep ? 32768.0 : 255.0;
        bool sawClear = false, sawOpaque = false, sawPartial = false;
        for (int32_t y = 0; y < 7; ++y) {
            for (int32_t x = 0; x < 9; ++x) {
                const float value = plus.Row<float>(y)[x];
                // Holds for empty pixels too, as 0.0f and -0.0f compare equal.
                EXPECT_EQ(value, -minus.Row<float>(y)[x]);
                int32_t alpha = 0;
                if (deep) {
                    const Pixel16 p = source.Row<Pixel16>(y)[x], o = original.Row<Pixel16>(y)[x];
                    EXPECT_EQ(p.alpha, 0);
                    EXPECT_EQ(p.red, o.red);
                    alpha = o.alpha;
                } else {
                    const Pixel8 p = source.Row<Pixel8>(y)[x], o = original.Row<Pixel8>(y)[x];
                    EXPECT_EQ(p.alpha, 0);
                    EXPECT_EQ(p.blue, o.blue);
                    alpha = o.alpha;
                }
                // The map holds the alpha as a fraction of full scale: 0 and 1 exactly at the ends,
                // within two float steps between (the strength is not folded in).
                if (alpha == 0) {
                    sawClear = true;
                    EXPECT_EQ(value, 0.0f) << x << ", " << y;
                } else if (alpha == full) {
                    sawOpaque = true;
                    EXPECT_EQ(value, 1.0f) << x << ", " << y;
                } else {
                    sawPartial = true;
                    // Just below one, neighbouring floats are about 6e-8 apart, so two steps come
                    // to 1.2e-7.
                    EXPECT_NEAR(value, alpha / full, 1.2e-7) << x << ", " << y;
                }
            }
            // Row padding of the map and of the source is never written.
            EXPECT_EQ(plus.Row<unsigned char>(y)[9 * 4], 0);
            // Column 9 is the first byte past the pixels, at 72 or 36 depending on the depth, and
            // must keep the layer's fill of 0xEE.
            EXPECT_EQ(source.Row<unsigned char>(y)[9 * (deep ? 8 : 4)], 0xEE);
        }
        // Guards the branches above: a layer without one of the three kinds would leave its check
        // unrun.
        EXPECT_TRUE(sawClear && sawOpaque && sawPartial) << "the layer must hold every kind of alpha";
    }
}

TEST(ExtractionTest, StaysInsideAMapSmallerOrLargerThanTheSource) {
    OwnedImage source = testing::TestLayer(6, 5, false);
    OwnedImage small(3, 2, false, 4, 0x77);
    ExtractHairfallMap<Pixel8>(source.World(), small.World(), kMapRed, 1.0);
    EXPECT_EQ(small.Row<unsigned char>(0)[12], 0x77);  // padding untouched
    EXPECT_EQ(small.Bytes().back(), 0x77);
    OwnedImage large(8, 7, false, 0, 0x77);
    ExtractHairfallMap<Pixel8>(source.World(), large.World(), kMapRed, 1.0);
    // Column 7 and row 6 lie beyond the 6 x 5 source. The map was filled with 0x77, so extraction
    // must write zeros there and not merely skip them.
    EXPECT_EQ(large.Row<float>(6)[7], 0.0f);
    EXPECT_EQ(large.Row<float>(0)[6], 0.0f);
}

TEST(SlopeTest, ForwardDifferenceScaledAndZeroAtTheLastColumnAndRow) {
    OwnedImage map(5, 4, false, 8);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) map.Row<float>(y)[x] = 0.1f * x + (y == 3 ? 5.0f : 0.0f);
    // The slope is the value here minus the next one, 0.1 - 0.2 along x, hence the minus sign.
    // Rows 1 and 2 are equal, so the slope along y is exactly zero.
    const MapSlope full = MapSlopeAt(map.World(), 1, 1, 1.0, 1.0);
    EXPECT_NEAR(full.slopeX, -0.1, 1e-6);
    EXPECT_EQ(full.slopeY, 0.0);
    EXPECT_EQ(full.slopeX, -0.100000001490116119384765625);  // the step between floats 0.1f and 0.2f, widened
    const MapSlope half = MapSlopeAt(map.World(), 1, 1, 0.5, 0.5);
    EXPECT_NEAR(half.slopeX, -0.05, 1e-6);
    EXPECT_EQ(MapSlopeAt(map.World(), 4, 0, 1, 1).slopeX, 0.0);
    // Row 3 still has a neighbour to the right, yet the last row gives zero along x as well. One
    // row up, the step of 5 into row 3 does count.
    EXPECT_EQ(MapSlopeAt(map.World(), 0, 3, 1, 1).slopeX, 0.0);
    EXPECT_NE(MapSlopeAt(map.World(), 0, 2, 1, 1).slopeY, 0.0);
    OwnedImage line(1, 4, false);
    line.Row<float>(0)[0] = 1.0f;
    // A single column is also the last one, so the slope along y is zero although the first two
    // rows hold 1 and 0.
    EXPECT_EQ(MapSlopeAt(line.World(), 0, 0, 1, 1).slopeY, 0.0);
}

}  // namespace
}  // namespace tressa
