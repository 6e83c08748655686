// Values a project file or a host can send that lie outside every declared range, each once found
// by fuzzing: the render must stay bounded and finish, and valid values must keep their results.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "case_name.h"
#include "fixtures.h"
#include "strand_growth.h"

namespace tressa {
namespace {

using testing::DefaultSettingValues;
using testing::Raw;

// --- The grid ----------------------------------------------------------------------------------

struct GridCase {
    const char* name;
    // Raw settings are 16.16 fixed point, so Raw(200) stores 200 * 65536. A case gives the bits
    // themselves where a certain pattern matters: 0x74747474 reads as about 29812.45.
    int32_t densityRaw;
    ScaleRational downsampleX, downsampleY, pixelAspect;
    int32_t width, height;
    int32_t columns, rows;
};
// GoogleTest finds this overload through the struct's namespace, so it has to stay beside the
// struct. Without it a failing case is printed as bytes.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class GridBound : public ::testing::TestWithParam<GridCase> {};

// The longer side of the frame takes the density and the shorter side its share: 200 x 100 at
// 10000 gives 10000 columns and 5000 rows. A density above 10000 counts as 10000, so the raw
// maximum, nearly 32768, gives that same grid.
TEST_P(GridBound, CellsPerSideNeverExceedDensityOr10000) {
    const GridCase& c = GetParam();
    SettingValues params = DefaultSettingValues();
    params.density = c.densityRaw;
    const ScaleInfo scale = MakeScaleInfo(c.downsampleX, c.downsampleY, c.pixelAspect);
    const HairSettings s = MakeHairSettings(params, false, scale, c.width, c.height);
    EXPECT_EQ(s.gridColumns, c.columns);
    EXPECT_EQ(s.gridRows, c.rows);
}

// A zero in a rational gives zero columns while the rows still take the density of 200. A negative
// density is not raised to zero: -3 comes back as -3 on both sides, so code that walks the grid
// has to treat a count below one as no cells. With an aspect ratio of 10^6, 200 cells would become
// 200 million if the density did not cap both sides.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, GridBound,
    ::testing::Values(
        GridCase{"ValidMaximumOnAWideFrame", Raw(10000), {1, 1}, {1, 1}, {1, 1}, 200, 100, 10000, 5000},
        GridCase{"DensityAboveItsRange", 0x74747474, {1, 1}, {1, 1}, {1, 1}, 16, 16, 10000, 10000},
        GridCase{"LargestRawDensityGridsAs10000", INT32_MAX, {1, 1}, {1, 1}, {1, 1}, 200, 100, 10000, 5000},
        // Both scales negative: the frame's aspect ratio comes out as 10^6 instead of below 1.
        GridCase{"BothScalesNegative", Raw(200), {-1, 1000000}, {-1, 1}, {1, 1}, 16, 16, 200, 200},
        GridCase{"NegativeDensity", Raw(-3), {1, 1}, {1, 1}, {1, 1}, 16, 16, -3, -3},
        GridCase{"ZeroDownsampleDenominator", Raw(200), {1, 0}, {1, 1}, {1, 1}, 16, 16, 0, 200},
        GridCase{"ZeroPixelAspectNumerator", Raw(200), {1, 1}, {1, 1}, {0, 1}, 16, 16, 0, 200}),
    test::NameOf());

// --- Segments of one hair ----------------------------------------------------------------------

struct WalkCase {
    const char* name;
    bool sixteenBit;
    int32_t lengthRaw, addNoiseRaw;
    int32_t rootAlpha;
    // The expected counts fit ten segments per unit of walk limit: 18.75 gives 187.5, rounded up
    // to 188, and the cut at 64 gives 640.
    size_t segments;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkBound : public ::testing::TestWithParam<WalkCase> {};

// Grows a single strand with no render around it and counts what reaches the sink. Pixel alone
// picks the depth: 8 bytes per pixel means 16 bits per channel, and the output image and the
// settings both have to agree with that.
template <typename Pixel>
size_t SegmentsOf(const WalkCase& c) {
    SettingValues params = DefaultSettingValues();
    params.length = c.lengthRaw;
    params.addNoise = c.addNoiseRaw;
    OwnedImage map(8, 8, false);
    OwnedImage output(8, 8, sizeof(Pixel) == 8);
    const ScaleInfo scale = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    const RenderMath math = StandardMath();
    const HairSettings settings = MakeHairSettings(params, sizeof(Pixel) == 8, scale, 8, 8);
    const GrowthContext context{settings, scale, SetUpLight(settings, math), map.World(), output.World(), math};
    HairSeed<Pixel> seed{};
    seed.rootX = seed.rootY = 3;
    seed.cellPixelX = seed.cellPixelY = 3;
    // Not limited to full scale: at 16 bits, 65535 in place of 32768 lengthens the same hair from
    // 188 segments to 347.
    seed.rootAlpha = c.rootAlpha;
    seed.noiseLength = 1.0;  // the longest a noisy hair gets
    size_t count = 0;
    // The callback gets its state as a void pointer, so the lambda captures nothing and the
    // counter travels through the first argument.
    const SegmentSink<Pixel> sink{&count, [](void* n, const StrandSegment&, double, const Pixel&) {
                                      ++*static_cast<size_t*>(n);
                                  }};
    GrowStrand(seed, context, &sink);
    return count;
}

// The counts are exact, not upper bounds: the valid cases show that the cut leaves a legal hair
// alone, the others that it takes hold. The smallest raw length still gives one segment.
TEST_P(WalkBound, SegmentCount) {
    const WalkCase& c = GetParam();
    EXPECT_EQ(c.sixteenBit ? SegmentsOf<Pixel16>(c) : SegmentsOf<Pixel8>(c), c.segments);
}

// The longest valid hair is strand length 300, walk limit 18.75. A walk is cut at W = 64.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, WalkBound,
    ::testing::Values(WalkCase{"LongestValidHair8", false, Raw(500), Raw(1), 255, 188},
                      WalkCase{"LongestValidHair16", true, Raw(500), Raw(1), 32768, 188},
                      WalkCase{"AlphaAboveFullScale16", true, Raw(500), Raw(1), 65535, 347},
                      WalkCase{"LargestRawLength", false, INT32_MAX, 0, 255, 640},
                      WalkCase{"LengthTimesNoiseBeyondRange", false, Raw(16448), Raw(32767), 255, 640},
                      WalkCase{"SmallestRawLength", false, INT32_MIN, 0, 255, 1}),
    test::NameOf());

// --- Whole renders -----------------------------------------------------------------------------

struct StoredRender {
    const char* name;
    // Applied on top of the defaults, so a case sets just what it is about. An empty function
    // keeps the defaults for cases that vary the rationals.
    std::function<void(SettingValues&)> values;
    ScaleRational downsampleX{1, 1}, downsampleY{1, 1}, pixelAspect{1, 1};
};
void PrintTo(const StoredRender& c, std::ostream* os) { *os << c.name; }

class StoredValuesRender : public ::testing::TestWithParam<StoredRender> {};

TEST_P(StoredValuesRender, Finishes) {
    const StoredRender& c = GetParam();
    for (const bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16 bits" : "8 bits");
        const OwnedImage input = testing::TestLayer(12, 9, sixteenBit, 8);
        OwnedImage output(12, 9, sixteenBit, 8);
        SettingValues params = DefaultSettingValues();
        params.density = Raw(6);  // few cells: the values under test set the work per cell
        // Runs after the density is set, so a case that wrote the density would replace the small
        // grid.
        c.values(params);
        EXPECT_EQ(RenderInMemory(input.World(), output.World(), params, c.downsampleX, c.downsampleY, c.pixelAspect), 0);
    }
}

// Stores the same raw number in each listed slider, without conversion. Density is not in the
// list, so the grid stays small while the rest is extreme. A new slider is covered only once it is
// added here.
void Extremes(SettingValues& p, int32_t raw) {
    for (int32_t SettingValues::*field :
         {&SettingValues::length, &SettingValues::thickness, &SettingValues::weight, &SettingValues::mapStrength,
          &SettingValues::mapSoftness, &SettingValues::addNoise, &SettingValues::colorInheritance,
          &SettingValues::opacity, &SettingValues::lightHeight, &SettingValues::lightDirection,
          &SettingValues::ambient, &SettingValues::diffuse, &SettingValues::specular, &SettingValues::roughness})
        p.*field = raw;
}

// Roughness acts as a divisor: its default, raw 4915, becomes the exponent 65536 / 4915, about
// 13.3. Zero and a negative value therefore have cases of their own beside the two extremes.
INSTANTIATE_TEST_SUITE_P(
    Extremes, StoredValuesRender,
    ::testing::Values(
        StoredRender{"EverySliderAtItsLargestRaw", [](SettingValues& p) { Extremes(p, INT32_MAX); }},
        StoredRender{"EverySliderAtItsSmallestRaw", [](SettingValues& p) { Extremes(p, INT32_MIN); }},
        StoredRender{"RoughnessZero", [](SettingValues& p) { p.roughness = 0; }},
        StoredRender{"RoughnessNegative", [](SettingValues& p) { p.roughness = -4915; }},
        StoredRender{"NegativeThicknessAndLength",
                     [](SettingValues& p) {
                         p.thickness = Raw(-2);
                         p.length = Raw(-40);
                     }},
        StoredRender{"MapSoftnessBeyond511", [](SettingValues& p) { p.mapSoftness = Raw(30000); }},
        StoredRender{"MapPropertyOutsideItsChoices", [](SettingValues& p) { p.mapProperty = INT32_MIN; }},
        StoredRender{"LongNoisyThickHairs",
                     [](SettingValues& p) {
                         // Length, thickness, weight and noise are large together, so the limits
                         // have to hold for the combination and not just for one slider at a time.
                         p.length = Raw(16448);
                         p.thickness = Raw(16448);
                         p.weight = Raw(16448);
                         p.addNoise = Raw(1000);
                     }},
        StoredRender{"ZeroDenominators", [](SettingValues&) {}, {1, 0}, {1, 0}, {1, 0}},
        StoredRender{"ZeroNumerators", [](SettingValues&) {}, {0, 1}, {0, 1}, {0, 1}},
        StoredRender{"NegativeScales", [](SettingValues&) {}, {-1, 1000000}, {-1, 1}, {-3, 2}},
        StoredRender{"ExtremeRationals", [](SettingValues&) {}, {INT32_MIN, 1}, {INT32_MAX, 1}, {1, UINT32_MAX}}),
    test::NameOf());

}  // namespace
}  // namespace tressa
