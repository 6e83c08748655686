#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "strand_rasterizer.h"

namespace tressa {
namespace {

template <typename Pixel>
struct Canvas {
    OwnedImage image;
    explicit Canvas(int32_t w = 32, int32_t h = 24, int32_t padding = 12)
        : image(w, h, sizeof(Pixel) == 8, padding, 0) {}
    Pixel& At(int32_t x, int32_t y) { return image.Row<Pixel>(y)[x]; }
    int ChangedPixels() const {
        int n = 0;
        for (int32_t y = 0; y < image.World().height; ++y)
            for (int32_t x = 0; x < image.World().width; ++x) {
                const Pixel& p = image.Row<Pixel>(y)[x];
                n += (p.alpha | p.red | p.green | p.blue) != 0;
            }
        return n;
    }
};

template <typename Pixel>
Pixel White() {
    const auto f = static_cast<decltype(Pixel::alpha)>(DepthTraits<Pixel>::kFullScale);
    return Pixel{f, f, f, f};
}

template <typename Pixel>
class RasterizerTest : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(RasterizerTest, Depths);

TYPED_TEST(RasterizerTest, DegenerateSegmentsDrawNothing) {
    struct Case {
        StrandSegment s;
        double radius;
    };
    const Case cases[] = {
        {{5, 5, 5, 5}, 2},            // coincident ends
        {{5, 5, 5.0009, 5}, 2},       // length at most 0.001
        {{5, 5, 15, 5}, 0.09},        // radius below 0.1
        {{0, 5, 1000.002, 5}, 2},     // longer than 1000
        {{-50, -50, -40, -45}, 2},    // wholly outside
        {{100, 5, 120, 5}, 2},        // wholly right of the image
    };
    for (const Case& c : cases) {
        Canvas<TypeParam> canvas;
        DrawStrandSegment<TypeParam>(c.s, c.radius, canvas.image.World(), White<TypeParam>());
        EXPECT_EQ(canvas.ChangedPixels(), 0) << c.s.x0 << "," << c.s.y0 << " - " << c.s.x1 << "," << c.s.y1;
    }
}

TYPED_TEST(RasterizerTest, LengthThousandDraws) {
    Canvas<TypeParam> canvas;
    DrawStrandSegment<TypeParam>({0, 5, 1000, 5}, 2, canvas.image.World(), White<TypeParam>());
    EXPECT_GT(canvas.ChangedPixels(), 0);
}

TYPED_TEST(RasterizerTest, CoverageAcrossAndAtTheEnds) {
    using Pixel = TypeParam;
    const bool deep = sizeof(Pixel) == 8;
    const int32_t full = DepthTraits<Pixel>::kFullScale;
    Canvas<Pixel> canvas;
    DrawStrandSegment<Pixel>({10, 10, 20, 10}, 2, canvas.image.World(), White<Pixel>());
    EXPECT_EQ(canvas.At(15, 10).alpha, full);
    EXPECT_EQ(canvas.At(15, 11).alpha, deep ? 16384 : 127);
    EXPECT_EQ(canvas.At(10, 10).alpha, deep ? 13492 : 104);
    EXPECT_EQ(canvas.At(9, 10).alpha, 0);
    EXPECT_EQ(canvas.At(21, 10).alpha, 0);
    EXPECT_EQ(canvas.At(15, 12).alpha, 0);  // exactly the radius away
}

TYPED_TEST(RasterizerTest, ThinnestRadiusDrawsTheAxis) {
    using Pixel = TypeParam;
    const int32_t full = DepthTraits<Pixel>::kFullScale;
    Canvas<Pixel> canvas;
    DrawStrandSegment<Pixel>({10, 10, 20, 10}, 0.1, canvas.image.World(), White<Pixel>());
    for (int32_t x = 11; x <= 19; ++x) EXPECT_EQ(canvas.At(x, 10).alpha, full) << x;
    // An end pixel is covered 0.41 (truncated), as at the end of a thicker strand.
    const int32_t end = sizeof(Pixel) == 8 ? 13492 : 104;
    EXPECT_EQ(canvas.At(10, 10).alpha, end);
    EXPECT_EQ(canvas.At(20, 10).alpha, end);
    EXPECT_EQ(canvas.ChangedPixels(), 11);
}

TYPED_TEST(RasterizerTest, NeverExceedsFullScaleAndLeavesPaddingAlone) {
    using Pixel = TypeParam;
    Canvas<Pixel> canvas(20, 20, 12);
    const ImageBytes before = canvas.image.Bytes();
    for (int i = 0; i < 40; ++i) {
        const double a = i * 0.37;
        DrawStrandSegment<Pixel>({-5.0 + i, 3.0 + a, 25.0 - i * 0.5, 17.0 - a}, 0.5 + i * 0.1, canvas.image.World(),
                                 White<Pixel>());
    }
    const int32_t full = DepthTraits<Pixel>::kFullScale;
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) EXPECT_LE(canvas.At(x, y).alpha, full);
        const unsigned char* row = canvas.image.template Row<unsigned char>(y);
        for (int32_t b = 20 * int32_t(sizeof(Pixel)); b < canvas.image.World().rowBytes; ++b)
            ASSERT_EQ(row[b], before[size_t(y) * canvas.image.World().rowBytes + b]);
    }
}

TYPED_TEST(RasterizerTest, TransparentDestinationTakesTheSourceWhole) {
    using Pixel = TypeParam;
    Canvas<Pixel> canvas;
    canvas.At(15, 12) = Pixel{0, 7, 8, 9};
    const Pixel color{1, 100, 200, 300 % 256};
    // The band reaches (15, 12) with coverage 0: alpha 1 times less than one.
    DrawStrandSegment<Pixel>({10, 10, 20, 10}, 2.5, canvas.image.World(), color);
    const Pixel& p = canvas.At(15, 12);
    EXPECT_EQ(p.alpha, 0);
    EXPECT_EQ(p.red, 100);
    EXPECT_EQ(p.green, 200);
    EXPECT_EQ(p.blue, 300 % 256);
}

TEST(RasterizerCompositeTest, ExamplesAtBothDepths) {
    {
        // Coverage 128 of white over opaque black at 8 bits.
        Canvas<Pixel8> canvas;
        canvas.At(15, 10) = Pixel8{255, 0, 0, 0};
        // On the axis: a = (1 - 0) x colour alpha, so colour alpha 128 gives coverage 128.
        DrawStrandSegment<Pixel8>({10, 10, 20, 10}, 2, canvas.image.World(), Pixel8{128, 255, 255, 255});
        const Pixel8 p = canvas.At(15, 10);
        EXPECT_EQ((std::array<int, 4>{p.alpha, p.red, p.green, p.blue}), (std::array<int, 4>{255, 128, 128, 128}));
    }
    {
        Canvas<Pixel16> canvas;
        canvas.At(15, 10) = Pixel16{16384, 0, 0, 0};
        DrawStrandSegment<Pixel16>({10, 10, 20, 10}, 2, canvas.image.World(), Pixel16{16384, 32768, 32768, 32768});
        const Pixel16 p = canvas.At(15, 10);
        EXPECT_EQ((std::array<int, 4>{p.alpha, p.red, p.green, p.blue}),
                  (std::array<int, 4>{24576, 21845, 21845, 21845}));
    }
}

// The vector composite divides in floats at 8 bits and in doubles at 16, and divides by 255 as a
// multiply and shift. Truncated quotients are monotonic in the numerator, so each claim holds for
// every numerator once it holds for the largest that leaves each quotient: n = q * s + s - 1.
TEST(RasterizerCompositeTest, ShortcutQuotientsAreExactWithinTheirBounds) {
    // 8 bits: numerators at most 255 times the divisor, divisors up to 255 * 255.
    for (uint32_t s = 1; s <= 255u * 255u; ++s) {
        for (uint32_t q = 0; q <= 255; ++q) {
            const uint32_t n = q * s + s - 1;
            ASSERT_EQ(static_cast<uint32_t>(static_cast<float>(n) / static_cast<float>(s)), q) << n << " / " << s;
        }
    }
    // 16 bits: numerators below 2^32 and divisors below 2^18; the largest quotients for each divisor
    // have the widest rounding.
    for (uint64_t s = 1; s < (uint64_t{1} << 18); ++s) {
        const uint64_t q = ((uint64_t{1} << 32) - s) / s;
        for (const uint64_t n : {q * s, q * s + s - 1}) {
            ASSERT_EQ(static_cast<uint64_t>(static_cast<double>(n) / static_cast<double>(s)), q) << n << " / " << s;
        }
    }
    for (uint32_t x = 0; x <= 255u * 255u; ++x) ASSERT_EQ((x * 32897u) >> 23, x / 255u) << x;
}

// An image without pixels (no columns, or no pixel memory) gets no rows or columns to draw in,
// and its row padding stays as it was.
TEST(RasterizerEdgeTest, EmptyDestinationReceivesNothing) {
    OwnedImage empty(0, 5, false, 8, 0x5C);
    DrawStrandSegment<Pixel8>({0, 0, 3, 3}, 2, empty.World(), Pixel8{255, 1, 2, 3});
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t b = 0; b < 8; ++b) EXPECT_EQ(empty.Row<unsigned char>(y)[b], 0x5C) << y << " " << b;
    ImageWorld none{};
    none.width = 4;
    none.height = 4;
    none.rowBytes = 16;
    for (const ImageWorld& world : {empty.World(), none}) {
        const PixelSpan rows = StrandSegmentRows({0, 0, 3, 3}, 2, world);
        const PixelSpan columns = StrandSegmentColumns({0, 0, 3, 3}, 2, world);
        EXPECT_GT(rows.first, rows.last);
        EXPECT_GT(columns.first, columns.last);
    }
    DrawStrandSegment<Pixel8>({0, 0, 3, 3}, 2, none, Pixel8{255, 1, 2, 3});  // no write through null
}

}  // namespace
}  // namespace tressa
