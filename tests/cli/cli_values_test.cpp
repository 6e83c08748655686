// Values as users write them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "case_name.h"
#include "value_assignment.h"
#include "sample_image.h"
#include "tool_runner.h"

namespace tressa::clitest {
namespace {

// Checks how numbers and settings pass between text and 16.16 fixed point, where 1.0 is the raw
// value 65536, and how the built-in sample picture agrees between its two depths. ParseFixed is
// tested alone on accepted and refused texts, then paired with FormatRaw so that what is written
// must read back as the same raw value. The settings cases run the whole tool and look for a line
// of what it prints. Each table row is a struct whose name labels the test, and a TEST_P body
// takes one row at a time.
struct FixedCase {
    const char* name;
    const char* text;
    bool percent;
    int64_t raw;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failure would show the struct as raw bytes.
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class FixedText : public testing::TestWithParam<FixedCase> {};

// ParseFixed returns whether it succeeded and gives the number through raw, so the value is
// compared after the ASSERT. A percentage counts hundredths: 2.5 is 0.025 * 65536 = 1638.4, which
// rounds to 1638.
TEST_P(FixedText, RoundsToTheNearestRawValue) {
    int64_t raw = 0;
    ASSERT_TRUE(frontend::ParseFixed(GetParam().text, GetParam().percent, &raw));
    EXPECT_EQ(raw, GetParam().raw);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, FixedText,
    testing::Values(FixedCase{"Whole", "25", false, 25 * 65536}, FixedCase{"Negative", "-45", false, -45 * 65536},
                    FixedCase{"PlusSign", "+3", false, 3 * 65536},
                    FixedCase{"NearestBelow", "0.7", false, 45875},     // 45875.2
                    FixedCase{"NearestAbove", "0.02", false, 1311},     // 1310.72
                    FixedCase{"Percent", "25", true, 16384}, FixedCase{"PercentFraction", "2.5", true, 1638},
                    FixedCase{"HalfAwayFromZero", "0.00000762939453125", false, 1},  // exactly half a step
                    FixedCase{"NegativeHalfAwayFromZero", "-0.00000762939453125", false, -1},
                    FixedCase{"JustBelowHalf", "0.000007629394531249", false, 0},
                    FixedCase{"LeadingPoint", ".5", false, 32768}, FixedCase{"TrailingPoint", "5.", false, 5 * 65536},
                    FixedCase{"Exponent", "1e-3", false, 66}, FixedCase{"LargeExponent", "5E2", false, 500 * 65536},
                    FixedCase{"Spaces", "  7 ", false, 7 * 65536}, FixedCase{"ExactRaw", "0.0009918212890625", false, 65},
                    FixedCase{"BeyondEveryRange", "1e30", false, int64_t{1} << 40}),
    test::NameOf());

struct NotFixedCase {
    const char* name;
    const char* text;
};
void PrintTo(const NotFixedCase& c, std::ostream* os) { *os << c.name; }

class NotFixedText : public testing::TestWithParam<NotFixedCase> {};

TEST_P(NotFixedText, IsRefused) {
    int64_t raw = 0;
    EXPECT_FALSE(frontend::ParseFixed(GetParam().text, false, &raw));
}

// The 31-digit text is refused while the similarly large 1e30 is accepted, so the way a number is
// written counts, not just its size. Texts that strtod would take, such as 0x10, nan and inf, are
// refused as well.
INSTANTIATE_TEST_SUITE_P(Texts, NotFixedText,
                         testing::Values(NotFixedCase{"Empty", ""}, NotFixedCase{"Letters", "abc"},
                                         NotFixedCase{"TwoPoints", "1.2.3"}, NotFixedCase{"TwoMinuses", "--1"},
                                         NotFixedCase{"ExponentWithoutDigits", "1e"}, NotFixedCase{"Hexadecimal", "0x10"},
                                         NotFixedCase{"NaN", "nan"}, NotFixedCase{"Infinity", "inf"},
                                         NotFixedCase{"DecimalComma", "1,5"}, NotFixedCase{"MinusAlone", "-"},
                                         NotFixedCase{"PointAlone", "."}, NotFixedCase{"InnerSpace", "12 5"},
                                         NotFixedCase{"ThirtyOneDigits", "1234567890123456789012345678901"}),
                         test::NameOf());

// The shortest decimal that reads back as the same raw value, as every front end writes it.
struct WrittenCase {
    const char* name;
    int32_t raw;
    bool percent;
    const char* text;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

class WrittenRaw : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenRaw, IsTheShortestThatReadsBack) {
    const WrittenCase& c = GetParam();
    EXPECT_EQ(frontend::FormatRaw(c.raw, c.percent), c.text);
    std::string text = c.text;
    // The percent sign is dropped because ParseFixed learns of percentages from its flag.
    if (c.percent) text.pop_back();
    int64_t back = 0;
    ASSERT_TRUE(frontend::ParseFixed(text, c.percent, &back));
    EXPECT_EQ(back, c.raw);
}

// For 1310, 2% would be 1310.72 steps and read back as 1311, so three decimals are needed: 1.999%
// is 1310.06 steps. Where two texts of equal length both read back, the nearer one is expected:
// raw 1 is about 0.0000153, so 0.00002 and not 0.00001.
INSTANTIATE_TEST_SUITE_P(
    Values, WrittenRaw,
    testing::Values(WrittenCase{"SevenTenths", 45875, false, "0.7"}, WrittenCase{"WholeNegative", -2949120, false, "-45"},
                    WrittenCase{"RoughnessMinimum", 65, false, "0.00099"},
                    WrittenCase{"SmallestStep", 1, false, "0.00002"}, WrittenCase{"NegativeStep", -1, false, "-0.00002"},
                    WrittenCase{"Zero", 0, false, "0"}, WrittenCase{"Half", 32768, false, "0.5"},
                    WrittenCase{"Largest", INT32_MAX, false, "32767.99998"}, WrittenCase{"Smallest", INT32_MIN, false, "-32768"},
                    WrittenCase{"PercentNeedsThreePlaces", 1310, true, "1.999%"},
                    WrittenCase{"EightyPercent", 52429, true, "80%"}, WrittenCase{"Whole", 65536, true, "100%"},
                    WrittenCase{"PercentStep", 1, true, "0.002%"}),
    test::NameOf());

// Every raw value near the sliders' ranges, and the ends of 16.16, reads back from its text, so a
// preset or command line written by any front end renders the same frame.
TEST(WrittenRaw, EveryValueReadsBack) {
    for (const bool percent : {false, true}) {
        for (int64_t raw = -140000; raw <= 140000; ++raw) {
            // The first value walks step by step through about -2.14 to 2.14. The product with
            // 4099 samples sparsely out to about 8756 either way, and the last two cover 280001
            // values inward from each end of int32_t. Working in int64_t keeps these sums from
            // overflowing.
            for (const int64_t v : {raw, raw * 4099, int64_t{INT32_MAX} - (raw + 140000), int64_t{INT32_MIN} + (raw + 140000)}) {
                if (v < INT32_MIN || v > INT32_MAX) continue;
                std::string text = frontend::FormatRaw(static_cast<int32_t>(v), percent);
                if (percent) text.pop_back();
                int64_t back = 0;
                ASSERT_TRUE(frontend::ParseFixed(text, percent, &back)) << text;
                ASSERT_EQ(back, v) << text;
            }
        }
    }
}

// Rendering with -v prints every value used, in the form --set takes.
struct SetCase {
    const char* name;
    std::vector<std::string> sets;
    std::string line;  // one line of the settings printed
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class ToolSetValues : public testing::TestWithParam<SetCase> {};

TEST_P(ToolSetValues, ReachTheRenderAsWritten) {
    TempDir dir;
    WriteOpaque8(dir / "in.png", 3, 3);
    std::vector<std::string> args{"render", dir / "in.png", "-o", dir / "out.png", "-v"};
    // Each setting gets its own --set and keeps its place, since LastSetWins and CheckboxOff
    // expect the later one to override the earlier.
    for (const std::string& s : GetParam().sets) {
        args.push_back("--set");
        args.push_back(s);
    }
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = run.ErrorLines();
    // Whole lines are compared, indent included, so "Length = 4" is not satisfied by "Length =
    // 40".
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  " + GetParam().line), lines.end()) << run.err;
}

// The printed form is normalised: 0.700004 is 45875.46 steps, rounds to 45875 and prints as 0.7,
// while 25% and 0.25 are both raw 16384.
INSTANTIATE_TEST_SUITE_P(
    Values, ToolSetValues,
    testing::Values(SetCase{"DefaultsFromTheModule", {}, "Thickness = 0.7"},
                    SetCase{"RoundedToNearestRaw", {"Thickness=0.700004"}, "Thickness = 0.7"},
                    SetCase{"LabelCaseAndSpaces", {"  LIGHT direction = 30 "}, "Light Direction = 30"},
                    SetCase{"PercentWithSign", {"Opacity=25%"}, "Opacity = 25%"},
                    SetCase{"PercentAsFraction", {"Opacity=0.25"}, "Opacity = 25%"},
                    SetCase{"PopupByName", {"Map Property=hue"}, "Map Property = Hue"},
                    SetCase{"PopupByNumber", {"Map Property=2"}, "Map Property = Green"},
                    SetCase{"CheckboxOn", {"constant mass=TRUE"}, "Constant Mass = on"},
                    SetCase{"CheckboxOff", {"Constant Mass=on", "Constant Mass=0"}, "Constant Mass = off"},
                    SetCase{"ColorHex", {"Color=#a0B1c2"}, "Color = #A0B1C2"},
                    SetCase{"ColorTriple", {"Color= 1, 2 ,3"}, "Color = #010203"},
                    SetCase{"EdgeOfValidRange", {"Map Softness=0"}, "Map Softness = 0"},
                    SetCase{"LastSetWins", {"Length=3", "Length=4"}, "Length = 4"}),
    test::NameOf());

}  // namespace
}  // namespace tressa::clitest

namespace tressa::clitest {
namespace {

struct SampleSize {
    const char* name;
    int32_t width, height;
};
void PrintTo(const SampleSize& c, std::ostream* os) { *os << c.name; }

class BuiltInSample : public testing::TestWithParam<SampleSize> {};

TEST_P(BuiltInSample, SixteenBitsAreTheEightBitsWidened) {
    const auto& [name, width, height] = GetParam();
    const std::vector<Pixel8> eight = sample::Sample8(width, height);
    const std::vector<Pixel16> sixteen = sample::Sample16(width, height);
    ASSERT_EQ(eight.size(), sixteen.size());
    // Scales 0..255 onto 0..32768, adding 127 to round to the nearest: 1 gives 32895 / 255 = 129,
    // and 255 gives 32768. The largest product, 8355840, fits easily in uint32_t.
    auto widen = [](uint32_t v) { return (v * 32768 + 127) / 255; };
    for (size_t i = 0; i < eight.size(); ++i) {
        ASSERT_EQ(sixteen[i].alpha, widen(eight[i].alpha));
        ASSERT_EQ(sixteen[i].red, widen(eight[i].red));
        ASSERT_EQ(sixteen[i].green, widen(eight[i].green));
        ASSERT_EQ(sixteen[i].blue, widen(eight[i].blue));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BuiltInSample,
                         testing::Values(SampleSize{"HalfHd", 960, 540}, SampleSize{"OnePixel", 1, 1},
                                         SampleSize{"SevenByThree", 7, 3}, SampleSize{"OddAndTall", 97, 301}),
                         test::NameOf());

// A plain TEST can share the fixture's name because the parameterised suite is registered with a
// prefix, as Sizes/BuiltInSample.
TEST(BuiltInSample, OpaqueShapesSoftEdgesTransparentGround) {
    const std::vector<Pixel8> pixels = sample::Sample8();
    size_t opaque = 0, soft = 0, clear = 0;
    for (const Pixel8& p : pixels) {
        if (p.alpha == 255) ++opaque;
        else if (p.alpha == 0) {
            ++clear;
            EXPECT_EQ(p.red | p.green | p.blue, 0) << "transparent pixels carry no colour";
        } else {
            ++soft;
        }
    }
    // These are floors, not exact counts; an empty or hard-edged picture would miss them.
    EXPECT_GT(opaque, pixels.size() / 5);
    EXPECT_GT(clear, pixels.size() / 3);
    EXPECT_GT(soft, 2000u);
    const std::vector<Pixel8> again = sample::Sample8();
    EXPECT_EQ(std::memcmp(pixels.data(), again.data(), pixels.size() * sizeof(Pixel8)), 0) << "drawn the same every time";
}

}  // namespace
}  // namespace tressa::clitest
