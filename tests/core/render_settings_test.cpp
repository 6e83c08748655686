/*
 * Checks how stored parameter values become render units, without rendering anything.
 * MakeScaleInfo turns three rationals into scales, and MakeHairSettings combines these with the
 * raw values, the depth and the frame size. One table holds expected grids and another the
 * converted default of each setting; a walk over the parameter table then fails for a value
 * parameter that has no expectation here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "case_name.h"
#include "fixtures.h"
#include "render_settings.h"

namespace tressa {
namespace {

using testing::DefaultSettingValues;
using testing::Raw;

// regression_test.cpp has a GridCase with other members; the unnamed namespaces keep the two types
// apart.
struct GridCase {
    const char* name;
    int32_t width, height;
    double density;
    ScaleRational dsx, dsy, aspect;
    int32_t columns, rows;
    double cellWidth, cellHeight;
};
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class GridTest : public ::testing::TestWithParam<GridCase> {};

// The grid depends on the frame at full resolution and the cell size on the rendered one: 100 x 50
// at half scale keeps the 50 x 25 grid of 200 x 100, with cells of 2 pixels instead of 4. Pixels
// twice as wide make 100 x 100 count as 200 x 100, hence 40 columns and 20 rows.
TEST_P(GridTest, CellsFollowTheFullResolutionFrame) {
    const GridCase& c = GetParam();
    SettingValues p = DefaultSettingValues();
    p.density = Raw(c.density);
    const ScaleInfo scale = MakeScaleInfo(c.dsx, c.dsy, c.aspect);
    const HairSettings s = MakeHairSettings(p, false, scale, c.width, c.height);
    EXPECT_EQ(s.gridColumns, c.columns);
    EXPECT_EQ(s.gridRows, c.rows);
    // A side without cells has no meaningful cell size, so it is not compared. In the 10 x 1000
    // case the columns come to 50 * 10 / 1000 = 0.5, which becomes 0.
    if (c.columns > 0) {
        EXPECT_DOUBLE_EQ(s.cellWidth, c.cellWidth);
    }
    if (c.rows > 0) {
        EXPECT_DOUBLE_EQ(s.cellHeight, c.cellHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grid, GridTest,
    ::testing::Values(GridCase{"Wide", 200, 100, 50, {1, 1}, {1, 1}, {1, 1}, 50, 25, 4, 4},
                      GridCase{"WideHalf", 100, 50, 50, {1, 2}, {1, 2}, {1, 1}, 50, 25, 2, 2},
                      GridCase{"Tall", 100, 200, 50, {1, 1}, {1, 1}, {1, 1}, 25, 50, 4, 4},
                      GridCase{"Square", 64, 64, 32, {1, 1}, {1, 1}, {1, 1}, 32, 32, 2, 2},
                      GridCase{"PixelAspect2", 100, 100, 40, {1, 1}, {1, 1}, {2, 1}, 40, 20, 2.5, 5},
                      GridCase{"BelowOne", 100, 100, 0.99, {1, 1}, {1, 1}, {1, 1}, 0, 0, 0, 0},
                      GridCase{"FewerColumnsThanOne", 10, 1000, 50, {1, 1}, {1, 1}, {1, 1}, 0, 50, 0, 20}),
    test::NameOf());

TEST(ScaleInfoTest, RationalsGiveScalesAndInverses) {
    const ScaleInfo s = MakeScaleInfo({1, 2}, {1, 4}, {2, 1});
    EXPECT_EQ(s.scaleX, 0.25);  // half the columns of pixels twice as wide
    EXPECT_EQ(s.scaleY, 0.25);
    EXPECT_EQ(s.inverseScaleX, 4.0);
    EXPECT_EQ(s.inverseScaleY, 4.0);
}

// Every setting at its declared default, in render units, on a 100 x 100 frame at full scale.
struct DefaultCase {
    // Has to match the table's label exactly, because CoverEveryValueParameter looks it up by this
    // text.
    const char* label;  // the parameter it comes from
    double HairSettings::*field;
    double expected;
};
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.label; }

const DefaultCase kDefaultCases[] = {
    {"Length", &HairSettings::length, 25.0},
    {"Thickness", &HairSettings::thickness, 0.6999969482421875},  // 45875 / 65536
    {"Weight", &HairSettings::weight, 1.2249893188709393},        // scaled by the mass: Constant Mass is off
    {"Density", &HairSettings::density, 200.0},
    {"Map Strength", &HairSettings::mapStrength, 60.0},
    {"Map Softness", &HairSettings::mapSoftness, 25.0},
    {"Add Noise", &HairSettings::addNoise, 0.019989013671875},    // 1310 / 65536
    {"Opacity", &HairSettings::opacity, 0.5},
    {"Light Height", &HairSettings::lightHeight, 0.7},
    {"Light Direction", &HairSettings::lightDirection, -45.0},
    {"Ambient", &HairSettings::ambient, 0.1},
    {"Diffuse", &HairSettings::diffuse, 0.5},
    {"Specular", &HairSettings::specular, 0.3},
    {"Roughness", &HairSettings::specularExponent, 13.333875890132248},  // 65536 / 4915
};

HairSettings DefaultSettings(bool sixteenBit) {
    return MakeHairSettings(DefaultSettingValues(), sixteenBit, MakeScaleInfo({1, 1}, {1, 1}, {1, 1}), 100, 100);
}

class DefaultsTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultsTest, ConvertToRenderUnits) {
    EXPECT_DOUBLE_EQ(DefaultSettings(false).*GetParam().field, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(EverySetting, DefaultsTest, ::testing::ValuesIn(kDefaultCases), test::NameOf());

// Covers the settings that are not doubles and so cannot go through the member pointer in
// DefaultCase. At 16 bits a color byte is scaled by 32768 / 255 and rounded: 81 gives 10408.7, so
// 10409.
TEST(HairSettingsDefaults, TheOtherKindsConvert) {
    HairSettings s = DefaultSettings(false);
    EXPECT_FALSE(s.constantMass);
    EXPECT_EQ(s.mapProperty, 5);  // Luminance
    EXPECT_EQ(s.colorInheritance, 0.25f);
    EXPECT_EQ((std::array<int, 3>{s.color[0], s.color[1], s.color[2]}), (std::array<int, 3>{81, 57, 22}));
    s = DefaultSettings(true);
    EXPECT_EQ((std::array<int, 3>{s.color[0], s.color[1], s.color[2]}), (std::array<int, 3>{10409, 7325, 2827}));
}

// A parameter added to the table must get its row above.
TEST(HairSettingsDefaults, CoverEveryValueParameter) {
    for (const ParamRow& row : kParameterTable) {
        // A checkbox is identified by its text, other rows by their label. The names listed below
        // by hand are the ones TheOtherKindsConvert checks.
        const std::string_view shown = row.kind == ParamKind::Checkbox ? row.text : row.label;
        const bool covered = std::any_of(std::begin(kDefaultCases), std::end(kDefaultCases),
                                         [&](const DefaultCase& c) { return shown == c.label; }) ||
                             shown == "Constant Mass" || shown == "Map Property" || shown == "Color" ||
                             shown == "Color Inheritance";
        const bool carriesValue = row.kind != ParamKind::Layer && row.kind != ParamKind::GroupStart &&
                                  row.kind != ParamKind::GroupEnd;
        if (carriesValue) {
            EXPECT_TRUE(covered) << shown;
        }
    }
}

TEST(HairSettingsTest, ColorBytesAt16Bits) {
    const ScaleInfo full = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    SettingValues p = DefaultSettingValues();
    // The first stored byte does not reach the settings: color[0] comes from the 255. The 1
    // becomes 128.5 and rounds up to 129.
    p.color = {0, 255, 1, 0};
    const HairSettings s = MakeHairSettings(p, true, full, 10, 10);
    EXPECT_EQ(s.color[0], 32768);
    EXPECT_EQ(s.color[1], 129);
    EXPECT_EQ(s.color[2], 0);
}

TEST(HairSettingsTest, ConstantMassAndStrandRadius) {
    SettingValues p = DefaultSettingValues();
    p.thickness = Raw(0.7);
    p.length = Raw(25);
    p.weight = Raw(1);
    const ScaleInfo full = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    // Weight 1 on a strand 25 long and 0.7 thick weighs about 1.225 without Constant Mass.
    constexpr double kMassive = 1.2249893188709393;
    // The expected factor equals length times thickness squared over 10: 25 * 0.69999695^2 / 10 is
    // about 1.22499.
    EXPECT_DOUBLE_EQ(MakeHairSettings(p, false, full, 10, 10).weight, kMassive);
    // The low byte of 0x100 is zero, so Constant Mass stays off and the weight is still scaled.
    p.constantMass = 0x100;  // only the low byte counts
    EXPECT_DOUBLE_EQ(MakeHairSettings(p, false, full, 10, 10).weight, kMassive);
    p.constantMass = 1;
    EXPECT_EQ(MakeHairSettings(p, false, full, 10, 10).weight, 1.0);

    p.thickness = Raw(1);
    // A thickness of 1 becomes 1.414 pixels at full scale and half of that when both axes are at
    // half scale.
    EXPECT_DOUBLE_EQ(MakeHairSettings(p, false, full, 10, 10).thicknessPixels, 1.414);
    const ScaleInfo half = MakeScaleInfo({1, 2}, {1, 2}, {1, 1});
    EXPECT_DOUBLE_EQ(MakeHairSettings(p, false, half, 10, 10).thicknessPixels, 0.707);
}

}  // namespace
}  // namespace tressa
