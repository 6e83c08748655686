/*
 * Checks hair generation from the random numbers up to the whole grid walk. The first tests pin
 * the generator's sequence and the mixing of hair colour. The rest go through Walk, which builds
 * settings for an input image, runs GenerateHairField and records each segment and progress report
 * through callbacks. They then compare counts, order and coordinates, often between a full run and
 * one with a cancel or a hole. Those comparisons depend on the noise being off, so that hairs on a
 * uniform layer have equal segment counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "hair_field.h"

namespace tressa {
namespace {

using testing::DefaultSettingValues;
using testing::Raw;

TEST(HairRandomTest, FirstTwelveOutputsAndDraws) {
    HairRandom random;
    const int32_t outputs[] = {20659, 27772, 18053, 16709, 20198, 29212, 15158, 17673, 6857, 2373, 5216, 30081};
    for (int32_t expected : outputs) EXPECT_EQ(random.Next(), expected);
    // A second generator starts the sequence again. Each expected draw is 2n / 32767 - 1 for the
    // output n at the same place: 20659 gives 41318 / 32767 - 1 = 0.26096, so draws lie around
    // zero and not between 0 and 1.
    HairRandom draws;
    const double first[] = {0.2609637745292519,   0.695120090334788,   0.10190130314035462,
                            0.019867549668874274, 0.23282570879238262, 0.7830133976256599};
    for (double expected : first) EXPECT_EQ(draws.NextDraw(), expected);
}

TEST(HairColorTest, MixAndAlphaAtBothDepths) {
    SettingValues p = DefaultSettingValues();
    p.color = {0, 81, 57, 22};
    const ScaleInfo scale = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    const HairSettings s8 = MakeHairSettings(p, false, scale, 4, 4);
    const Pixel8 c8 = HairColor(Pixel8{255, 255, 255, 255}, s8);
    // The numbers match three quarters of the hair's own colour plus one quarter of the input,
    // with the fraction dropped: red is 0.75 * 81 + 0.25 * 255 = 124.5, giving 124. Alpha is half
    // of full scale, 127.5, giving 127.
    EXPECT_EQ((std::array<int, 4>{c8.alpha, c8.red, c8.green, c8.blue}), (std::array<int, 4>{127, 124, 106, 80}));
    const HairSettings s16 = MakeHairSettings(p, true, scale, 4, 4);
    const Pixel16 c16 = HairColor(Pixel16{32768, 32768, 32768, 32768}, s16);
    EXPECT_EQ((std::array<int, 4>{c16.alpha, c16.red, c16.green, c16.blue}),
              (std::array<int, 4>{16384, 15998, 13685, 10312}));

    const Pixel8 input{200, 13, 170, 250};
    // Full inheritance must return the input's colour exactly and zero inheritance the hair's own,
    // with no rounding loss at either end. Alpha is left out of both comparisons.
    p.colorInheritance = Raw(1);
    const Pixel8 copied = HairColor(input, MakeHairSettings(p, false, scale, 4, 4));
    EXPECT_EQ((std::array<int, 3>{copied.red, copied.green, copied.blue}), (std::array<int, 3>{13, 170, 250}));
    p.colorInheritance = 0;
    const Pixel8 own = HairColor(input, MakeHairSettings(p, false, scale, 4, 4));
    EXPECT_EQ((std::array<int, 3>{own.red, own.green, own.blue}), (std::array<int, 3>{81, 57, 22}));
}

// Runs the grid walk over `input` with a recording sink and progress.
struct Walk {
    std::vector<std::pair<int32_t, int32_t>> progress;
    // Index of the report to answer with a cancel. The default of -1 matches none, since indices
    // start at 0.
    int32_t answerAtRow = -1;
    int32_t result = 0;

    // Use a fresh Walk for each run: the callbacks append to progress and segments, which are not
    // cleared here, so a second run would spoil the counts.
    void Run(const OwnedImage& input, double density) {
        SettingValues p = DefaultSettingValues();
        p.density = Raw(density);
        p.addNoise = 0;  // every hair of a uniform layer then has the same segment count
        const ScaleInfo scale = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
        const HairSettings s = MakeHairSettings(p, false, scale, input.World().width, input.World().height);
        OwnedImage map(input.World().width, input.World().height, false);
        OwnedImage output(input.World().width, input.World().height, false);
        const RenderMath math = StandardMath();
        const GrowthContext context{s, scale, SetUpLight(s, math), map.World(), output.World(), math};
        const auto report = [](void* ctx, int32_t current, int32_t total) {
            auto& self = *static_cast<Walk*>(ctx);
            self.progress.emplace_back(current, total);
            // The report has just been appended, so size - 1 is its index. The 77 is an arbitrary
            // non-zero answer that can be recognised when it comes back in result.
            return static_cast<int32_t>(self.progress.size()) - 1 == self.answerAtRow ? 77 : 0;
        };
        const SegmentSink<Pixel8> sink{this, [](void* ctx, const StrandSegment& seg, double, const Pixel8& c) {
                                           auto& self = *static_cast<Walk*>(ctx);
                                           self.segments.push_back({seg, c});
                                       }};
        result = GenerateHairField<Pixel8>(context, input.World(), ProgressService{this, report}, &sink);
    }
    struct Drawn {
        StrandSegment segment;
        Pixel8 color;
    };
    std::vector<Drawn> segments;
};

OwnedImage Opaque(int32_t w, int32_t h) {
    OwnedImage image(w, h, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) image.Row<Pixel8>(y)[x] = Pixel8{255, 200, 100, 50};
    return image;
}

TEST(HairFieldTest, TransparentInputGrowsNothingButReportsEveryRow) {
    Walk walk;
    walk.Run(OwnedImage(40, 20, false), 10);  // 10 columns, 5 rows of 4 x 4 cells
    EXPECT_TRUE(walk.segments.empty());
    ASSERT_EQ(walk.progress.size(), 5u);
    // The first number rises by the cell height of 4 for each row, from 40 to 56 out of 60.
    for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(walk.progress[r], std::make_pair(40 + r * 4, 60));
}

TEST(HairFieldTest, NoColumnsStillOneReportPerRow) {
    Walk walk;
    // The layer is opaque, so the missing hairs come from the column count and not from
    // transparency. The rows are still walked, and each one still reports.
    walk.Run(Opaque(2, 200), 10);  // columns = 10 x 2 / 200 = 0
    EXPECT_TRUE(walk.segments.empty());
    EXPECT_EQ(walk.progress.size(), 10u);
}

TEST(HairFieldTest, CancelAfterTheFirstRowStopsTheWalk) {
    Walk full, cancelled;
    full.Run(Opaque(40, 20), 10);
    cancelled.answerAtRow = 0;
    cancelled.Run(Opaque(40, 20), 10);
    EXPECT_EQ(cancelled.result, 77);
    // One report together with some segments shows that a row reports after its hairs are drawn,
    // and that the answer is obeyed before the next row starts.
    EXPECT_EQ(cancelled.progress.size(), 1u);
    // Only row 0's hairs were drawn: ten hairs of the same segment count each.
    ASSERT_FALSE(cancelled.segments.empty());
    EXPECT_EQ(cancelled.segments.size() * 5, full.segments.size());
}

TEST(HairFieldTest, OneTransparentCellRemovesOnlyItsHair) {
    OwnedImage input = Opaque(40, 20);
    Walk full;
    full.Run(input, 10);
    input.Row<Pixel8>(8)[12].alpha = 0;  // origin of cell (3, 2)
    Walk holed;
    holed.Run(input, 10);
    // The grid has 10 x 5 = 50 cells with one hair each, all of the same segment count, so the
    // division is exact.
    const size_t perHair = full.segments.size() / 50;
    ASSERT_EQ(holed.segments.size(), full.segments.size() - perHair);
    // Cells are walked row by row, so 2 * 10 + 3 = 23 hairs come before the missing one. From
    // there on, the holed run lines up with the full run one hair further along.
    const size_t gone = (2 * 10 + 3) * perHair;
    for (size_t i = 0; i < holed.segments.size(); ++i) {
        const auto& a = holed.segments[i].segment;
        const auto& b = full.segments[i < gone ? i : i + perHair].segment;
        // Exact equality past the gap shows that a skipped cell does not shift the random values
        // used by later hairs.
        ASSERT_EQ(a.x0, b.x0) << i;
        ASSERT_EQ(a.y1, b.y1) << i;
    }
}

TEST(HairFieldTest, RootsJitteredOutsideTheImageStillGrow) {
    Walk walk;
    walk.Run(Opaque(40, 20), 10);
    bool left = false;
    // One segment starting left of or above the image is enough; the right and bottom edges are
    // not looked at.
    for (const auto& d : walk.segments) left |= d.segment.x0 < 0 || d.segment.y0 < 0;
    EXPECT_TRUE(left);
}

}  // namespace
}  // namespace tressa
