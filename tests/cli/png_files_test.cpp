// INPUT may be any PNG libpng reads: every colour type and depth arrives as straight ARGB, with
// transparency from tRNS, opaque without alpha, and 16 bits kept as 16.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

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
using FilePixel16 = imageio::FilePixel16;

// A PNG described by its parts, so that a case can pair any depth with any colour type. Encode
// writes the fields as they stand and checks none against another: a case must supply one row per
// line of height, each padded to whole bytes. Three 4-bit samples, for instance, take two bytes,
// with the last four bits unused.
struct Encoded {
    uint32_t width, height;
    uint8_t bitDepth, colorType;
    std::vector<std::vector<uint8_t>> rows;  // packed samples, without the filter byte
    std::vector<uint8_t> palette;            // PLTE: r, g, b per entry
    std::vector<uint8_t> transparency;       // tRNS as stored
};

// Chunk order matters to a PNG reader: IHDR comes first, PLTE before tRNS, both before IDAT, and
// IEND last.
std::vector<uint8_t> Encode(const Encoded& e) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto append = [&file](const std::vector<uint8_t>& chunk) { file.insert(file.end(), chunk.begin(), chunk.end()); };
    std::vector<uint8_t> header(13, 0);
    // PNG stores integers with the high byte first, so a width of 4 becomes 0, 0, 0, 4.
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(e.width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(e.height >> (24 - 8 * i));
    }
    // Bytes 10 to 12 keep their zeros, which mean deflate, the standard filter method and no
    // interlacing.
    header[8] = e.bitDepth;
    header[9] = e.colorType;
    append(PngChunk("IHDR", header));
    if (!e.palette.empty()) append(PngChunk("PLTE", e.palette));
    if (!e.transparency.empty()) append(PngChunk("tRNS", e.transparency));
    std::vector<uint8_t> raw;
    for (const auto& row : e.rows) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compressBound gives the worst-case length; compress then overwrites size with the real one,
    // and the resize drops the unused tail before it can get into IDAT.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    append(PngChunk("IDAT", packed));
    append(PngChunk("IEND", {}));
    return file;
}

// Only one of the two pixel lists is filled, picked by bitDepth here. That can differ from
// png.bitDepth, since depths of 1, 2 and 4 are read as 8.
struct FormatCase {
    const char* name;
    Encoded png;
    int32_t bitDepth;                  // as read
    std::vector<Pixel8> pixels8;       // expected when 8
    std::vector<FilePixel16> pixels16;  // expected when 16
};

// GoogleTest finds this by argument lookup and prints the name instead of the bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Expected pixels put alpha first, while the file stores it last: samples 10, 20, 30, 40 become
// {40, 10, 20, 30}. Low grey depths are stretched to 0..255, so the 2-bit values 0, 1, 2, 3 give
// 0, 85, 170, 255. A colour matching tRNS gets alpha 0 but keeps its channels, and palette entries
// past the end of tRNS are opaque.
std::vector<FormatCase> Cases() {
    return {
        {"Grey1", {4, 1, 1, 0, {{0b10110000}}, {}, {}}, 8, {{255, 255, 255, 255}, {255, 0, 0, 0}, {255, 255, 255, 255},
                                                              {255, 255, 255, 255}}, {}},
        {"Grey2", {4, 1, 2, 0, {{0b00011011}}, {}, {}}, 8, {{255, 0, 0, 0}, {255, 85, 85, 85}, {255, 170, 170, 170},
                                                              {255, 255, 255, 255}}, {}},
        {"Grey8WithTransparentValue", {2, 1, 8, 0, {{7, 8}}, {}, {0, 7}}, 8, {{0, 7, 7, 7}, {255, 8, 8, 8}}, {}},
        {"Grey16", {1, 1, 16, 0, {{0x12, 0x34}}, {}, {}}, 16, {}, {{65535, 0x1234, 0x1234, 0x1234}}},
        {"GreyAlpha8", {1, 1, 8, 4, {{50, 128}}, {}, {}}, 8, {{128, 50, 50, 50}}, {}},
        {"Rgb8Opaque", {1, 1, 8, 2, {{1, 2, 3}}, {}, {}}, 8, {{255, 1, 2, 3}}, {}},
        {"Rgb16WithTransparentColour",
         {2, 1, 16, 2, {{0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 4}}, {}, {0, 1, 0, 2, 0, 3}}, 16, {},
         {{0, 1, 2, 3}, {65535, 1, 2, 4}}},
        {"Rgba8", {1, 1, 8, 6, {{10, 20, 30, 40}}, {}, {}}, 8, {{40, 10, 20, 30}}, {}},
        {"Rgba16", {1, 1, 16, 6, {{0xff, 0xfe, 0x00, 0x01, 0x80, 0x00, 0x12, 0x34}}, {}, {}}, 16, {},
         {{0x1234, 0xfffe, 0x0001, 0x8000}}},
        {"Palette4WithAlpha",
         {3, 1, 4, 3, {{0x01, 0x20}}, {9, 8, 7, 100, 110, 120, 200, 210, 220}, {0, 128}}, 8,
         {{0, 9, 8, 7}, {128, 100, 110, 120}, {255, 200, 210, 220}}, {}},
        {"Palette8Opaque", {2, 1, 8, 3, {{1, 0}}, {1, 2, 3, 4, 5, 6}, {}}, 8, {{255, 4, 5, 6}, {255, 1, 2, 3}}, {}},
    };
}

class PngInput : public testing::TestWithParam<FormatCase> {};

TEST_P(PngInput, ArrivesAsStraightArgb) {
    const FormatCase& c = GetParam();
    const std::vector<uint8_t> bytes = Encode(c.png);
    const FileImage image = imageio::ReadImageMemory(bytes.data(), bytes.size(), c.name);
    ASSERT_EQ(image.bitDepth, c.bitDepth);
    ASSERT_EQ(image.width, static_cast<int32_t>(c.png.width));
    if (c.bitDepth == 8) {
        // Must stop the test on a mismatch, because the loop indexes both lists by the expected
        // size.
        ASSERT_EQ(image.pixels8.size(), c.pixels8.size());
        for (size_t i = 0; i < c.pixels8.size(); ++i) {
            const Pixel8 &got = image.pixels8[i], &want = c.pixels8[i];
            // Widened to int so that a failure prints all four channels as numbers, not
            // characters.
            EXPECT_EQ((std::vector<int>{got.alpha, got.red, got.green, got.blue}),
                      (std::vector<int>{want.alpha, want.red, want.green, want.blue}))
                << "pixel " << i;
        }
    } else {
        // 16-bit samples are compared unscaled: the bytes 0x12, 0x34 must arrive as 0x1234.
        ASSERT_EQ(image.pixels16.size(), c.pixels16.size());
        for (size_t i = 0; i < c.pixels16.size(); ++i) {
            const FilePixel16 &got = image.pixels16[i], &want = c.pixels16[i];
            EXPECT_EQ((std::vector<int>{got.alpha, got.red, got.green, got.blue}),
                      (std::vector<int>{want.alpha, want.red, want.green, want.blue}))
                << "pixel " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngInput, testing::ValuesIn(Cases()),
                         test::NameOf());

// The tool renders from such a file like from any other (a palette image here).
TEST(PngFiles, PaletteFileRenders) {
    TempDir dir;
    // Kept in a local because the iterator found below points into it.
    const std::vector<FormatCase> cases = Cases();
    const auto palette = std::find_if(cases.begin(), cases.end(), [](const FormatCase& c) {
        return std::string(c.name) == "Palette4WithAlpha";
    });
    // Guards the dereference that follows if the table entry is ever renamed.
    ASSERT_NE(palette, cases.end());
    const std::vector<uint8_t> bytes = Encode(palette->png);
    WriteBytes(dir / "palette.png", bytes);
    const ToolRun run = RunTool({"render", dir / "palette.png", "-o", dir / "out.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(imageio::ReadImage(dir / "out.png").width, 3);
}

TEST(PngFiles, UnreadableFileIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    WriteOpaque8(dir / "locked.png", 2, 2);
    // Done after writing, as the file could not be filled once locked. TempDir can still delete
    // it, since removal depends on the folder's permissions.
    std::filesystem::permissions(dir / "locked.png", std::filesystem::perms::none);
    const ToolRun run = RunTool({"render", dir / "locked.png", "-o", dir / "out.png"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("locked.png: cannot open: Permission denied"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

}  // namespace
}  // namespace tressa::clitest
