// --matte and --over through the tool: which alpha the render takes, which the plate keeps, the
// warning for layers that grow hair everywhere or nowhere, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_name.h"
#include "image_reader.h"
#include "png_io.h"
#include "tool_runner.h"

namespace tressa::clitest {
namespace {

using imageio::FileImage;
using imageio::ReadImage;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both sides divide by 2 and by 4, so the half-size matte and the reduced renders below have no
// partial blocks.
constexpr int32_t kW = 48, kH = 32;

// A disc of alpha fading out from the centre over patterned colour.
uint8_t DiscAlpha(int32_t x, int32_t y) {
    // Squared distance from the centre (24, 16). The top row is at least 16 away, so d2 is 256 or
    // more there and the disc never reaches the frame's top edge.
    const int32_t dx = x - kW / 2, dy = y - kH / 2, d2 = dx * dx + dy * dy;
    // Integer steps: d2 = 0 gives 255, d2 = 100 gives 255 - 127 = 128, d2 = 199 gives 255 - 253 =
    // 2, and from 200 on it is 0. The frame therefore holds opaque, partial and clear pixels at
    // once.
    return static_cast<uint8_t>(d2 >= 200 ? 0 : 255 - d2 * 255 / 200);
}
Pixel8 Colour(int32_t x, int32_t y) {
    // Channels go alpha, red, green, blue. Within 48 by 32 no cast wraps: red ends at 235, green
    // at 217, and blue stays at 172 or more. A larger frame would wrap.
    return {255, static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 7), static_cast<uint8_t>(250 - x - y)};
}

// Fills the pixels row by row by calling `at` with plain pixel coordinates. The pattern functions
// know only kW and kH, so a file of another size needs one that maps its coordinates, as
// HalfGreyDisc does.
void Write(const std::string& path, int32_t w, int32_t h, Pixel8 (*at)(int32_t, int32_t)) {
    std::vector<Pixel8> pixels;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) pixels.push_back(at(x, y));
    }
    imageio::WritePng8(path, pixels.data(), w, h);
}

// The colour stays in place even where the alpha is 0, so this file and Opaque differ in alpha
// alone.
Pixel8 WithDisc(int32_t x, int32_t y) { Pixel8 p = Colour(x, y); p.alpha = DiscAlpha(x, y); return p; }
Pixel8 Opaque(int32_t x, int32_t y) { return Colour(x, y); }
// Three equal channels under full alpha: red and luminance are expected to give the same matte,
// which lets both kinds of case share WithDisc as reference.
Pixel8 GreyDisc(int32_t x, int32_t y) { const uint8_t g = DiscAlpha(x, y); return {255, g, g, g}; }
Pixel8 InverseDisc(int32_t x, int32_t y) { Pixel8 p = Colour(x, y); p.alpha = static_cast<uint8_t>(255 - DiscAlpha(x, y)); return p; }
// The grey disc at half size each way: what the nearest-neighbour stretch picks for the full size.
Pixel8 HalfGreyDisc(int32_t x, int32_t y) { return GreyDisc(2 * x + 1, 2 * y + 1); }
// Each 2 by 2 block shares one matte pixel: x = 10 and x = 11 both read column 5 of the half-size
// file, which is column 11 of the full disc.
Pixel8 StretchedDisc(int32_t x, int32_t y) { Pixel8 p = Colour(x, y); p.alpha = HalfGreyDisc(x / 2, y / 2).red; return p; }

// Both sides of a comparison go through here, so they share Length=6 and -q and differ only in
// `extra`. A failed run is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value.
std::vector<uint8_t> Render(const TempDir& dir, const std::string& input, std::vector<std::string> extra,
                            const std::string& output = "out.png") {
    std::vector<std::string> args{"render", dir / input, "-o", dir / output, "-q", "--set", "Length=6"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadBytes(dir / output);
}

// Each way of giving the same alpha renders the same bytes as a file that holds that alpha.
struct SameAlphaCase {
    const char* name;
    Pixel8 (*input)(int32_t, int32_t);
    Pixel8 (*matteFile)(int32_t, int32_t);  // null: no file
    // Read only when matteFile is set; the cases that use the input's own channels leave them 0.
    int32_t matteW, matteH;
    // A leading colon picks a channel of the input itself; anything else is a file name in the
    // test's folder, with an optional ":channel" after it.
    std::string matte;
    Pixel8 (*reference)(int32_t, int32_t);
    // Given to both renders, so that the matte stays the only difference between them.
    std::vector<std::string> extra;
};
// GoogleTest finds this by argument lookup and prints the case's name in failures; without it the
// struct would be shown as raw bytes.
void PrintTo(const SameAlphaCase& c, std::ostream* os) { *os << c.name; }

class ToolMatte : public testing::TestWithParam<SameAlphaCase> {};

TEST_P(ToolMatte, RendersAsTheAlphaItGives) {
    const SameAlphaCase& c = GetParam();
    TempDir dir;
    Write(dir / "in.png", kW, kH, c.input);
    if (c.matteFile != nullptr) Write(dir / "matte.png", c.matteW, c.matteH, c.matteFile);
    Write(dir / "reference.png", kW, kH, c.reference);
    std::vector<std::string> extra = c.extra;
    // The folder goes in front of file names only. A path before ":alpha" would turn the input's
    // own channel into a file's channel.
    extra.insert(extra.end(), {"--matte", c.matte.empty() ? "" : (c.matte[0] == ':' ? c.matte : dir / c.matte)});
    const std::vector<uint8_t> matted = Render(dir, "in.png", extra, "matted.png");
    // The reference gets no --matte: its alpha is already in the file. Its own output name keeps
    // it from replacing the matted result.
    const std::vector<uint8_t> reference = Render(dir, "reference.png", c.extra, "reference-out.png");
    // Two empty results would compare equal, so the match below means something only once this
    // holds.
    EXPECT_FALSE(matted.empty());
    EXPECT_EQ(matted, reference);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ToolMatte,
    testing::Values(
        SameAlphaCase{"file_luminance", Opaque, GreyDisc, kW, kH, "matte.png:luminance", WithDisc, {}},
        SameAlphaCase{"file_alone_is_luminance", Opaque, GreyDisc, kW, kH, "matte.png", WithDisc, {}},
        SameAlphaCase{"file_red", Opaque, GreyDisc, kW, kH, "matte.png:red", WithDisc, {}},
        SameAlphaCase{"own_alpha", WithDisc, nullptr, 0, 0, ":alpha", WithDisc, {}},
        SameAlphaCase{"own_inverse_alpha", WithDisc, nullptr, 0, 0, ":inverse-alpha", InverseDisc, {}},
        SameAlphaCase{"file_inverse_alpha", Opaque, WithDisc, kW, kH, "matte.png:inverse-alpha", InverseDisc, {}},
        SameAlphaCase{"stretched_from_half_size", Opaque, HalfGreyDisc, kW / 2, kH / 2, "matte.png", StretchedDisc, {}},
        // The matte is the layer's alpha at full size, so the reduction weighs colour by it.
        SameAlphaCase{"before_the_reduction", Opaque, GreyDisc, kW, kH, "matte.png", WithDisc,
                      {"--downsample", "1/2"}},
        SameAlphaCase{"at_sixteen_bits", Opaque, GreyDisc, kW, kH, "matte.png", WithDisc, {"--depth", "16"}}),
    test::NameOf());

// Hair at zero opacity draws nothing, so --over gives the plate: the input with its own alpha,
// not the matte's, at every depth and reduction.
struct OverCase {
    const char* name;
    std::vector<std::string> extra;
    // The expected size of the output after the reduction.
    int32_t width, height;
};
void PrintTo(const OverCase& c, std::ostream* os) { *os << c.name; }

class ToolOver : public testing::TestWithParam<OverCase> {};

TEST_P(ToolOver, WithoutHairIsThePlate) {
    const OverCase& c = GetParam();
    TempDir dir;
    Write(dir / "in.png", kW, kH, WithDisc);
    // The matte is the opposite of the plate's alpha on purpose. If the plate took it, the corners
    // would come out at 255 instead of 0.
    std::vector<std::string> extra{"--over", "--set", "Opacity=0%", "--matte", ":inverse-alpha"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    Render(dir, "in.png", extra);
    const FileImage out = ReadImage(dir / "out.png");
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    // Only the full-size render at eight bits can be worked out pixel by pixel from the pattern;
    // the other cases are compared with a second render.
    if (c.extra.empty()) {
        ASSERT_EQ(out.bitDepth, 8);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                // Where the plate is clear its colour is expected to be gone too: at (0, 0) d2 is
                // 832, so all four channels must be 0 although the input has blue 250 there.
                const Pixel8 want = DiscAlpha(x, y) == 0 ? Pixel8{0, 0, 0, 0} : WithDisc(x, y);
                const Pixel8& got = out.pixels8[static_cast<size_t>(y * kW + x)];
                ASSERT_EQ(got.alpha, want.alpha) << x << "," << y;
                ASSERT_EQ(got.red, want.red) << x << "," << y;
                ASSERT_EQ(got.blue, want.blue) << x << "," << y;
            }
        }
    } else {
        // The same as the input's own alpha without any hair or matte at that depth or size.
        TempDir plain;
        // A second folder, because both renders write out.png and the first one must still be
        // there when its bytes are read.
        Write(plain / "in.png", kW, kH, WithDisc);
        std::vector<std::string> same{"--over", "--set", "Opacity=0%"};
        same.insert(same.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(ReadBytes(dir / "out.png"), Render(plain, "in.png", same));
    }
}

// The first factor is for the width and the second for the height: 48 / 2 = 24 and 32 / 4 = 8.
INSTANTIATE_TEST_SUITE_P(Renders, ToolOver,
                         testing::Values(OverCase{"full_size", {}, kW, kH},
                                         OverCase{"reduced", {"--downsample", "1/2,1/4"}, kW / 2, kH / 4},
                                         OverCase{"sixteen_bits", {"--depth", "16"}, kW, kH}),
                         test::NameOf());

TEST(ToolOver, PutsHairOnTheInput) {
    TempDir dir;
    Write(dir / "in.png", kW, kH, Opaque);
    // Red rises from 0 to 235 across the frame, so its inverse falls from 255 to 20 and gives the
    // opaque input a varied alpha to grow hair from.
    const std::vector<uint8_t> hairOnly = Render(dir, "in.png", {"--matte", ":inverse-red"}, "hair.png");
    Render(dir, "in.png", {"--matte", ":inverse-red", "--over"}, "over.png");
    const FileImage hair = ReadImage(dir / "hair.png"), over = ReadImage(dir / "over.png");
    size_t drawn = 0, changed = 0;
    for (size_t i = 0; i < over.pixels8.size(); ++i) {
        EXPECT_EQ(over.pixels8[i].alpha, 255) << "over an opaque plate everything is opaque";
        drawn += hair.pixels8[i].alpha != 0;
        // Turns the row-by-row index back into coordinates: i = 100 is x = 4, y = 2.
        const Pixel8 in = Opaque(static_cast<int32_t>(i) % kW, static_cast<int32_t>(i) / kW);
        changed += over.pixels8[i].red != in.red || over.pixels8[i].green != in.green;
    }
    // Shows that the matte grew hair at all; `changed` then shows that the hair reached the plate.
    EXPECT_GT(drawn, 0u);
    EXPECT_GT(changed, 0u);
}

struct WarningCase {
    const char* name;
    Pixel8 (*input)(int32_t, int32_t);
    std::vector<std::string> extra;
    // Must not be null, since the test builds a std::string from it.
    const char* expected;  // empty: no warning
};
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

Pixel8 Clear(int32_t x, int32_t y) { Pixel8 p = Colour(x, y); p.alpha = 0; return p; }

class ToolCoverageWarning : public testing::TestWithParam<WarningCase> {};

TEST_P(ToolCoverageWarning, OneLineAndTheRenderGoesOn) {
    const WarningCase& c = GetParam();
    TempDir dir;
    Write(dir / "in.png", kW, kH, c.input);
    // No -q here, unlike in Render: it silences the very warning under test, as the opaque_quiet
    // case shows.
    std::vector<std::string> args{"render", dir / "in.png", "-o", dir / "out.png", "--set", "Length=4"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // An empty string is found in any text, so the silent cases need their own check for an empty
    // stderr.
    if (std::string(c.expected).empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
        EXPECT_TRUE(Contains(run.err, c.expected)) << run.err;
        EXPECT_TRUE(Contains(run.err, "--matte")) << run.err;
    }
    EXPECT_FALSE(ReadBytes(dir / "out.png").empty());
}

// The inverse of red or of luminance varies over the pattern, so both matte_mends_it and
// matte_makes_it expect silence. In matte_of_nothing the chosen alpha is 0 everywhere, and the
// warning has to name the matte.
INSTANTIATE_TEST_SUITE_P(
    Layers, ToolCoverageWarning,
    testing::Values(WarningCase{"opaque", Opaque, {}, "opaque everywhere, so hair grows from the whole frame"},
                    WarningCase{"transparent", Clear, {}, "transparent everywhere, so no hair grows"},
                    WarningCase{"opaque_quiet", Opaque, {"-q"}, ""},
                    WarningCase{"mixed", WithDisc, {}, ""},
                    WarningCase{"matte_mends_it", Opaque, {"--matte", ":inverse-red"}, ""},
                    WarningCase{"matte_makes_it", WithDisc, {"--matte", ":inverse-luminance", "--depth", "16"}, ""},
                    WarningCase{"matte_of_nothing", Clear, {"--matte", ":alpha"}, "with --matte :alpha is transparent"}),
    test::NameOf());

TEST(ToolCoverageWarning, OnceForASequence) {
    TempDir dir;
    for (const char* name : {"in_1.png", "in_2.png", "in_3.png"}) Write(dir / name, 8, 8, Opaque);
    // All three frames are opaque and run under -j 3, yet the whole run may print one line, not
    // one for each frame.
    const ToolRun run = RunTool({"render", dir / "in_%d.png", "-o", dir / "out_%d.png", "--frames", "1-3", "-j", "3",
                                 "--set", "Length=3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, "opaque everywhere")) << run.err;
}

TEST(ToolMatte, ASequenceOfMattesOverOneInput) {
    TempDir dir;
    Write(dir / "in.png", kW, kH, Opaque);
    Write(dir / "m_1.png", kW, kH, GreyDisc);
    // The luminance of the colour pattern is no disc, so frame 2 must differ from frame 1 if the
    // matte really advances with the frame number.
    Write(dir / "m_2.png", kW, kH, Opaque);
    Write(dir / "ref_1.png", kW, kH, WithDisc);
    const ToolRun run = RunTool({"render", dir / "in.png", "-o", dir / "out_%d.png", "--frames", "1-2", "-q",
                                 "--set", "Length=6", "--matte", dir / "m_%d.png:luminance"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The reference is rendered as frame 1 too, and Length=6 and -q above repeat what Render
    // passes, so only the source of the alpha differs.
    EXPECT_EQ(ReadBytes(dir / "out_1.png"), Render(dir, "ref_1.png", {"--frames", "1"}, "ref_out.png"));
    EXPECT_NE(ReadBytes(dir / "out_1.png"), ReadBytes(dir / "out_2.png"));
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> extra;  // "@" stands for the folder
    const char* expected;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ToolMatteRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ToolMatteRefusal, OneLineExitTwoNothingWritten) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    Write(dir / "in.png", kW, kH, Opaque);
    // Begins like the PNG signature and then departs from it, so the file exists but cannot be
    // decoded.
    WriteBytes(dir / "broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    std::vector<std::string> args{"render", dir / "in.png"};
    // A case that brings its own -o must not get a second one.
    if (std::find(c.extra.begin(), c.extra.end(), "-o") == c.extra.end()) args.insert(args.end(), {"-o", dir / "out.png"});
    for (const std::string& a : c.extra) args.push_back(a[0] == '@' ? dir / a.substr(1) : a);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, c.expected)) << run.err;
    // Neither an output nor a leftover temporary file may appear beside the two inputs.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"broken.png", "in.png"}));
}

// In output_is_the_matte the matte is unreadable as well; the single error line has to be the one
// about overwriting.
INSTANTIATE_TEST_SUITE_P(
    Mattes, ToolMatteRefusal,
    testing::Values(RefusalCase{"unknown_channel", {"--matte", ":luma"}, "unknown channel \"luma\""},
                    RefusalCase{"no_channel", {"--matte", ":"}, "no channel after the colon"},
                    RefusalCase{"missing_file", {"--matte", "@none.png:red"}, "matte"},
                    RefusalCase{"broken_file", {"--matte", "@broken.png"}, "matte"},
                    RefusalCase{"pattern_without_frames", {"--matte", "@m_%04d.png"}, "--frames"},
                    RefusalCase{"output_is_the_matte", {"--matte", "@broken.png:red", "-o", "@broken.png"}, "would overwrite the matte"}),
    test::NameOf());

}  // namespace
}  // namespace tressa::clitest
