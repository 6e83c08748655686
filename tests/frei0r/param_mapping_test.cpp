// The frei0r parameter mapping: which rows become parameters, how frei0r values become the
// host-form values the renderer reads, and that the defaults survive the way there and back.
#include "param_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"

namespace tressa::frei0r {
namespace {

constexpr int32_t F(double value) { return static_cast<int32_t>(value * 65536.0); }
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Position of a parameter by its exact name, or -1 if no parameter has it. The tests assert or
// expect the result where a missing name is possible.
int32_t IndexOf(std::string_view name) {
    for (int32_t i = 0; i < kFreiParamCount; ++i)
        if (kFreiParams[i].name == name) return i;
    return -1;
}

TEST(FreiParams, AreTheValueRowsInDeclaredOrderNamedByLabel) {
    // The names hosts show and GStreamer turns into property names; the order ffmpeg's
    // positional filter_params follow.
    const std::pair<std::string_view, FreiType> expected[] = {
        {"Length", FreiType::Double},        {"Thickness", FreiType::Double},    {"Weight", FreiType::Double},
        {"Constant Mass", FreiType::Bool},   {"Density", FreiType::Double},      {"Map Strength", FreiType::Double},
        {"Map Property", FreiType::Double},  {"Map Softness", FreiType::Double}, {"Add Noise", FreiType::Double},
        {"Color", FreiType::Color},          {"Color Inheritance", FreiType::Double},
        {"Opacity", FreiType::Double},       {"Light Height", FreiType::Double},
        {"Light Direction", FreiType::Double}, {"Ambient", FreiType::Double},  {"Diffuse", FreiType::Double},
        {"Specular", FreiType::Double},      {"Roughness", FreiType::Double},
    };
    // ASSERT, because the loop below indexes the expected list by kFreiParamCount and would read
    // past its end if the counts differed.
    ASSERT_EQ(kFreiParamCount, static_cast<int32_t>(std::size(expected)));
    for (int32_t i = 0; i < kFreiParamCount; ++i) {
        EXPECT_EQ(kFreiParams[i].name, expected[i].first) << "parameter " << i;
        EXPECT_EQ(kFreiParams[i].type, expected[i].second) << kFreiParams[i].name;
    }
    // The map is an input frame in frei0r and not a settable value, so its row must not become a
    // parameter.
    EXPECT_EQ(IndexOf("Map Layer"), -1);
}

struct ValueCase {
    const char* name;
    const char* param;
    double v;
    int32_t expectedRaw;  // host form: 16.16, checkbox 0/1, popup 1-based
};

std::ostream& operator<<(std::ostream& os, const ValueCase& c) { return os << c.name; }

class FreiValue : public ::testing::TestWithParam<ValueCase> {};

// Starts from the defaults and sets one parameter. The NaN cases rely on this: they expect the
// default to be still there.
TEST_P(FreiValue, MapsOntoTheHostForm) {
    const ValueCase& c = GetParam();
    const int32_t index = IndexOf(c.param);
    ASSERT_GE(index, 0) << c.param;
    ParamValues values;
    FillDefaults(values);
    SetFromFrei(kFreiParams[index], &c.v, values);
    // The raw array is indexed by the row's id, which is not the same thing as the parameter's
    // position in kFreiParams.
    EXPECT_EQ(values.raw[kFreiParams[index].row->id], c.expectedRaw);
}

// Sliders map along a line and round to the nearest raw step, then clamp to the valid range, which
// can be wider than the slider. Values that look shortened by an editor are snapped first:
// 0.213333 * 1.5 is 0.3199995, which would round to 20971, but the typed 0.32 gives 20972. Popups
// take floor(v * count) + 1, clamped: with 8 choices 0.124 gives 1, 0.125 gives 2, and 1.0 would
// give 9 and is held at 8.
const ValueCase kValueCases[] = {
    {"LengthSliderStart", "Length", 0.0, 0},
    {"LengthSliderMiddle", "Length", 0.5, F(50)},
    {"LengthSliderEnd", "Length", 1.0, F(100)},
    {"LengthBeyondSliderWithinValid", "Length", 4.0, F(400)},
    {"LengthClampedToValidMax", "Length", 6.0, F(500)},
    {"LengthClampedToValidMin", "Length", -0.5, 0},
    {"LengthInfinityClamped", "Length", kInf, F(500)},
    {"LengthRoundsUpToNearestRaw", "Length", 1e-6, 7},       // 6.5536 raw
    {"LengthRoundsDownToNearestRaw", "Length", 0.6e-7, 0},   // 0.39 raw
    {"ThicknessHalfSlider", "Thickness", 0.5, 49152},        // 0.75
    {"WeightSliderStartIsNegative", "Weight", 0.0, F(-3)},
    {"WeightMiddleIsZero", "Weight", 0.5, 0},
    {"WeightBeyondBelow", "Weight", -1.0, F(-9)},
    {"WeightClampedAbove", "Weight", 3.0, F(10)},
    {"WeightNegativeRoundsToNearest", "Weight", 0.5 - 0.6 / 393216.0, -1},
    {"DensityQuarter", "Density", 0.25, F(100)},
    // Editors keep 6 decimals or 6 significant digits: the typed value with the fewest places
    // that the editor stores as that text, not the line through the rounded text.
    {"ThicknessAsAnEditorStoresPoint32", "Thickness", 0.213333, 20972},      // 0.32
    {"MapSoftnessAsAnEditorStoresZero", "Map Softness", -0.0869565, 0},      // 0, below the slider
    {"DensityFullPrecisionIsNotSnapped", "Density", 0.5 + 3.0 / 26214400.0, F(200) + 3},
    {"MapStrengthNegativeBeyond", "Map Strength", -0.5, F(-50)},
    {"MapSoftnessSliderStartIsFour", "Map Softness", 0.0, F(4)},
    {"MapSoftnessZeroIsBelowTheSlider", "Map Softness", -4.0 / 46.0, 0},
    {"MapSoftnessClampedToZero", "Map Softness", -1.0, 0},
    {"AddNoisePercentSlider", "Add Noise", 0.25, 16384},
    {"OpacityFull", "Opacity", 1.0, 65536},
    {"OpacityClamped", "Opacity", 2.0, 65536},
    {"RoughnessSliderStart", "Roughness", 0.0, 327},
    {"RoughnessSliderEnd", "Roughness", 1.0, 16384},
    {"RoughnessClampedToValidMinAboveZero", "Roughness", -1.0, 65},
    {"RoughnessClampedToValidMax", "Roughness", 3.0, 32768},
    {"LightDirectionStart", "Light Direction", 0.0, F(-180)},
    {"LightDirectionMiddleIsZero", "Light Direction", 0.5, 0},
    {"LightDirectionDefaultPoint", "Light Direction", 0.375, F(-45)},
    {"LightDirectionEnd", "Light Direction", 1.0, F(180)},
    {"LightDirectionBeyond", "Light Direction", 1.5, F(360)},
    {"LightDirectionOneDegreeAsAnEditorStoresIt", "Light Direction", 0.502778, F(1)},
    {"LightDirectionClampedToFixedRange", "Light Direction", 1e9, INT32_MAX},
    {"MapPropertyZeroIsRed", "Map Property", 0.0, 1},
    {"MapPropertyJustBelowSecond", "Map Property", 0.124, 1},
    {"MapPropertySecondStartsAtEighth", "Map Property", 0.125, 2},
    {"MapPropertyLuminance", "Map Property", 0.5625, 5},
    {"MapPropertyOneIsSaturation", "Map Property", 1.0, 8},
    {"MapPropertyAboveClamped", "Map Property", 7.0, 8},
    {"MapPropertyBelowClamped", "Map Property", -0.5, 1},
    {"ConstantMassBelowHalfIsOff", "Constant Mass", 0.49, 0},
    {"ConstantMassHalfIsOn", "Constant Mass", 0.5, 1},
    {"ConstantMassOneIsOn", "Constant Mass", 1.0, 1},
    {"NaNLeavesTheSliderAsItWas", "Length", kNaN, F(25)},
    {"NaNLeavesThePopupAsItWas", "Map Property", kNaN, 5},
    {"NaNLeavesTheCheckboxAsItWas", "Constant Mass", kNaN, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreiValue, ::testing::ValuesIn(kValueCases),
                         test::NameOf());

struct ColorCase {
    const char* name;
    FreiColor color;
    uint8_t red, green, blue;
};
void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class FreiColorValue : public ::testing::TestWithParam<ColorCase> {};

// Sets the colour over the default one. frei0r colours carry no alpha, so the opaque default must
// survive.
TEST_P(FreiColorValue, BecomesBytesAndKeepsAlpha) {
    const ColorCase& c = GetParam();
    ParamValues values;
    FillDefaults(values);
    SetFromFrei(kFreiParams[IndexOf("Color")], &c.color, values);
    EXPECT_EQ(values.color.alpha, 255);
    EXPECT_EQ(values.color.red, c.red);
    EXPECT_EQ(values.color.green, c.green);
    EXPECT_EQ(values.color.blue, c.blue);
}

const float kF = std::numeric_limits<float>::quiet_NaN();
// Channels are clamped to 0 to 1 and rounded to the nearest byte, so 1.3 / 255 gives 1 and 0.3 /
// 255 gives 0. A NaN in one channel rejects the whole colour: in the last case green and blue are
// valid zeros, yet the default 57 and 22 remain.
const ColorCase kColorCases[] = {
    // ffmpeg passes named and hex colours as byte / 255.0, MLT as byte / 255.0f.
    {"BytesOver255Exact", {81 / 255.0f, 57 / 255.0f, 22 / 255.0f}, 81, 57, 22},
    {"EndsOfTheRange", {0.0f, 1.0f, 0.0f}, 0, 255, 0},
    {"NearestByte", {0.5f, 1.3f / 255.0f, 0.3f / 255.0f}, 128, 1, 0},  // 127.5 rounds up
    {"ClampedOutside", {-0.5f, 1.5f, 3.0f}, 0, 255, 255},
    {"NaNLeavesTheColourAsItWas", {kF, 0.0f, 0.0f}, 81, 57, 22},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreiColorValue, ::testing::ValuesIn(kColorCases),
                         test::NameOf());

TEST(FreiDefaults, LieInTheUnitRangeAndMapBackExactly) {
    // GStreamer takes the defaults from f0r_get_param_value and replaces any outside 0 to 1 by 0.
    ParamValues defaults;
    FillDefaults(defaults);
    for (const FreiParam& param : kFreiParams) {
        SCOPED_TRACE(std::string(param.name));
        // A fresh copy for each parameter, so the values overwritten below do not carry over to
        // the next.
        ParamValues values = defaults;
        if (param.type == FreiType::Color) {
            FreiColor c{};
            GetAsFrei(param, values, &c);
            for (float channel : {c.r, c.g, c.b}) {
                EXPECT_GE(channel, 0.0f);
                EXPECT_LE(channel, 1.0f);
            }
            // Cleared first, so the default colour can only reappear if SetFromFrei really writes
            // it.
            values.color = {};
            SetFromFrei(param, &c, values);
            EXPECT_EQ(values.color.red, defaults.color.red);
            EXPECT_EQ(values.color.green, defaults.color.green);
            EXPECT_EQ(values.color.blue, defaults.color.blue);
            // A colour has no entry in the raw array to check, so the scalar part below does not
            // apply.
            continue;
        }
        double v = -1.0;
        GetAsFrei(param, values, &v);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
        // An arbitrary value in place of the default, so a SetFromFrei that does nothing is
        // caught.
        values.raw[param.row->id] = 12345;
        SetFromFrei(param, &v, values);
        EXPECT_EQ(values.raw[param.row->id], defaults.raw[param.row->id]);
    }
}

// Guards the snapping of editor-rounded values: a full-precision value must come back as the very
// same raw number and not be pulled to a rounder one nearby.
TEST(FreiRoundTrip, EveryValidSliderValueComesBackFromItsFrei0rValue) {
    for (const FreiParam& param : kFreiParams) {
        const ParamRow& row = *param.row;
        // Angles and popups use conversions of their own and are covered by the next test.
        if (row.kind != ParamKind::FixedSlider) continue;
        // A few thousand values spread over the valid range, and its top.
        const int64_t step = std::max<int64_t>(1, (static_cast<int64_t>(row.validMax) - row.validMin) / 4093);
        std::vector<int64_t> raws;
        // 64-bit counters keep the last addition from overflowing near the top of the 32-bit
        // range. For Length, 0 to 500, the step is 8005 and the loop ends at 32764465, short of
        // the top at 32768000, which is why the maximum is added separately.
        for (int64_t raw = row.validMin; raw < row.validMax; raw += step) raws.push_back(raw);
        raws.push_back(row.validMax);
        for (int64_t raw : raws) {
            const double v = SliderUnitFromRaw(row, static_cast<int32_t>(raw));
            ASSERT_EQ(SliderRawFromUnit(row, v), raw) << param.name << " v=" << v;
        }
    }
}

TEST(FreiRoundTrip, AnglesAndChoicesComeBack) {
    // Includes both ends of the 32-bit range, full turns beyond the slider and the smallest steps
    // on either side of zero, since angles are limited only by what the number can hold.
    for (int32_t raw : {INT32_MIN, F(-720), F(-180), -1, 0, 1, F(-45), F(179.5), F(180), F(1000), INT32_MAX})
        EXPECT_EQ(AngleRawFromUnit(AngleUnitFromRaw(raw)), raw) << raw;
    const ParamRow& popup = *kFreiParams[IndexOf("Map Property")].row;
    // Choices count from 1, so the last one equals choiceCount and is included.
    for (int32_t choice = 1; choice <= popup.choiceCount; ++choice)
        EXPECT_EQ(PopupChoiceFromUnit(popup, PopupUnitFromChoice(popup, choice)), choice);
}

// Compares the text between two markers in the document with the table generated from the
// parameters, character for character. A change to a parameter therefore needs the document
// updated too, and the failure message prints the text to paste in.
TEST(FreiDocs, MappingTableInDocsMatchesTheParameterTable) {
    std::ifstream file(TRESSA_FREI0R_DOC_PATH);
    ASSERT_TRUE(file) << "cannot read " << TRESSA_FREI0R_DOC_PATH;
    std::stringstream text;
    text << file.rdbuf();
    const std::string doc = text.str();
    // The begin marker includes its line break and the end marker does not, so the extracted text
    // starts with the table's first line and keeps the break after its last.
    const std::string begin = "<!-- mapping table begin -->\n", end = "<!-- mapping table end -->";
    const auto from = doc.find(begin), to = doc.find(end);
    // Both positions must be real before substr uses them; arithmetic on npos would cut out the
    // wrong text or throw.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(doc.substr(from + begin.size(), to - from - begin.size()), MappingTableMarkdown())
        << "docs/frei0r.md is out of date; the table between the markers should read:\n"
        << MappingTableMarkdown();
}

}  // namespace
}  // namespace tressa::frei0r
