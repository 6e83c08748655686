/*
 * Grows single strands with GrowStrand and checks the segments and colours it hands out, along
 * with the light computed by SetUpLight. Hair holds the parameters and images; its Grow derives
 * settings, a context and a seed from them and passes a sink whose Emit appends each segment to a
 * Recorded. Tests set fields of params before calling Grow, because each call builds the settings
 * anew. The noise test builds the same chain by hand, since Grow has no argument for noise values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "strand_growth.h"

namespace tressa {
namespace {

using testing::DefaultSettingValues;
using testing::Raw;

// segments and colors run in parallel: index i in both belongs to the same emitted segment. Emit
// receives its target as an untyped pointer, so ctx has to be a Recorded of the same Pixel type.
template <typename Pixel>
struct Recorded {
    std::vector<StrandSegment> segments;
    std::vector<Pixel> colors;
    static void Emit(void* ctx, const StrandSegment& s, double, const Pixel& c) {
        auto& self = *static_cast<Recorded*>(ctx);
        self.segments.push_back(s);
        self.colors.push_back(c);
    }
};

// A flat 8 x 8 map, full resolution, the light straight above unless changed.
template <typename Pixel>
struct Hair {
    SettingValues params = DefaultSettingValues();
    OwnedImage map{8, 8, false};
    // Eight bytes per pixel means four 16-bit channels, so the pixel size selects the depth here
    // and in Grow. The map stays at 8 bits for both.
    OwnedImage output{8, 8, sizeof(Pixel) == 8};
    ScaleInfo scale = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    RenderMath math = StandardMath();

    // Add Noise is above zero by default. At 0 the noise values of a seed have no effect.
    Hair() { params.addNoise = 0; }

    // rootAlpha is on the scale of the pixel depth, 255 for full alpha at 8 bits and 32768 at 16,
    // and it affects the strand length.
    Recorded<Pixel> Grow(int32_t rootAlpha, Pixel color = Pixel{}) {
        const HairSettings settings = MakeHairSettings(params, sizeof(Pixel) == 8, scale, 8, 8);
        const GrowthContext context{settings, scale, SetUpLight(settings, math), map.World(), output.World(), math};
        HairSeed<Pixel> seed{};
        seed.rootX = seed.rootY = 3;
        seed.cellPixelX = seed.cellPixelY = 3;
        seed.rootAlpha = rootAlpha;
        seed.hairColor = color;
        Recorded<Pixel> recorded;
        // The sink points at the local recorded, which therefore has to exist until GrowStrand
        // returns.
        const SegmentSink<Pixel> sink{&recorded, &Recorded<Pixel>::Emit};
        GrowStrand(seed, context, &sink);
        return recorded;
    }
};

// Length25 is (255 + 45) x 25 x 0.001 = 7.5 long and takes 5 segments; Strand16 is 250 x 64 x
// 0.001 = 16 long and takes 11. A zero or negative length still gives one segment.
TEST(StrandGrowthTest, SegmentCountsFollowTheWalk) {
    struct Case {
        const char* name;
        double length;
        int32_t rootAlpha8;
        size_t segments;
        bool sameAt16;  // a full-alpha 16-bit root gives the same strand length
    };
    // Strand length = (rootAlpha + 45) x Length x 0.001 at 8 bits.
    const Case cases[] = {{"Length25", 25, 255, 5, true},
                          {"Strand16", 64, 205, 11, false},
                          {"Strand4.8", 16, 255, 3, true},
                          {"ZeroLength", 0, 255, 1, true},
                          {"NegativeLength", -5, 255, 1, true}};
    for (const Case& c : cases) {
        Hair<Pixel8> hair8;
        hair8.params.length = Raw(c.length);
        EXPECT_EQ(hair8.Grow(c.rootAlpha8).segments.size(), c.segments) << c.name;
        // The 16-bit run uses full alpha, which corresponds to 255 but not to the 205 of Strand16.
        if (!c.sameAt16) continue;
        Hair<Pixel16> hair16;
        hair16.params.length = Raw(c.length);
        EXPECT_EQ(hair16.Grow(32768).segments.size(), c.segments) << c.name;
    }
}

TEST(StrandGrowthTest, FlatMapWithoutWeightGoesStraightOut) {
    Hair<Pixel8> hair;
    hair.params.weight = 0;
    // Binding the loop to a member of the returned temporary keeps the whole result alive until
    // the loop ends.
    for (const StrandSegment& s : hair.Grow(255).segments) {
        EXPECT_NEAR(s.x1 - s.x0, 0.0, 1e-12);
        EXPECT_NEAR(s.y1 - s.y0, 0.0, 1e-12);
    }
    hair.params.weight = Raw(3);
    const auto bent = hair.Grow(255).segments;
    // Weight bends the strand toward larger y, and the bend builds up, so each segment moves
    // further in y than the one before. Each start must equal the previous end exactly, or the
    // strand would have gaps.
    for (size_t i = 1; i < bent.size(); ++i) {
        EXPECT_GT(bent[i].y1 - bent[i].y0, bent[i - 1].y1 - bent[i - 1].y0);
        EXPECT_EQ(bent[i].x0, bent[i - 1].x1);
        EXPECT_EQ(bent[i].y0, bent[i - 1].y1);
    }
}

TEST(StrandGrowthTest, LightSetUp) {
    const RenderMath math = StandardMath();
    SettingValues p = DefaultSettingValues();
    const ScaleInfo scale = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    struct Case {
        double height, direction;
        LightVector light;
    };
    // Height is in percent and direction in degrees, clockwise from the top of the image: 0 gives
    // y = -1 and 90 gives x = 1. At heights of 100 and -100 the direction has no influence, so 37
    // and 10 are arbitrary.
    const Case cases[] = {{100, 37, {0, 0, 1}},   {-100, 10, {0, 0, -1}}, {0, 0, {0, -1, 0}},
                          {0, 90, {1, 0, 0}},     {0, 180, {0, 1, 0}},    {0, -90, {-1, 0, 0}}};
    for (const Case& c : cases) {
        p.lightHeight = Raw(c.height);
        p.lightDirection = Raw(c.direction);
        const LightSetup l = SetUpLight(MakeHairSettings(p, false, scale, 4, 4), math);
        EXPECT_NEAR(l.light.x, c.light.x, 1e-12) << c.height << " " << c.direction;
        EXPECT_NEAR(l.light.y, c.light.y, 1e-12);
        EXPECT_NEAR(l.light.z, c.light.z, 1e-12);
    }
    // directionZ stays finite at strength 0 and ignores the sign of the strength, so -60 and 60
    // must agree.
    p.mapStrength = 0;
    EXPECT_DOUBLE_EQ(SetUpLight(MakeHairSettings(p, false, scale, 4, 4), math).directionZ, 10000.0);
    p.mapStrength = Raw(-60);
    const double negative = SetUpLight(MakeHairSettings(p, false, scale, 4, 4), math).directionZ;
    p.mapStrength = Raw(60);
    EXPECT_EQ(SetUpLight(MakeHairSettings(p, false, scale, 4, 4), math).directionZ, negative);
}

TEST(StrandGrowthTest, ShadingOfTheSegmentColour) {
    // Light straight above and a hair straight out of the image: facing is 1.
    struct Case {
        const char* name;
        double ambient, diffuse, specular, lightHeight;
        uint8_t channel;
        uint8_t expected;
    };
    // The number in a name is the brightness Y, here ambient plus diffuse. Up to 0.5 the channel
    // is scaled by 2Y: 200 x 0.5 = 100. Above that it moves toward white by 2Y - 1: 100 + 155 x
    // 0.2 = 131. In the last case the hair faces away from the light, so diffuse and specular add
    // nothing, and ambient 60 alone gives the same 131.
    const Case cases[] = {
        {"Y0.6", 10, 50, 0, 100, 100, 131},
        {"Y0.25", 0, 25, 0, 100, 200, 100},
        {"Y0.5Unchanged", 0, 50, 0, 100, 77, 77},
        {"WhiteAtOne", 50, 100, 0, 100, 10, 255},
        {"BlackAtZero", 0, 0, 0, 100, 200, 0},
        {"FacingAwayTakesAmbient", 60, 200, 200, -100, 100, 131},
    };
    for (const Case& c : cases) {
        Hair<Pixel8> hair;
        hair.params.weight = 0;
        hair.params.mapStrength = 0;  // facing 1 to within 1e-11
        hair.params.ambient = Raw(c.ambient);
        hair.params.diffuse = Raw(c.diffuse);
        hair.params.specular = Raw(c.specular);
        hair.params.lightHeight = Raw(c.lightHeight);
        // Alpha 99 must come through unshaded, whatever the brightness does to the colour
        // channels.
        const auto r = hair.Grow(255, Pixel8{99, c.channel, c.channel, c.channel});
        // Without this an empty result would pass, since the loop below would check nothing.
        ASSERT_FALSE(r.colors.empty());
        for (const Pixel8& p : r.colors) {
            EXPECT_EQ(p.red, c.expected) << c.name;
            EXPECT_EQ(p.blue, c.expected) << c.name;
            EXPECT_EQ(p.alpha, 99) << c.name;
        }
    }
}

TEST(StrandGrowthTest, NoiseOnlyActsWhenAddNoiseIsPositive) {
    Hair<Pixel8> hair;
    hair.params.addNoise = 0;
    const HairSettings settings = MakeHairSettings(hair.params, false, hair.scale, 8, 8);
    const GrowthContext context{settings, hair.scale, SetUpLight(settings, hair.math), hair.map.World(),
                                hair.output.World(), hair.math};
    // The two seeds differ only in their noise values, so any difference between the strands would
    // come from noise.
    HairSeed<Pixel8> quiet{}, noisy{};
    quiet.rootX = noisy.rootX = 4;
    quiet.rootAlpha = noisy.rootAlpha = 255;
    noisy.noiseX = 1;
    noisy.noiseLength = -1;
    Recorded<Pixel8> a, b;
    const SegmentSink<Pixel8> sa{&a, &Recorded<Pixel8>::Emit}, sb{&b, &Recorded<Pixel8>::Emit};
    GrowStrand(quiet, context, &sa);
    GrowStrand(noisy, context, &sb);
    // This has to stop the test on a mismatch, because the loop indexes b by the size of a.
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (size_t i = 0; i < a.segments.size(); ++i) EXPECT_EQ(a.segments[i].x1, b.segments[i].x1);

    // Add Noise 1 with length noise -1 gives a strand of length 0: one segment.
    hair.params.addNoise = Raw(1);
    // Changing params does not alter settings that were already converted, so both the settings
    // and the context are built again.
    const HairSettings full = MakeHairSettings(hair.params, false, hair.scale, 8, 8);
    const GrowthContext fullContext{full, hair.scale, SetUpLight(full, hair.math), hair.map.World(),
                                    hair.output.World(), hair.math};
    Recorded<Pixel8> c;
    const SegmentSink<Pixel8> sc{&c, &Recorded<Pixel8>::Emit};
    GrowStrand(noisy, fullContext, &sc);
    // The length factor is 1 + 1 x -1 = 0, and as in the ZeroLength case one segment remains.
    EXPECT_EQ(c.segments.size(), 1u);
}

}  // namespace
}  // namespace tressa
