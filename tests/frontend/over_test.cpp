/*
 * Checks the compositing of a hair pixel over a plate pixel at both depths. A case holds its
 * pixels in 16-bit form; Composite narrows them to the depth under test, runs CompositeOver on
 * one-pixel images and widens the result for comparison. The result is read from the hair image,
 * which CompositeOver overwrites. A last test covers plates that do not match the hair.
 */
#include "over.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "case_name.h"

namespace tressa {
namespace {

// Colours are not premultiplied by alpha. Full scale is 255 in 8-bit cases and 32768, not 65535,
// in 16-bit ones.
struct OverCase {
    const char* what;
    bool sixteenBit;
    Pixel16 hair, plate, expected;  // 8-bit cases hold 8-bit values
};
void PrintTo(const OverCase& c, std::ostream* os) { *os << c.what; }

class OverPixel : public ::testing::TestWithParam<OverCase> {};

template <typename Pixel>
Pixel As(const Pixel16& p) {
    using C = typename DepthTraits<Pixel>::Channel;
    // The casts are needed because brace initialisation refuses narrowing from 16 to 8 bits. The
    // order is alpha, red, green, blue.
    return {static_cast<C>(p.alpha), static_cast<C>(p.red), static_cast<C>(p.green), static_cast<C>(p.blue)};
}

template <typename Pixel>
Pixel16 Composite(const OverCase& c) {
    // The plate's row has 16 bytes of padding filled with 0xAB and the hair's has none, so the two
    // row lengths differ although the sizes match.
    OwnedImage hair(1, 1, c.sixteenBit), plate(1, 1, c.sixteenBit, 16, 0xAB);
    hair.Row<Pixel>(0)[0] = As<Pixel>(c.hair);
    plate.Row<Pixel>(0)[0] = As<Pixel>(c.plate);
    CompositeOver(hair, plate);
    const Pixel& o = hair.Row<Pixel>(0)[0];
    return {o.alpha, o.red, o.green, o.blue};
}

TEST_P(OverPixel, Composites) {
    const OverCase& c = GetParam();
    const Pixel16 o = c.sixteenBit ? Composite<Pixel16>(c) : Composite<Pixel8>(c);
    EXPECT_EQ(o.alpha, c.expected.alpha) << c.what;
    EXPECT_EQ(o.red, c.expected.red) << c.what;
    EXPECT_EQ(o.green, c.expected.green) << c.what;
    EXPECT_EQ(o.blue, c.expected.blue) << c.what;
}

// Faint over faint, worked: alpha is 1 + 1 * 254 / 255 = 1.996, stored as 2, and each colour is
// 255 * 1 / 1.996 = 127.75, stored as 128.
INSTANTIATE_TEST_SUITE_P(
    Pixels, OverPixel,
    ::testing::Values(
        OverCase{"no hair shows the plate", false, {0, 9, 9, 9}, {128, 10, 20, 30}, {128, 10, 20, 30}},
        OverCase{"opaque hair hides the plate", false, {255, 200, 100, 50}, {255, 1, 2, 3}, {255, 200, 100, 50}},
        OverCase{"nothing at all is transparent black", false, {0, 9, 9, 9}, {0, 7, 7, 7}, {0, 0, 0, 0}},
        OverCase{"half hair over an opaque plate", false, {128, 255, 0, 0}, {255, 0, 0, 255}, {255, 128, 0, 127}},
        // alpha 91.8 -> 92; red 13005 / 91.8 = 141.7 -> 142 (the rounded alpha would give 141.4)
        OverCase{"colour divides by the unrounded alpha", false, {51, 255, 0, 0}, {51, 0, 0, 0}, {92, 142, 0, 0}},
        OverCase{"both partly transparent", false, {200, 10, 250, 3}, {77, 240, 5, 99}, {217, 28, 231, 10}},
        OverCase{"faint over faint", false, {1, 255, 255, 255}, {1, 0, 0, 0}, {2, 128, 128, 128}},
        OverCase{"16 bits: half over opaque", true, {16384, 32768, 0, 0}, {32768, 0, 32768, 0}, {32768, 16384, 16384, 0}},
        OverCase{"16 bits: both partly transparent", true, {12345, 30000, 100, 32768}, {20000, 1, 32768, 500},
                 {24810, 14928, 16513, 16556}},
        OverCase{"16 bits: a trace of hair", true, {1, 32768, 0, 0}, {32767, 0, 0, 0}, {32767, 1, 0, 0}},
        OverCase{"16 bits: full scale stays full scale", true, {20000, 32768, 32768, 32768},
                 {30000, 32768, 32768, 32768}, {31689, 32768, 32768, 32768}}),
    test::NameOf());

// The first plate differs only in height, the second only in depth, so each check is reached on
// its own.
TEST(CompositeOver, RefusesAPlateOfAnotherSizeOrDepth) {
    OwnedImage hair(2, 2, false);
    EXPECT_THROW(CompositeOver(hair, OwnedImage(2, 3, false)), std::invalid_argument);
    EXPECT_THROW(CompositeOver(hair, OwnedImage(2, 2, true)), std::invalid_argument);
}

}  // namespace
}  // namespace tressa
