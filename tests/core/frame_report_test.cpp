// The report every whole-frame comparison prints, and the golden frames' files holding a frame exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "frame_difference.h"
#include "golden_png.h"

namespace tressa {
namespace {

// Needs a width of at least 2, because alpha is divided by w - 1. The padding is filled with 0x5A,
// so frames with different padding still hold equal pixels.
OwnedImage Ramp(int32_t w, int32_t h, bool deep, int32_t padding) {
    OwnedImage image(w, h, deep, padding, 0x5A);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (deep) {
                // Alpha reaches full scale exactly in the last column: 4 * 32768 / 4 = 32768 for
                // five columns. Pixel (4, 1) becomes (32768, 8, 32763, 259), the values quoted in
                // a report below.
                image.Row<Pixel16>(y)[x] = {static_cast<uint16_t>(x * 32768 / (w - 1)), static_cast<uint16_t>(y * 7 + 1),
                                            static_cast<uint16_t>(32767 - x), static_cast<uint16_t>(x * y + 255)};
            } else {
                // Pixel (3, 2) of a five-column ramp becomes (191, 15, 251, 6): 3 * 255 / 4 is cut
                // to 191.
                image.Row<Pixel8>(y)[x] = {static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 7 + 1),
                                           static_cast<uint8_t>(254 - x), static_cast<uint8_t>(x * y)};
            }
        }
    return image;
}

struct ReportCase {
    const char* name;
    bool deep;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*change)(OwnedImage&);
    const char* report;
};

const ReportCase kReports[] = {
    {"EqualWithOtherPadding8", false, [](OwnedImage&) {}, ""},
    {"OneChannel8", false, [](OwnedImage& i) { i.Row<Pixel8>(2)[3].green = 200; },
     "first differing pixel (3, 2) ARGB got (191, 15, 200, 6) want (191, 15, 251, 6); 1 of 30 pixels differ; "
     "largest difference 51 (G at (3, 2))"},
    // The first difference in reading order is not the largest.
    {"LargestLater16", true,
     [](OwnedImage& i) {
         // A difference of 1 at (4, 1) comes first in reading order; the next line makes one of
         // 30000 at (0, 3), where alpha was 0. The report has to keep the two apart.
         i.Row<Pixel16>(1)[4].blue += 1;
         i.Row<Pixel16>(3)[0].alpha = 30000;
     },
     "first differing pixel (4, 1) ARGB got (32768, 8, 32763, 260) want (32768, 8, 32763, 259); 2 of 30 pixels "
     "differ; largest difference 30000 (A at (0, 3))"},
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class FrameReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FrameReport, NamesTheFirstPixelItsValuesAndTheLargestDifference) {
    const ReportCase& c = GetParam();
    const OwnedImage want = Ramp(5, 6, c.deep, 0);
    // Only this frame has padding, so the comparison must step through each frame by its own row
    // size.
    OwnedImage got = Ramp(5, 6, c.deep, 12);
    c.change(got);
    EXPECT_EQ(FrameDifference(got, want), c.report);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameReport, ::testing::ValuesIn(kReports),
                         test::NameOf());

// The second pair has 30 pixels on both sides with width and height swapped, so comparing the
// amount of data alone would not tell them apart.
TEST(FrameReportShape, SizeOrDepthDifferIsSaidFirst) {
    EXPECT_EQ(FrameDifference(Ramp(5, 6, false, 0), Ramp(5, 6, true, 0)),
              "frames differ in shape: 5x6 8-bit ARGB vs 5x6 16-bit ARGB");
    EXPECT_EQ(FrameDifference(Ramp(5, 6, false, 0), Ramp(6, 5, false, 0)),
              "frames differ in shape: 5x6 8-bit ARGB vs 6x5 8-bit ARGB");
}

TEST(FrameReportShape, PackedFramesNameTheirOwnChannels) {
    std::vector<uint32_t> a(6, 0), b(6, 0);
    reinterpret_cast<uint8_t*>(b.data())[4 * 4 + 3] = 9;  // pixel (1, 1) of a 3 x 2 frame, alpha
    // Twelve bytes per row are three packed four-byte pixels. The string gives the channel order,
    // from which the report takes both its heading and the letter of the largest difference.
    const FrameView va{a.data(), 3, 2, 12, false, "RGBA"}, vb{b.data(), 3, 2, 12, false, "RGBA"};
    // The wanted value is the greater one here, and the difference is still given as 9, without a
    // sign.
    EXPECT_EQ(FrameDifference(va, vb),
              "first differing pixel (1, 1) RGBA got (0, 0, 0, 0) want (0, 0, 0, 9); 1 of 6 pixels differ; "
              "largest difference 9 (A at (1, 1))");
}

std::string TempPath(const char* name) { return ::testing::TempDir() + name; }

// Every value a frame can hold comes back, padding and all, at both depths; full scale 32768 stays 32768.
TEST(GoldenPng, HoldsAFrameExactly) {
    for (const bool deep : {false, true}) {
        const OwnedImage frame = Ramp(5, 6, deep, 8);
        const std::string path = TempPath(deep ? "golden16.png" : "golden8.png");
        ASSERT_EQ(WriteGoldenPng(path, frame), "");
        // Starts with a text of its own, so the test fails unless a successful read clears it.
        std::string error = "unset";
        const OwnedImage back = ReadGoldenPng(path, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(FrameDifference(back, frame), "") << (deep ? "16 bits" : "8 bits");
        if (deep) {
            // Checked against the number itself, since 32768 is the value a format with 65535 as
            // its full scale could most easily alter.
            EXPECT_EQ(back.Row<Pixel16>(0)[4].alpha, 32768);
        }
        std::remove(path.c_str());
    }
}

TEST(GoldenPng, FailuresSayWhyAndLeaveNothing) {
    std::string error;
    const std::string missing = TempPath("no-such-golden.png");
    EXPECT_TRUE(ReadGoldenPng(missing, &error).Empty());
    EXPECT_EQ(error, "cannot open " + missing);

    // This file exists and opens but holds plain text, so it reaches the second kind of failure,
    // whose message starts with the path.
    const std::string text = TempPath("not-a-golden.png");
    std::FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture", f);
    std::fclose(f);
    EXPECT_TRUE(ReadGoldenPng(text, &error).Empty());
    EXPECT_EQ(error, text + " is not a readable PNG file");
    std::remove(text.c_str());

    const std::string unwritable = TempPath("no-such-folder/golden.png");
    // The message names the path with .partial added, the file the writer tries to create. The
    // folder does not exist, so this fails, and the read that follows must find nothing under the
    // final name.
    EXPECT_EQ(WriteGoldenPng(unwritable, Ramp(5, 6, false, 0)), "cannot create " + unwritable + ".partial");
    EXPECT_TRUE(ReadGoldenPng(unwritable, &error).Empty());
}

}  // namespace
}  // namespace tressa
