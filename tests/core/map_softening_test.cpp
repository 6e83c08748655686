/*
 * Checks the blur that softens a map of floats, from its kernel up to the two-pass run over a
 * whole image. Kernel builds weights and tail sums into its own buffers, BlurLine takes one line
 * through ConvolveClamped with them, and ExpectNear compares the result with literal values. The
 * later tests run SoftenMap and its row and column passes on small images, with MemoryServices
 * supplying scratch memory so that a request can be made to fail and leftover blocks can be
 * counted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "map_softening.h"

namespace tressa {
namespace {

// The kernel member points into the two vectors, so a Kernel must outlive every use of it, and a
// copy would still point at its source's buffers. The radius is cut to 1000 for both sizing and
// building: radius 2 gives m = 3 and 5 entries, radius 2000 gives m = 1001 and 1003 entries.
struct Kernel {
    std::vector<float> weights, tails;
    SmoothKernel kernel;
    explicit Kernel(double radius) {
        const int32_t m = static_cast<int32_t>(std::min(radius, 1000.0)) + 1;
        weights.resize(m + 2);
        tails.resize(m + 2);
        kernel.weights = weights.data();
        kernel.tailSums = tails.data();
        BuildSmoothKernel(static_cast<float>(std::min(radius, 1000.0)), m, kernel);
    }
};

std::vector<float> BlurLine(const std::vector<float>& line, double radius) {
    const Kernel k(radius);
    std::vector<float> out(line.size());
    for (size_t i = 0; i < line.size(); ++i)
        out[i] = ConvolveClamped(static_cast<int32_t>(i), static_cast<int32_t>(line.size()), line.data(), k.kernel);
    return out;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 6e-8) << "index " << i;
}

// The weights fit 1 - 3t^2 + 2t^3 at t = d / (radius + 1), divided by their sum over both sides.
// Radius 2 gives 1, 20/27 and 7/27 with a sum of 3, hence 1/3, 20/81 and 7/81.
TEST(SmoothKernelTest, WeightsAndTailSums) {
    ExpectNear(Kernel(2).weights, {0.3333333f, 0.2469136f, 0.0864198f, 0, 0});
    const Kernel two(2);
    // Entry k sums the weights from k outwards, so entry 1 is 20/81 + 7/81 = 1/3. Entry 0 is not
    // compared.
    ExpectNear({two.tails.begin() + 1, two.tails.end()}, {0.3333334f, 0.0864198f, 0, 0});
    ExpectNear(Kernel(0.5).weights, {0.6585366f, 0.1707317f, 0});
    ExpectNear(Kernel(1).weights, {0.5f, 0.25f, 0, 0});
    ExpectNear(Kernel(3).weights, {0.25f, 0.2109375f, 0.125f, 0.0390625f, 0, 0});
    EXPECT_EQ(Kernel(2.5).kernel.tapCount, 3);
    EXPECT_EQ(Kernel(3).kernel.tapCount, 4);
    EXPECT_EQ(Kernel(2000).kernel.tapCount, 1001);
    EXPECT_EQ(Kernel(2000).weights.back(), 0.0f);
}

TEST(ConvolveTest, ImpulseStepAndEdges) {
    ExpectNear(BlurLine({0, 0, 0, 1, 0, 0, 0}, 2), {0, 0.0864198f, 0.2469136f, 0.3333333f, 0.2469136f, 0.0864198f, 0});
    // Samples beyond an end repeat the end sample, and the tail sums supply their weight: index 0
    // gets 1/3 + 1/3, index 1 gets 20/81 + 7/81.
    ExpectNear(BlurLine({1, 0, 0, 0, 0}, 2), {0.6666667f, 0.3333334f, 0.0864198f, 0, 0});
    ExpectNear(BlurLine({0, 0, 0, 1, 1, 1}, 2), {0, 0.0864198f, 0.3333334f, 0.6666667f, 0.9135803f, 1});
    ExpectNear(BlurLine({0.25f}, 7), {0.25f});
    ExpectNear(BlurLine(std::vector<float>(9, 0.6f), 3.5), std::vector<float>(9, 0.6f));
}

TEST(SoftenMapTest, RadiiChooseThePasses) {
    // Four bytes per pixel also fit one float, so this image serves as a map: 24 bytes of values
    // per row, then 8 of padding.
    OwnedImage map(6, 5, false, 8, 0x5C);
    const auto fill = [&] {
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x) map.Row<float>(y)[x] = (x == 2 && y == 2) ? 1.0f : 0.0f;
    };
    const ScratchAllocator none{};
    MemoryServices services;
    const ScratchAllocator scratch = services.Bind().scratch;

    fill();
    SoftenMap(0, -1, map.World(), scratch);
    EXPECT_EQ(map.Row<float>(2)[2], 1.0f);

    fill();
    SoftenMap(2, 0, map.World(), scratch);  // rows only
    EXPECT_NEAR(map.Row<float>(2)[3], 0.2469136f, 6e-8);
    EXPECT_EQ(map.Row<float>(1)[2], 0.0f);

    fill();
    SoftenMap(2, 2, map.World(), scratch);
    EXPECT_NEAR(map.Row<float>(1)[2], 0.0823045f, 1e-7);  // 1/3 across, 20/81 one row away: 20/243
    EXPECT_EQ(services.ScratchOutstanding(), 0);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t b = 24; b < 32; ++b) EXPECT_EQ(map.Row<unsigned char>(y)[b], 0x5C);

    fill();
    SoftenMap(2, 2, map.World(), none);  // no allocator: nothing happens
    EXPECT_EQ(map.Row<float>(2)[2], 1.0f);
}

TEST(SoftenMapTest, OnePixelWideOrHighKeepsItsValues) {
    MemoryServices services;
    const ScratchAllocator scratch = services.Bind().scratch;
    OwnedImage column(1, 4, false, 4);
    for (int32_t y = 0; y < 4; ++y) column.Row<float>(y)[0] = 0.3f;
    BlurMapRows(5, column.World(), scratch);
    for (int32_t y = 0; y < 4; ++y) EXPECT_NEAR(column.Row<float>(y)[0], 0.3f, 3e-8);
    OwnedImage row(4, 1, false);
    for (int32_t x = 0; x < 4; ++x) row.Row<float>(0)[x] = 0.1f * x;
    BlurMapColumns(5, row.World(), scratch);
    for (int32_t x = 0; x < 4; ++x) EXPECT_NEAR(row.Row<float>(0)[x], 0.1f * x, 3e-8);
}

// Each pass obtains weights, tail sums and a line buffer in that order; a failure at any of
// them skips that pass only and releases what it had.
TEST(SoftenMapTest, ScratchFailureSkipsOnlyThatPass) {
    // Requests 1 to 3 belong to the row pass and 4 to 6 to the column pass. The pass that still
    // runs spreads the centre value along its own direction only.
    for (int32_t failing = 1; failing <= 6; ++failing) {
        MemoryServices services;
        services.FailScratchAt(failing);
        const ScratchAllocator scratch = services.Bind().scratch;
        OwnedImage map(5, 5, false);
        map.Row<float>(2)[2] = 1.0f;
        SoftenMap(2, 2, map.World(), scratch);
        const bool rowsRan = failing > 3;
        EXPECT_EQ(map.Row<float>(2)[3] != 0.0f, rowsRan) << failing;
        EXPECT_EQ(map.Row<float>(3)[2] != 0.0f, !rowsRan) << failing;
        EXPECT_EQ(services.ScratchOutstanding(), 0) << failing;
    }
}

}  // namespace
}  // namespace tressa
