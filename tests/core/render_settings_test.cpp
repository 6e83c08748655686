#include <gtest/gtest.h>

#include "fixtures.h"
#include "render_settings.h"

namespace tressa {
namespace {

using testing::DefaultParams;
using testing::Raw;

struct GridCase {
    const char* name;
    int32_t width, height;
    double density;
    ScaleRational dsx, dsy, aspect;
    int32_t columns, rows;
    double cellWidth, cellHeight;
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, CellsFollowTheFullResolutionFrame) {
    const GridCase& c = GetParam();
    ParamValues p = DefaultParams();
    p.raw[kParamDensity] = Raw(c.density);
    const ScaleInfo scale = MakeScaleInfo(c.dsx, c.dsy, c.aspect);
    const HairSettings s = MakeHairSettings(p, false, scale, c.width, c.height);
    EXPECT_EQ(s.gridColumns, c.columns);
    EXPECT_EQ(s.gridRows, c.rows);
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
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScaleInfoTest, RationalsGiveScalesAndInverses) {
    const ScaleInfo s = MakeScaleInfo({1, 2}, {1, 4}, {2, 1});
    EXPECT_EQ(s.inversePixelAspect, 0.5);
    EXPECT_EQ(s.scaleX, 0.25);
    EXPECT_EQ(s.scaleY, 0.25);
    EXPECT_EQ(s.inverseScaleX, 4.0);
    EXPECT_EQ(s.meanInverseScale, 4.0);
    EXPECT_EQ(s.fixedScaleX, 16384.0);
    EXPECT_EQ(s.scaleXF, 0.25f);
}

TEST(HairSettingsTest, ConversionsOfTheDefaults) {
    const ScaleInfo full = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    ParamValues p = DefaultParams();
    HairSettings s = MakeHairSettings(p, false, full, 100, 100);
    EXPECT_EQ(s.length, 25.0);
    EXPECT_EQ(s.thickness, 45875 / 65536.0);
    EXPECT_EQ(s.mapProperty, 5);
    EXPECT_EQ(s.colorInheritance, 0.25f);
    EXPECT_EQ(s.lightHeight, 70.0 * 0.01);
    EXPECT_EQ(s.lightDirection, -45.0);
    EXPECT_EQ(s.specularExponent, 13.333875890132248);
    EXPECT_EQ((std::array<int, 3>{s.color[0], s.color[1], s.color[2]}), (std::array<int, 3>{81, 57, 22}));
    s = MakeHairSettings(p, true, full, 100, 100);
    EXPECT_EQ((std::array<int, 3>{s.color[0], s.color[1], s.color[2]}), (std::array<int, 3>{10409, 7325, 2827}));
}

TEST(HairSettingsTest, ColorBytesAt16Bits) {
    const ScaleInfo full = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    ParamValues p = DefaultParams();
    p.color = {0, 255, 1, 0};
    const HairSettings s = MakeHairSettings(p, true, full, 10, 10);
    EXPECT_EQ(s.color[0], 32768);
    EXPECT_EQ(s.color[1], 129);
    EXPECT_EQ(s.color[2], 0);
}

TEST(HairSettingsTest, ConstantMassAndStrandRadius) {
    ParamValues p = DefaultParams();
    p.raw[kParamThickness] = Raw(0.7);
    p.raw[kParamLength] = Raw(25);
    p.raw[kParamWeight] = Raw(1);
    const ScaleInfo full = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    const double thickness = Raw(0.7) / 65536.0;
    EXPECT_DOUBLE_EQ(MakeHairSettings(p, false, full, 10, 10).weight, thickness * 25 * thickness * 0.1);
    EXPECT_NEAR(MakeHairSettings(p, false, full, 10, 10).weight, 1.225, 1e-4);
    p.raw[kParamConstantMass] = 0x100;  // only the low byte counts
    EXPECT_EQ(MakeHairSettings(p, false, full, 10, 10).weight, 1.0 * (thickness * 25 * thickness * 0.1));
    p.raw[kParamConstantMass] = 1;
    EXPECT_EQ(MakeHairSettings(p, false, full, 10, 10).weight, 1.0);

    p.raw[kParamThickness] = Raw(1);
    EXPECT_DOUBLE_EQ(MakeHairSettings(p, false, full, 10, 10).thicknessPixels, 1.414);
    const ScaleInfo half = MakeScaleInfo({1, 2}, {1, 2}, {1, 1});
    EXPECT_DOUBLE_EQ(MakeHairSettings(p, false, half, 10, 10).thicknessPixels, 0.707);
}

}  // namespace
}  // namespace tressa
