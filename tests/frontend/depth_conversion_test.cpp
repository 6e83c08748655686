/*
 * Pins down the scales that samples pass through between image files and the renderer: 255 at 8
 * bits, 65535 for 16-bit files, 32768 for 16-bit renders and 1.0 for float. Single-value
 * conversions are run over their whole range where a round trip must be exact, and at chosen edges
 * elsewhere. For whole images, ToRenderDepth brings a file's pixels in and divides associated
 * colour by its alpha, while ToFile16 and ToFileFloat take pixels out, the latter multiplying
 * colour by alpha. The last test joins ToFileFloat to FloatToRender, so the two must stay exact
 * inverses for opaque pixels.
 */
#include "depth_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>

#include "case_name.h"

namespace tressa {
namespace {

// An 8-bit file rendered at 16 bits and written as 16 bits reads back at 8 bits as it was: no
// byte is moved by the trip through the render's scale.
TEST(DepthConversion, EveryEightBitValueSurvivesTheSixteenBitTrip) {
    // The counter is wider than the sample: a uint8_t would wrap from 255 to 0 and the loop would
    // not end.
    for (uint32_t v = 0; v <= 255; ++v) {
        const uint16_t render = File8ToRender16(static_cast<uint8_t>(v));
        EXPECT_EQ(File16ToRender8(Render16ToFile16(render)), v) << "value " << v;
    }
}

// Likewise every 16-bit render value survives the file and back.
TEST(DepthConversion, EveryRenderValueSurvivesTheFile) {
    // Full scale, 32768, is included. The trip can be exact for every value only in this
    // direction, as 65536 file values cannot each have their own among 32769 render values.
    for (uint32_t c = 0; c <= 32768; ++c) {
        EXPECT_EQ(File16ToRender16(Render16ToFile16(static_cast<uint16_t>(c))), c) << "value " << c;
    }
}

// The render field can hold more than the full scale of 32768, which is what the clamping cases
// need.
struct ScaleCase {
    const char* name;
    uint16_t render;
    uint16_t file;
};
// GoogleTest finds PrintTo through the argument's namespace and prints the name in place of the
// struct's bytes, so the overload has to stay in the namespace of its type.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
class RenderToFile : public testing::TestWithParam<ScaleCase> {};

TEST_P(RenderToFile, FullScaleMapsToFullScaleAndBeyondIsClamped) {
    EXPECT_EQ(Render16ToFile16(GetParam().render), GetParam().file);
}
// Without the clamp 32769 would scale to about 65537, which wraps to 1 in 16 bits: a pixel just
// over white would turn almost black.
INSTANTIATE_TEST_SUITE_P(Edges, RenderToFile,
                         testing::Values(ScaleCase{"Zero", 0, 0}, ScaleCase{"FullScale", 32768, 65535}, ScaleCase{"JustBeyond", 32769, 65535},
                                         ScaleCase{"Largest", 65535, 65535}),
                         test::NameOf());

TEST(DepthConversion, FileImageTakesTheRenderDepthAskedFor) {
    imageio::FileImage file;
    file.width = 2;
    file.height = 1;
    // The depth says which of the pixel vectors holds the samples, so it has to agree with the one
    // filled below.
    file.bitDepth = 8;
    file.pixels8 = {{255, 0, 128, 254}, {0, 1, 2, 3}};
    const OwnedImage eight = ToRenderDepth(file, false);
    ASSERT_FALSE(eight.SixteenBit());
    EXPECT_EQ(eight.Row<Pixel8>(0)[0].blue, 254) << "8 bits at 8 bits are taken as stored";
    const OwnedImage sixteen = ToRenderDepth(file, true);
    ASSERT_TRUE(sixteen.SixteenBit());
    // Full scale must land on exactly 32768; a plain shift of 255 by 7 bits would give 32640.
    EXPECT_EQ(sixteen.Row<Pixel16>(0)[0].alpha, 32768);
    EXPECT_EQ(sixteen.Row<Pixel16>(0)[0].red, 0);
    // Nearest to 254 x 32768 / 255 = 32639.5 - 0.002: the file's value, not the colour parameter's.
    EXPECT_EQ(sixteen.Row<Pixel16>(0)[0].blue, 32639);
}

TEST(DepthConversion, InPlaceAndCopiedFileSamplesAgree) {
    OwnedImage render(3, 2, true);
    uint16_t v = 0;
    for (int32_t y = 0; y < 2; ++y) {
        // Alpha climbs by 5000 a pixel, from 0 to 25000 over the six pixels, so a sample taken
        // from the wrong pixel shows up. The colours sit at the bottom, the middle and the top of
        // the scale.
        for (int32_t x = 0; x < 3; ++x, v = static_cast<uint16_t>(v + 5000)) render.Row<Pixel16>(y)[x] = {v, 1, 16384, 32768};
    }
    // The copy has to be taken first: the in-place call overwrites the render samples it is made
    // from.
    const std::vector<imageio::FilePixel16> copied = ToFile16(render);
    ToFile16InPlace(render);
    // The same storage is now read as file pixels. The pointer starts at row 0 and the loop runs
    // on into row 1, which works only while the image has no row padding.
    const imageio::FilePixel16* inPlace = render.Row<imageio::FilePixel16>(0);
    for (size_t i = 0; i < copied.size(); ++i) {
        EXPECT_EQ(inPlace[i].alpha, copied[i].alpha) << i;
        EXPECT_EQ(inPlace[i].green, copied[i].green) << i;
        EXPECT_EQ(inPlace[i].blue, copied[i].blue) << i;
    }
}

}  // namespace
}  // namespace tressa

namespace tressa {
namespace {

// The full scale is 255 or 32768, and clipped is the flag expected back along with the value.
struct FloatCase {
    const char* name;
    double f;
    uint32_t fullScale;
    uint16_t expected;
    bool clipped;
};
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatToRenderScale : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatToRenderScale, RoundsHalfUpClampsAndSaysWhenItClips) {
    const FloatCase& c = GetParam();
    bool clipped = false;
    EXPECT_EQ(FloatToRender(c.f, c.fullScale, &clipped), c.expected) << c.f;
    EXPECT_EQ(clipped, c.clipped) << c.f;
}

// Half8 is 0.5 x 255 = 127.5, which goes up to 128. JustAboveOne8 would round to 255 anyway yet
// must report clipping, so the flag depends on the input being outside 0 to 1 and not on the
// rounded result. NaN gives 0 without counting as clipped, unlike the infinities.
INSTANTIATE_TEST_SUITE_P(
    Samples, FloatToRenderScale,
    testing::Values(FloatCase{"Zero8", 0.0, 255, 0, false}, FloatCase{"One8", 1.0, 255, 255, false}, FloatCase{"Half8", 0.5, 255, 128, false},
                    FloatCase{"Half16", 0.5, 32768, 16384, false}, FloatCase{"One16", 1.0, 32768, 32768, false},
                    FloatCase{"OneStep8", 1.0 / 255, 255, 1, false}, FloatCase{"BelowHalfAStep8", 0.4999 / 255, 255, 0, false},
                    FloatCase{"HalfAStepRoundsUp16", 1.5 / 32768, 32768, 2, false},  // a half rounds up
                    FloatCase{"JustAboveOne8", 1.0000001, 255, 255, true}, FloatCase{"Seven16", 7.0, 32768, 32768, true},
                    FloatCase{"Negative8", -0.25, 255, 0, true}, FloatCase{"NaN8", std::nan(""), 255, 0, false},
                    FloatCase{"Infinity8", HUGE_VAL, 255, 255, true}, FloatCase{"MinusInfinity16", -HUGE_VAL, 32768, 0, true}),
    test::NameOf());

// With associated set, the input colour is already multiplied by its alpha and has to be divided
// by it; otherwise it is taken as it stands.
struct AssociatedCase {
    const char* what;
    bool associated;
    imageio::FloatPixel in;
    Pixel8 expected;
    bool clipped;
};
void PrintTo(const AssociatedCase& c, std::ostream* os) { *os << c.what; }

class FloatFile : public testing::TestWithParam<AssociatedCase> {};

// Runs one float pixel through ToRenderDepth at 8 bits, so both the division by alpha and the
// clipping report are seen through the image path.
TEST_P(FloatFile, ColourMadeStraightBeforeTheScale) {
    const AssociatedCase& c = GetParam();
    imageio::FileImage file;
    file.width = file.height = 1;
    file.bitDepth = 32;
    file.associatedAlpha = c.associated;
    file.pixelsFloat = {c.in};
    bool clipped = false;
    const OwnedImage image = ToRenderDepth(file, false, &clipped);
    const Pixel8& p = image.Row<Pixel8>(0)[0];
    EXPECT_EQ(p.alpha, c.expected.alpha) << c.what;
    EXPECT_EQ(p.red, c.expected.red) << c.what;
    EXPECT_EQ(p.green, c.expected.green) << c.what;
    EXPECT_EQ(p.blue, c.expected.blue) << c.what;
    EXPECT_EQ(clipped, c.clipped) << c.what;
}

// In the first case red is 0.25 / 0.5 = 0.5, so 127.5 and then 128; taken straight it is 0.25 x
// 255 = 63.75, so 64. Alpha 0 must give colour 0 without a division and without a clipping report.
// Red 0.5 over alpha 0.25 is 2.0, which clips to 255 and sets the flag.
INSTANTIATE_TEST_SUITE_P(
    Pixels, FloatFile,
    testing::Values(AssociatedCase{"half alpha, quarter colour", true, {0.5f, 0.25f, 0.5f, 0.0f}, {128, 128, 255, 0}, false},
                    AssociatedCase{"the same taken straight", false, {0.5f, 0.25f, 0.5f, 0.0f}, {128, 64, 128, 0}, false},
                    AssociatedCase{"no alpha, no colour", true, {0.0f, 0.3f, 0.0f, 1.0f}, {0, 0, 0, 0}, false},
                    AssociatedCase{"colour above its alpha clips", true, {0.25f, 0.5f, 0.25f, 0.125f}, {64, 255, 255, 128}, true},
                    AssociatedCase{"NaN colour is 0", true, {1.0f, std::nanf(""), 1.0f, 0.0f}, {255, 0, 255, 0}, false},
                    AssociatedCase{"opaque is as stored", true, {1.0f, 0.2f, 0.4f, 0.6f}, {255, 51, 102, 153}, false}),
    test::NameOf());

// The first pixel is opaque, so its colour is only scaled: 51 / 255 = 0.2. In the 16-bit pixel
// alpha is 16384 / 32768 = 0.5, and green is 8192 / 32768 x 0.5 = 0.125.
TEST(FloatOutput, ChannelsOverFullScaleWithColourAssociated) {
    OwnedImage eight(2, 1, false);
    eight.Row<Pixel8>(0)[0] = {255, 255, 0, 51};
    eight.Row<Pixel8>(0)[1] = {51, 255, 255, 0};
    const std::vector<imageio::FloatPixel> f = ToFileFloat(eight);
    EXPECT_FLOAT_EQ(f[0].alpha, 1.0f);
    EXPECT_FLOAT_EQ(f[0].blue, 0.2f);
    EXPECT_FLOAT_EQ(f[1].alpha, 0.2f);
    EXPECT_FLOAT_EQ(f[1].red, 0.2f) << "full red at a fifth of alpha";
    OwnedImage sixteen(1, 1, true);
    sixteen.Row<Pixel16>(0)[0] = {16384, 32768, 8192, 0};
    const std::vector<imageio::FloatPixel> g = ToFileFloat(sixteen);
    EXPECT_FLOAT_EQ(g[0].alpha, 0.5f);
    EXPECT_FLOAT_EQ(g[0].red, 0.5f);
    EXPECT_FLOAT_EQ(g[0].green, 0.125f);
}

// A file's straight samples, at each depth, as float samples: over the render depth's full scale
// (16-bit samples at the renderer's 32768 first, as the tool writes them), colour associated with alpha.
struct FileFloatCase {
    // Used unchanged as the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* what;
    imageio::FileImage file;
    imageio::FloatPixel expected;
};

// One 16-bit pixel type serves both depths. At 8 bits each channel is cut to its low byte, so
// callers must pass 0 to 255 there.
imageio::FileImage OnePixel(int32_t bits, imageio::FilePixel16 p) {
    imageio::FileImage file;
    file.width = file.height = 1;
    file.bitDepth = bits;
    if (bits == 8) file.pixels8 = {{uint8_t(p.alpha), uint8_t(p.red), uint8_t(p.green), uint8_t(p.blue)}};
    else file.pixels16 = {p};
    return file;
}

imageio::FileImage OneFloatPixel(imageio::FloatPixel p) {
    imageio::FileImage file;
    file.width = file.height = 1;
    file.bitDepth = 32;
    file.pixelsFloat = {p};
    return file;
}

class FileFloat : public testing::TestWithParam<FileFloatCase> {};

TEST_P(FileFloat, OverFullScaleWithColourAssociated) {
    const FileFloatCase& c = GetParam();
    const std::vector<imageio::FloatPixel> f = ToFileFloat(c.file);
    // Stops the test before f[0] is read from an empty result.
    ASSERT_EQ(f.size(), 1u);
    EXPECT_FLOAT_EQ(f[0].alpha, c.expected.alpha) << c.what;
    EXPECT_FLOAT_EQ(f[0].red, c.expected.red) << c.what;
    EXPECT_FLOAT_EQ(f[0].green, c.expected.green) << c.what;
    EXPECT_FLOAT_EQ(f[0].blue, c.expected.blue) << c.what;
}

// In "sixteen", 13107 is a fifth of 65535 and becomes 6553.6 on the render's scale, rounded to
// 6554; the expected sample is therefore 6554 / 32768 and not 0.2. In "sixteen_of_a_render", 2
// becomes 1 in the same way. In "float", green is 0.5 x 0.5 = 0.25, and blue 2.0 x 0.5 = 1.0 shows
// that values above 1 are not cut before the multiplication.
INSTANTIATE_TEST_SUITE_P(
    Depths, FileFloat,
    testing::Values(FileFloatCase{"eight", OnePixel(8, {51, 255, 0, 255}), {0.2f, 0.2f, 0.0f, 0.2f}},
                    FileFloatCase{"sixteen", OnePixel(16, {65535, 13107, 65535, 0}), {1.0f, 6554.0f / 32768, 1.0f, 0.0f}},
                    FileFloatCase{"sixteen_of_a_render", OnePixel(16, {65535, 2, 0, 0}), {1.0f, 1.0f / 32768, 0.0f, 0.0f}},
                    FileFloatCase{"float", OneFloatPixel({0.5f, 1.0f, 0.5f, 2.0f}), {0.5f, 0.5f, 0.25f, 1.0f}},
                    FileFloatCase{"transparent", OnePixel(16, {0, 65535, 65535, 65535}), {0.0f, 0.0f, 0.0f, 0.0f}}),
    [](const testing::TestParamInfo<FileFloatCase>& i) { return std::string(i.param.what); });

// Every render value comes back from its float sample, at both depths.
TEST(FloatOutput, OpaqueValuesComeBackExactly) {
    for (const bool sixteen : {false, true}) {
        const uint32_t full = sixteen ? 32768 : 255;
        for (uint32_t v = 0; v <= full; ++v) {
            OwnedImage image(1, 1, sixteen);
            // Alpha is at full scale, so associating the colour multiplies it by 1 and red can be
            // compared directly.
            if (sixteen) image.Row<Pixel16>(0)[0] = {32768, static_cast<uint16_t>(v), 0, 0};
            else image.Row<Pixel8>(0)[0] = {255, static_cast<uint8_t>(v), 0, 0};
            bool clipped = false;
            // An assertion and not an expectation: the first wrong value ends the test instead of
            // filling the log with up to 32769 failures.
            ASSERT_EQ(FloatToRender(ToFileFloat(image)[0].red, full, &clipped), v);
        }
    }
}

}  // namespace
}  // namespace tressa
