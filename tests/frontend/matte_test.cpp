/*
 * Follows a matte from the text that names it to the alpha it leaves in a layer. ParseMatteChoice
 * turns the text into a file, a channel and an inverse flag; MatteValue takes that channel from
 * one pixel at the render depth; ApplyMatte writes such values over a layer's alpha, from another
 * image or, given a null matte, from the layer itself. LayerCoverage is checked apart from these
 * and sorts a layer by its alphas into all opaque, all transparent or mixed. The tests use small
 * images whose expected bytes can be worked out by hand.
 */
#include "matte.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <vector>

#include "case_name.h"

namespace tressa {
namespace {

// An empty file in an accepted case means the layer itself is the matte. In refused cases file,
// channel and inverse are not looked at.
struct SpecCase {
    const char* name;
    const char* text;
    bool ok;
    const char* file;
    MatteChannel channel;
    bool inverse;
};
void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.name; }

class MatteSpecText : public ::testing::TestWithParam<SpecCase> {};

// Checks both outcomes of the parser, then feeds the printed form of an accepted choice back in,
// so Text() and ParseMatteChoice must be changed together.
TEST_P(MatteSpecText, ReadsSourceAndChannel) {
    const SpecCase& c = GetParam();
    std::string error;
    const std::optional<MatteChoice> choice = ParseMatteChoice(c.text, &error);
    ASSERT_EQ(choice.has_value(), c.ok) << c.text << ": " << error;
    // A refused text must come with a message, and one that fits on a single line. The return is
    // needed because choice is empty here and must not be dereferenced.
    if (!c.ok) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
        return;
    }
    EXPECT_EQ(choice->file, c.file);
    EXPECT_EQ(choice->channel, c.channel);
    EXPECT_EQ(choice->inverse, c.inverse);
    // The text it prints reads back as the same matte.
    const std::optional<MatteChoice> again = ParseMatteChoice(choice->Text(), &error);
    // Stops here if the printed text is refused, as the lines below dereference the result.
    ASSERT_TRUE(again.has_value()) << choice->Text();
    EXPECT_EQ(again->file, choice->file);
    EXPECT_EQ(again->channel, choice->channel);
    EXPECT_EQ(again->inverse, choice->inverse);
}

// Short name for the channel used most in the tables below.
constexpr MatteChannel kL = MatteChannel::kLuminance;
// "key.tif:inverse-green" splits into the file "key.tif" and the channel word "inverse-green",
// whose prefix sets the inverse flag and leaves green. The prefix counts once, so a second one
// makes an unknown channel. A text with a colon but nothing after it is refused, while a file name
// without a colon is accepted and means luminance.
INSTANTIATE_TEST_SUITE_P(
    Texts, MatteSpecText,
    ::testing::Values(SpecCase{"FileAndLuminance", "plate.png:luminance", true, "plate.png", kL, false},
                      SpecCase{"LayerInverseLuminance", ":inverse-luminance", true, "", kL, true},
                      SpecCase{"FileAlone", "matte.exr", true, "matte.exr", kL, false},  // a file alone: its luminance
                      SpecCase{"LayerAlpha", ":alpha", true, "", MatteChannel::kAlpha, false},
                      SpecCase{"LayerInverseAlpha", ":inverse-alpha", true, "", MatteChannel::kAlpha, true},
                      SpecCase{"FileRed", "key.tif:red", true, "key.tif", MatteChannel::kRed, false},
                      SpecCase{"FileInverseGreen", "key.tif:inverse-green", true, "key.tif", MatteChannel::kGreen, true},
                      SpecCase{"SequenceBlue", "m_%04d.png:blue", true, "m_%04d.png", MatteChannel::kBlue, false},
                      SpecCase{"LastColonSplits", "a:b.png:luminance", true, "a:b.png", kL, false},  // the last colon splits
                      SpecCase{"Empty", "", false, "", kL, false},
                      SpecCase{"ColonAlone", ":", false, "", kL, false},
                      SpecCase{"NoChannel", "plate.png:", false, "", kL, false},
                      SpecCase{"UnknownChannel", "plate.png:luma", false, "", kL, false},
                      SpecCase{"ChannelCaseMatters", "plate.png:Luminance", false, "", kL, false},
                      SpecCase{"InverseOfNothing", ":inverse-", false, "", kL, false},
                      SpecCase{"InverseTwice", ":inverse-inverse-red", false, "", kL, false},
                      SpecCase{"FileWithoutChannel", "a:b.png", false, "", kL, false}),  // "b.png" is no channel
    test::NameOf());

// Channels are given alpha first, the order of the pixel structs.
Pixel8 P8(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return {a, r, g, b}; }
Pixel16 P16(uint16_t a, uint16_t r, uint16_t g, uint16_t b) { return {a, r, g, b}; }

// The expected value is on the scale of the case's own depth: up to 255, or up to 32768 with
// sixteenBit set.
struct ValueCase {
    const char* name;
    bool sixteenBit;
    Pixel16 pixel;  // 8-bit cases use the low byte of each channel
    MatteChannel channel;
    bool inverse;
    uint32_t expected;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class MatteChannelValue : public ::testing::TestWithParam<ValueCase> {};

// The pixel type passed to MatteValue picks the depth, and with it the full scale that an inverse
// is taken from. That is why an 8-bit case is first narrowed to a Pixel8 and not passed as a
// Pixel16 with small numbers.
TEST_P(MatteChannelValue, AtTheRenderDepth) {
    const ValueCase& c = GetParam();
    const Pixel16& p = c.pixel;
    const uint32_t v = c.sixteenBit ? MatteValue(p, c.channel, c.inverse)
                                    : MatteValue(P8(static_cast<uint8_t>(p.alpha), static_cast<uint8_t>(p.red),
                                                    static_cast<uint8_t>(p.green), static_cast<uint8_t>(p.blue)),
                                                 c.channel, c.inverse);
    EXPECT_EQ(v, c.expected);
}

// Luminance8 is 0.2126 x 200 + 0.7152 x 100 + 0.0722 x 50 = 117.65; the 118.15 noted beside it
// already has the rounding half added, and cutting the fraction gives 118. The inverse is full
// scale less the value: 255 - 118 = 137, and 32768 - 12000 = 20768 for InverseAlpha16. The half
// cases add 29.3232 and 3.1768 to exactly 32.5, so weights that are slightly off would show there.
INSTANTIATE_TEST_SUITE_P(
    Channels, MatteChannelValue,
    ::testing::Values(
        ValueCase{"Alpha8", false, P16(10, 200, 100, 50), MatteChannel::kAlpha, false, 10},
        ValueCase{"InverseAlpha8", false, P16(10, 200, 100, 50), MatteChannel::kAlpha, true, 245},
        ValueCase{"Red8", false, P16(10, 200, 100, 50), MatteChannel::kRed, false, 200},
        ValueCase{"InverseGreen8", false, P16(10, 200, 100, 50), MatteChannel::kGreen, true, 155},
        ValueCase{"Blue8", false, P16(10, 200, 100, 50), MatteChannel::kBlue, false, 50},
        ValueCase{"Luminance8", false, P16(10, 200, 100, 50), kL, false, 118},  // 118.15
        ValueCase{"InverseLuminance8", false, P16(10, 200, 100, 50), kL, true, 137},
        ValueCase{"GreenTraceRoundsUp8", false, P16(0, 0, 1, 0), kL, false, 1},          // 0.7152 rounds up
        ValueCase{"HalfRoundsUp8", false, P16(0, 0, 41, 44), kL, false, 33},       // 32.5: a half rounds up
        ValueCase{"WhiteIsFullScale8", false, P16(0, 255, 255, 255), kL, false, 255},  // white is full scale, not more
        ValueCase{"InverseOfBlack8", false, P16(255, 0, 0, 0), kL, true, 255},
        ValueCase{"White16", true, P16(32768, 32768, 32768, 32768), kL, false, 32768},
        ValueCase{"InverseWhite16", true, P16(32768, 32768, 32768, 32768), kL, true, 0},
        ValueCase{"HalfRoundsUp16", true, P16(0, 0, 41, 44), kL, false, 33},
        ValueCase{"Luminance16", true, P16(12000, 1000, 20000, 30000), kL, false, 16683},  // 16683.1
        ValueCase{"InverseAlpha16", true, P16(12000, 1000, 20000, 30000), MatteChannel::kAlpha, true, 20768},
        ValueCase{"InverseBlue16", true, P16(12000, 1000, 20000, 30000), MatteChannel::kBlue, true, 2768}),
    test::NameOf());

// Each row ends in 8 bytes of 0xEE, so code that steps by the width instead of the row's byte
// length reads those and gives wrong alphas. The pixels come row by row and must number at least
// width x height.
OwnedImage Image8(int32_t width, int32_t height, const std::vector<Pixel8>& pixels) {
    OwnedImage image(width, height, false, 8, 0xEE);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) image.Row<Pixel8>(y)[x] = pixels[static_cast<size_t>(y * width + x)];
    }
    return image;
}

// Goes through Row for each line, which leaves the padding out, and reads 8-bit images only.
std::vector<uint8_t> Alphas(const OwnedImage& image) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < image.Height(); ++y) {
        for (int32_t x = 0; x < image.Width(); ++x) out.push_back(image.Row<Pixel8>(y)[x].alpha);
    }
    return out;
}

// Black and white have luminances 0 and 255, which replace the alphas 255 and 7. The second call
// works on what the first one left: it inverts the alphas 0 and 255 to 255 and 0, so the order of
// the calls matters.
TEST(ApplyMatte, TheLayersOwnChannelReplacesAlphaAndKeepsColour) {
    OwnedImage layer = Image8(2, 1, {P8(255, 0, 0, 0), P8(7, 255, 255, 255)});
    ApplyMatte(layer, nullptr, kL, false);
    EXPECT_EQ(Alphas(layer), (std::vector<uint8_t>{0, 255}));
    EXPECT_EQ(layer.Row<Pixel8>(0)[1].red, 255);
    ApplyMatte(layer, nullptr, MatteChannel::kAlpha, true);
    EXPECT_EQ(Alphas(layer), (std::vector<uint8_t>{255, 0}));
}

TEST(ApplyMatte, ASmallerMatteIsStretchedByNearestNeighbour) {
    // 2 x 1 over 4 x 2: columns 0-1 take the left matte pixel, 2-3 the right, on both rows.
    OwnedImage layer = Image8(4, 2, std::vector<Pixel8>(8, P8(255, 1, 2, 3)));
    // With the centre rule of the next test, column 1 takes (2 x 1 + 1) x 2 / 8 = 0 and column 2
    // takes (2 x 2 + 1) x 2 / 8 = 1, both in whole numbers. The two reds differ, so a shifted
    // boundary shows in the alphas.
    const OwnedImage matte = Image8(2, 1, {P8(255, 40, 0, 0), P8(255, 90, 0, 0)});
    ApplyMatte(layer, &matte, MatteChannel::kRed, false);
    EXPECT_EQ(Alphas(layer), (std::vector<uint8_t>{40, 40, 90, 90, 40, 40, 90, 90}));
    // The last pixel of the second row keeps its colour: only alpha is written.
    EXPECT_EQ(layer.Row<Pixel8>(1)[3].blue, 3);
}

TEST(ApplyMatte, ALargerMatteTakesTheCentresOfItsBlocks) {
    // 3 x 1 into 1 x 1 takes the middle pixel ((2 x 0 + 1) x 3 / 2 = 1).
    OwnedImage layer = Image8(1, 1, {P8(0, 0, 0, 0)});
    // The alphas 1, 2 and 3 tell which pixel was taken. An average would also be 2, but the
    // stretching test above already rules out blending.
    const OwnedImage matte = Image8(3, 1, {P8(1, 0, 0, 0), P8(2, 0, 0, 0), P8(3, 0, 0, 0)});
    ApplyMatte(layer, &matte, MatteChannel::kAlpha, false);
    EXPECT_EQ(Alphas(layer), (std::vector<uint8_t>{2}));
}

// Both images are 2 x 2, so the depth is the only difference that can cause the exception.
TEST(ApplyMatte, RefusesAMatteOfAnotherDepth) {
    OwnedImage layer(2, 2, false);
    const OwnedImage matte(2, 2, true);
    EXPECT_THROW(ApplyMatte(layer, &matte, kL, false), std::invalid_argument);
}

// The alphas form a layer one row high, and at 8 bits each must fit in a byte.
struct CoverageCase {
    const char* name;
    std::vector<uint16_t> alphas;
    bool sixteenBit;
    Coverage expected;
};
void PrintTo(const CoverageCase& c, std::ostream* os) { *os << c.name; }

class LayerCoverageOf : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(LayerCoverageOf, Alphas) {
    const CoverageCase& c = GetParam();
    // The padding is zero: if it were read as pixels, a fully opaque layer would come out as
    // mixed.
    OwnedImage image(static_cast<int32_t>(c.alphas.size()), 1, c.sixteenBit, 4, 0x00);
    for (size_t x = 0; x < c.alphas.size(); ++x) {
        // Colour is 1 throughout, so a layer with alpha 0 must count as transparent even though
        // its colour is not 0.
        if (c.sixteenBit) image.Row<Pixel16>(0)[x] = P16(c.alphas[x], 1, 1, 1);
        else image.Row<Pixel8>(0)[x] = P8(static_cast<uint8_t>(c.alphas[x]), 1, 1, 1);
    }
    EXPECT_EQ(LayerCoverage(image), c.expected);
}

// Opaque means exactly full scale, 255 or 32768: one step below is already mixed. Mixed does not
// need differing pixels either, as the single alpha of 1 shows.
INSTANTIATE_TEST_SUITE_P(Layers, LayerCoverageOf,
                         ::testing::Values(CoverageCase{"AllOpaque8", {255, 255, 255}, false, Coverage::kAllOpaque},
                                           CoverageCase{"AllTransparent8", {0, 0}, false, Coverage::kAllTransparent},
                                           CoverageCase{"Mixed8", {255, 0}, false, Coverage::kMixed},
                                           CoverageCase{"NearlyOpaque8", {255, 254}, false, Coverage::kMixed},
                                           CoverageCase{"OneFaintPixel8", {1}, false, Coverage::kMixed},
                                           CoverageCase{"AllOpaque16", {32768, 32768}, true, Coverage::kAllOpaque},
                                           CoverageCase{"JustBelowOpaque16", {32767}, true, Coverage::kMixed},
                                           CoverageCase{"EightBitOpaqueAt16", {255}, true, Coverage::kMixed},  // 255 of 32768
                                           CoverageCase{"AllTransparent16", {0, 0, 0}, true, Coverage::kAllTransparent}),
                         test::NameOf());

}  // namespace
}  // namespace tressa
