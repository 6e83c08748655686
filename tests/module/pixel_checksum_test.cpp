// The audit's checksum of what a module must only read: any byte of a pixel written shows, the
// row padding never does, and the value is the same however many threads share the work.
#include <gtest/gtest.h>

#include <string>

#include "borrowed_resources.h"
#include "case_name.h"
#include "module_fixture.h"
#include "render_session.h"

namespace tressa::hostaudit::testing {
namespace {

using detail::PixelChecksum;

struct Shape {
    const char* name;
    int32_t width, height;
    bool sixteenBit;
    int32_t padding;
};
void PrintTo(const Shape& c, std::ostream* os) { *os << c.name; }

// Widths whose rows end inside a block of words and on its edge; heights of one and several
// bands of rows.
const Shape kShapes[] = {
    {"OnePixel", 1, 1, false, 0},      {"OneDeepPixelPadded", 1, 1, true, 3},
    {"RowOfSeventeen", 17, 2, false, 5}, {"BlockWideDeep", 8, 3, true, 0},
    {"SeveralBands", 19, 70, false, 4},  {"SeveralBandsDeep", 5, 97, true, 8},
};

class Checksum : public ::testing::TestWithParam<Shape> {};

TEST_P(Checksum, ShowsEveryPixelByteAndNoPadding) {
    const Shape& s = GetParam();
    OwnedImage image = MakeLayer(s.width, s.height, s.sixteenBit, s.padding, 7);
    const uint64_t before = PixelChecksum(image.World());
    const int32_t pixelBytes = s.width * image.PixelBytes();
    for (int32_t y = 0; y < s.height; ++y) {
        unsigned char* row = image.Row<unsigned char>(y);
        for (int32_t x = 0; x < image.RowBytes(); ++x) {
            row[x] ^= 0x10;
            const bool changed = PixelChecksum(image.World()) != before;
            row[x] ^= 0x10;
            if (changed != (x < pixelBytes)) {
                ADD_FAILURE() << "byte " << x << " of row " << y << (changed ? " (padding) shows" : " does not show");
                return;
            }
        }
    }
}

TEST_P(Checksum, TheSameOnAnyNumberOfThreads) {
    const Shape& s = GetParam();
    const OwnedImage image = MakeLayer(s.width, s.height, s.sixteenBit, s.padding, 3);
    const uint64_t alone = PixelChecksum(image.World());
    modulehost::detail::RenderSession session;
    for (int32_t threads : {1, 2, 3, 8}) {
        const modulehost::ShareWork share = [&](int32_t count, const std::function<void(int32_t)>& task) {
            session.ParallelFor(count, threads, task);
        };
        EXPECT_EQ(PixelChecksum(image.World(), share), alone) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Checksum, ::testing::ValuesIn(kShapes),
                         test::NameOf());

}  // namespace
}  // namespace tressa::hostaudit::testing
