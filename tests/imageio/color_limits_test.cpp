// The PNG writer given colour values PNG cannot hold (the tool drops them first; a caller of the
// library may not): each chunk is written whole and right or left out, never a number out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "color_limits.h"
#include "png_io.h"

namespace tressa::imageio {
namespace {

// One set of colour values to write, with the chunks expected to survive. The flags are
// independent: the ACES case loses its chromaticities but keeps its gamma.
struct ChunkCase {
    const char* name;
    ColorInfo color;
    bool gamma, chromaticities, srgb;  // read back
};
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

ColorInfo Color(std::optional<double> gamma, std::optional<std::array<double, 8>> chromaticities,
                std::optional<int32_t> intent = std::nullopt) {
    ColorInfo c;
    c.gamma = gamma;
    c.chromaticities = chromaticities;
    c.srgbIntent = intent;
    return c;
}

// Pairs of x and y: white point first, then red, green and blue.
constexpr std::array<double, 8> kRec709 = {0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
// The last value, blue's y, is below zero, which PNG's unsigned fields can't hold. That one value
// drops all eight.
constexpr std::array<double, 8> kAces = {0.32168, 0.33767, 0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077};
// An array initialised with {kNan} has NaN in its first element and zeros in the rest, so a single
// NaN must be enough to drop the chromaticities.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

class PngColorChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(PngColorChunks, WrittenRightOrLeftOut) {
    const ChunkCase& c = GetParam();
    // The case name keeps the files of different cases apart when tests run in parallel.
    const std::string path = testing::TempDir() + "/colour_" + c.name + ".png";
    const std::vector<Pixel8> pixels(4, Pixel8{255, 1, 2, 3});
    WritePng8(path, pixels.data(), 2, 2, {}, c.color);
    const FileImage back = ReadImage(path);
    unlink(path.c_str());
    // The reader must have found nothing to discard, which shows that the writer itself left the
    // bad chunk out.
    EXPECT_TRUE(back.color.dropped.empty()) << DroppedText(back.color.dropped);
    ASSERT_EQ(back.color.gamma.has_value(), c.gamma);
    if (c.gamma) {
        // PNG stores these values in steps of 1/100000, hence the tolerance: 0.45455 is held as
        // 45455, while 0.000004 would be 0.4 of a step and round to zero.
        EXPECT_NEAR(*back.color.gamma, *c.color.gamma, 1e-5);
    }
    ASSERT_EQ(back.color.chromaticities.has_value(), c.chromaticities);
    // The flag in the condition skips the loop when no chromaticities are expected, as the
    // optional is then empty.
    for (size_t i = 0; c.chromaticities && i < 8; ++i) {
        EXPECT_NEAR((*back.color.chromaticities)[i], (*c.color.chromaticities)[i], 1e-5) << i;
    }
    EXPECT_EQ(back.color.srgbIntent.has_value(), c.srgb);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PngColorChunks,
    testing::Values(ChunkCase{"Rec709", Color(0.45455, kRec709, 0), true, true, true},
                    ChunkCase{"AtTheLimits", Color(kMaxGamma, std::array<double, 8>{0, 0, 0, 0, 0, 0, 0, kMaxGamma}, 3),
                              true, true, true},
                    ChunkCase{"AcesBlueBelowZero", Color(0.45455, kAces), true, false, false},
                    ChunkCase{"NanEverywhere", Color(kNan, std::array<double, 8>{kNan}), false, false, false},
                    ChunkCase{"GammaBeyond31Bits", Color(kMaxGamma + 0.00001, std::nullopt), false, false, false},
                    ChunkCase{"GammaBelowOneStep", Color(0.000004, std::nullopt), false, false, false},
                    ChunkCase{"IntentPastThree", Color(std::nullopt, std::nullopt, 4), false, false, false}),
    [](const testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tressa::imageio
