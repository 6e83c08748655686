// Image files of every format through the tool: the same pixels render the same bytes from PNG,
// TIFF, OpenEXR, DPX, TGA and BMP where the channel rules say so; standard input and output;
// colour metadata carried to the output; bad files of every format refused in one line.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "color_limits.h"
#include "depth_conversion.h"
#include "format_table.h"
#include "frame_output.h"
#include "image_reader.h"
#include "image_writer.h"
#include "png_io.h"
#include "tool_runner.h"

namespace tressa::clitest {
namespace {

using imageio::FileImage;
using imageio::ReadImage;

// Copies the raw bytes the elements occupy, so vectors of pixel structs can be compared with
// EXPECT_EQ without the structs needing an equality operator. It compares what is in memory, so it
// suits element types without padding; an empty vector gives an empty result.
template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    return {p, p + v.size() * sizeof(T)};
}

// Used on messages and printed text, so a test pins only the part of the wording that matters. An
// empty `part` is found in any text, so it would make an expectation pass without checking
// anything.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The size keeps the colour ramps of Rgba8 inside a byte: the largest red is 39 * 6 = 234 and the
// smallest green 255 - 27 * 9 = 12. A wider or taller picture would wrap those casts. Neither side
// is a multiple of 16, so the tiled fixture also gets partly filled tiles at its right and bottom
// edges.
constexpr int kW = 40, kH = 28;

// Straight 8-bit RGBA samples with a soft disc of alpha and colour that varies everywhere.
std::vector<uint8_t> Rgba8(bool opaque) {
    std::vector<uint8_t> v;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Squared distance from the centre pixel (20, 14). Alpha is 255 there and falls as the
            // distance grows: d2 = 90 gives 255 - 127 = 128, d2 = 179 gives 2, and from 180 on, a
            // radius of about 13.4 pixels, it is 0. The corner at d2 = 596 is therefore fully
            // transparent, and one picture holds opaque, partial and empty pixels.
            const int d2 = (x - kW / 2) * (x - kW / 2) + (y - kH / 2) * (y - kH / 2);
            const uint8_t a = opaque ? 255 : static_cast<uint8_t>(d2 >= 180 ? 0 : 255 - d2 * 255 / 180);
            // No colour where there is no alpha: an associated file cannot hold any.
            v.push_back(a == 0 ? 0 : static_cast<uint8_t>(x * 6));
            v.push_back(a == 0 ? 0 : static_cast<uint8_t>(255 - y * 9));
            // The product reaches 39 * 27 = 1053 and is wrapped on purpose by the remainder, which
            // gives blue sharp jumps where red and green are smooth ramps.
            v.push_back(a == 0 ? 0 : static_cast<uint8_t>((x * y) % 256));
            v.push_back(a);
        }
    }
    return v;
}

// One way of storing the Rgba8 samples. WriteFixture uses only `type`, `associated`, `alpha` and
// `tiled`; the format itself follows from the extension of the path it is given, so callers that
// pass a path of their own may leave `name` and `file` as empty or dummy strings.
struct Fixture {
    const char* name;
    const char* file;
    OIIO::TypeDesc type;
    bool associated;  // write colour premultiplied (float files)
    bool alpha;
    bool tiled = false;
};
void PrintTo(const Fixture& c, std::ostream* os) { *os << c.name; }

// The file's header as OpenImageIO reads it.
OIIO::ImageSpec HeaderOf(const std::string& path) {
    OIIO::ImageSpec header;
    auto in = OIIO::ImageInput::create(path);
    // A failed open is recorded as a test failure but does not stop the caller, which gets back a
    // header that may be default-made. The expectations that follow then fail too, rather than
    // reading anything invalid.
    if (!in || !in->open(path, header)) ADD_FAILURE() << "cannot open " << path;
    return header;
}

// Writes the samples through OpenImageIO as `f` describes, with the header attributes `extra` sets.
void WriteFixture(const std::string& path, const Fixture& f, bool opaque,
                  const std::function<void(OIIO::ImageSpec&)>& extra = {}) {
    const std::vector<uint8_t> v = Rgba8(opaque);
    const int channels = f.alpha ? 4 : 3;
    OIIO::ImageSpec header(kW, kH, channels, f.type);
    if (f.alpha) header.alpha_channel = 3;
    // OpenImageIO takes colour as premultiplied unless told otherwise. Without this attribute a
    // writer for a format with straight alpha would divide the samples by alpha, and the file
    // would not hold the values of Rgba8.
    if (f.alpha && !f.associated) header.attribute("oiio:UnassociatedAlpha", 1);
    // TIFF wants tile sides that are multiples of 16. The 40 x 28 picture then takes 3 x 2 tiles,
    // the last column and row of them only partly covered by pixels.
    if (f.tiled) header.tile_width = header.tile_height = 16;
    // Runs after the header is otherwise complete and before the file is opened, so a caller can
    // add attributes or override what was set above.
    if (extra) extra(header);
    std::vector<float> samples;
    // Walks the four-sample pixels of Rgba8 whatever the file's channel count; a three-channel
    // file just leaves the alpha sample out. The library converts the floats to the file's type,
    // so 200 / 255 becomes 200 in 8 bits and 200 * 257 = 51400 in 16 bits, the same fraction of
    // full scale.
    for (size_t i = 0; i < v.size(); i += 4) {
        const float a = v[i + 3] / 255.0f;
        for (int c = 0; c < channels; ++c) {
            const float s = v[i + static_cast<size_t>(c)] / 255.0f;
            // Premultiplies colour only, never alpha itself. With colour 200 and alpha 128 an
            // associated file holds 0.784 * 0.502 = 0.394.
            samples.push_back(c < 3 && f.associated ? s * a : s);
        }
    }
    auto out = OIIO::ImageOutput::create(path);
    // These assertions return from this function alone, so after a failure the calling test goes
    // on and reports follow-up failures as well. The library's global error is read here because
    // `out` itself may be null; once the file is open, errors are asked of `out`.
    ASSERT_TRUE(out && out->open(path, header)) << path << ": " << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, samples.data())) << out->geterror();
    // Closing is checked as well because a writer may hold data back until then, and an error at
    // that point would leave an incomplete fixture.
    ASSERT_TRUE(out->close());
}

// Runs the tool's render on a file of `dir` and gives back the bytes of the output, so two renders
// can be compared in one expression. The hair length is fixed at 8; a test that compares against a
// command line of its own must set the same length. For a run that should fail, call RunTool
// directly, as this expects exit code 0.
std::vector<uint8_t> Render(const TempDir& dir, const std::string& input, const std::string& output,
                            std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"render", dir / input, "-o", dir / output, "-q", "--set", "Length=8"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = RunTool(args);
    // An expectation rather than an assertion: gtest's ASSERT macros need a function returning
    // void. After a failed run the bytes are still read and returned, and the comparison in the
    // caller is likely to fail too.
    EXPECT_EQ(run.exitCode, 0) << input << ": " << run.err;
    return ReadBytes(dir / output);
}

class SamePixels : public testing::TestWithParam<Fixture> {};

// 8-bit samples, and float ones that hold exactly v / 255, render as the PNG of the same pixels.
TEST_P(SamePixels, RenderAsThePngDoes) {
    const Fixture& f = GetParam();
    for (const bool opaque : {true, false}) {
        // Skips the transparent pass for files without alpha, which could not hold it. A fixture
        // with alpha runs both passes; for one without, the condition is true just when `opaque`
        // is false, so it runs once.
        if (opaque != !f.alpha && !f.alpha) continue;
        TempDir dir;
        // The reference has the same channels as the file under test. A three-channel file is
        // therefore compared with a three-channel PNG, and the presence of an alpha channel cannot
        // be what makes the outputs differ.
        WriteFixture(dir / "ref.png", {"png", "png", OIIO::TypeDesc::UINT8, false, f.alpha}, opaque);
        WriteFixture(dir / f.file, f, opaque);
        // Fixes the output depth, because it otherwise follows the input: a 16-bit file would
        // render at 16 bits and could not match the bytes from the 8-bit PNG.
        const std::vector<std::string> depth = {"--depth", "8"};
        // Compares the whole output files, so anything the tool carries over besides pixels has to
        // agree too. The two renders write different names, which makes the order in which the
        // arguments are evaluated irrelevant.
        EXPECT_EQ(Render(dir, f.file, "a.png", depth), Render(dir, "ref.png", "b.png", depth))
            << f.name << (opaque ? " opaque" : " with alpha");
    }
}

// The OpenEXR cases here store full floats, since half floats would round v / 255 and might land
// on another 8-bit value. The two cases without alpha run the opaque pass alone. Cases may share a
// file name because each pass works in its own temporary directory.
INSTANTIATE_TEST_SUITE_P(
    Formats, SamePixels,
    testing::Values(Fixture{"tiff8", "in.tif", OIIO::TypeDesc::UINT8, false, true},
                    Fixture{"tiff16", "in.tif", OIIO::TypeDesc::UINT16, false, true},
                    Fixture{"tiff16_tiled", "in.tif", OIIO::TypeDesc::UINT16, false, true, true},
                    Fixture{"tiff_float_associated", "in.tif", OIIO::TypeDesc::FLOAT, true, true},
                    Fixture{"exr_float", "in.exr", OIIO::TypeDesc::FLOAT, true, true},
                    Fixture{"exr_rgb", "in.exr", OIIO::TypeDesc::FLOAT, false, false},
                    Fixture{"dpx8", "in.dpx", OIIO::TypeDesc::UINT8, false, true},
                    Fixture{"dpx16", "in.dpx", OIIO::TypeDesc::UINT16, false, true},
                    Fixture{"tga", "in.tga", OIIO::TypeDesc::UINT8, false, true},
                    Fixture{"bmp_rgb", "in.bmp", OIIO::TypeDesc::UINT8, false, false}),
    test::NameOf());

// 16-bit integer files follow PNG's 16-bit rule whatever their format.
TEST(ImageFormats, SixteenBitFilesRenderAlike) {
    TempDir dir;
    // The three inputs hold the same 16-bit numbers, v * 257 for an 8-bit v, with straight alpha
    // and the soft disc. No depth is passed to the renders, so the tool's own choice of output
    // depth is tested along with the pixels.
    WriteFixture(dir / "a.png", {"png", "png", OIIO::TypeDesc::UINT16, false, true}, false);
    WriteFixture(dir / "a.tif", {"tif", "tif", OIIO::TypeDesc::UINT16, false, true}, false);
    WriteFixture(dir / "a.dpx", {"dpx", "dpx", OIIO::TypeDesc::UINT16, false, true}, false);
    const std::vector<uint8_t> png = Render(dir, "a.png", "p.png");
    EXPECT_EQ(Render(dir, "a.tif", "t.png"), png);
    EXPECT_EQ(Render(dir, "a.dpx", "d.png"), png);
    // Without this check the comparisons above would also pass if all three files had been reduced
    // to 8 bits.
    EXPECT_EQ(ReadImage(dir / "p.png").bitDepth, 16) << "a 16-bit input renders at 16 bits";
}

// Tiled OpenEXR files, with and without smaller levels after the first: the screening finds every
// level's table of chunks where the library wrote it. An odd size makes the two roundings differ.
struct TiledCase {
    const char* name;
    bool levels;
    int rounding;  // 0 down, 1 up
};
void PrintTo(const TiledCase& c, std::ostream* os) { *os << c.name; }

class TiledExr : public testing::TestWithParam<TiledCase> {};

TEST_P(TiledExr, ReadAsTheScanlineFileIs) {
    const TiledCase& c = GetParam();
    TempDir dir;
    // With these sides the roundings part at the first step: 18 x 11 when rounding down, 19 x 12
    // when rounding up. Rounding down reaches 1 x 1 at level 5, rounding up only at level 6.
    constexpr int w = 37, h = 23;
    std::vector<float> px(size_t{w} * h * 4);
    // Values run from 0 to 1 inclusive and repeat every 97 samples. A row has 37 * 4 = 148
    // samples, no multiple of 97, so neighbouring rows differ and a misplaced tile or row changes
    // the result.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<float>(i % 97) / 96.0f;
    // Writes the same samples either as scanlines or as tiles. Both files go through the same
    // rounding to half floats, which is why the test can later demand equal bits instead of near
    // values.
    auto write = [&](const std::string& path, bool tiled) {
        OIIO::ImageSpec top(w, h, 4, OIIO::TypeDesc::HALF);
        top.alpha_channel = 3;
        if (tiled) {
            // Tiles of unequal sides would show up a mix-up of width and height. The first level
            // takes 3 x 3 of them, with the last column 5 pixels wide and the last row 7 pixels
            // high.
            top.tile_width = 16;
            top.tile_height = 8;
            top.attribute("openexr:roundingmode", c.rounding);
            if (c.levels) top.attribute("textureformat", "Plain Texture");  // what makes the writer keep levels
        }
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out->open(path, top)) << out->geterror();
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data())) << out->geterror();
        // Appends the smaller levels in order until both sides have shrunk to 1; for the scanline
        // file and for the case with one level the condition is false at once. The levels take
        // their samples from the start of `px`, not from a scaled picture, because only the first
        // level is compared.
        for (int l = 1, lw = w, lh = h; tiled && c.levels && (lw > 1 || lh > 1); ++l) {
            // Each size comes from the full side, not from the level before. At level 2 a width of
            // 37 gives 37 >> 2 = 9 rounded down and (37 + 3) >> 2 = 10 rounded up. The lower bound
            // of 1 is needed since the height runs out first: 23 >> 5 is 0 while the width is
            // still 1.
            lw = std::max(1, c.rounding != 0 ? (w + (1 << l) - 1) >> l : w >> l);
            lh = std::max(1, c.rounding != 0 ? (h + (1 << l) - 1) >> l : h >> l);
            OIIO::ImageSpec level = top;
            // The copied header still carries the display size of the first level, so the full
            // size has to shrink together with the data size.
            level.width = level.full_width = lw;
            level.height = level.full_height = lh;
            ASSERT_TRUE(out->open(path, level, OIIO::ImageOutput::AppendMIPLevel)) << out->geterror();
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data())) << out->geterror();
        }
        ASSERT_TRUE(out->close()) << out->geterror();
    };
    write(dir / "lines.exr", false);
    write(dir / "tiles.exr", true);
    // Looks at the fixture with the library rather than with the reader under test. If the writer
    // had silently left the smaller levels out, the mipmap cases would otherwise pass without
    // testing them. Level index 5 exists under both roundings, as they give six and seven levels
    // in total.
    auto check = OIIO::ImageInput::open(dir / "tiles.exr");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->seek_subimage(0, 5), c.levels) << "the file holds the smaller levels";
    const FileImage lines = ReadImage(dir / "lines.exr");
    const FileImage tiles = ReadImage(dir / "tiles.exr");
    ASSERT_EQ(tiles.width, w);
    ASSERT_EQ(tiles.height, h);
    // Must come before the byte comparison, which reads as many bytes from `tiles` as `lines`
    // holds.
    ASSERT_EQ(tiles.pixelsFloat.size(), lines.pixelsFloat.size());
    // Exact bits are compared, with no tolerance, since tiling changes where samples lie in the
    // file and not their values.
    EXPECT_EQ(std::memcmp(tiles.pixelsFloat.data(), lines.pixelsFloat.data(),
                          lines.pixelsFloat.size() * sizeof(lines.pixelsFloat[0])),
              0)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Files, TiledExr,
                         testing::Values(TiledCase{"one_level", false, 0}, TiledCase{"mipmap_round_down", true, 0},
                                         TiledCase{"mipmap_round_up", true, 1}),
                         test::NameOf());

// Every output format holds the render: read back, each gives the PNG's pixels.
struct OutputCase {
    const char* name;
    std::vector<std::string> extra;
    int bitDepth;  // as read back
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputFormats : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputFormats, HoldTheRender) {
    const OutputCase& c = GetParam();
    TempDir dir;
    // The input is opaque only for a case whose last option is `--over`. The cases listed below
    // end in a depth, so they render the soft disc and the outputs have to hold partial alpha.
    WriteFixture(dir / "in.png", {"png", "png", OIIO::TypeDesc::UINT8, false, true}, c.extra.back() == "--over");
    Render(dir, "in.png", "ref.png", c.extra);
    const std::string output = std::string("out.") + c.name;
    Render(dir, "in.png", output, c.extra);
    const FileImage ref = ReadImage(dir / "ref.png");
    const FileImage out = ReadImage(dir / output);
    ASSERT_EQ(out.width, ref.width);
    // The depth is the reader's view of the file and not the depth asked for: OpenEXR given
    // `--depth 8` still comes back as 32.
    ASSERT_EQ(out.bitDepth, c.bitDepth);
    // Rendered again from the output, with no hair, the output's own pixels at 8 bits.
    Render(dir, output, "again.png", {"--set", "Opacity=0%", "--over", "--depth", "8"});
    // The reference PNG goes through the same second render, so both sides meet the same
    // conversions and end as 8-bit PNG. A direct comparison would not do, because an OpenEXR file
    // is read into float pixels and a PNG at depth 8 into `pixels8`.
    Render(dir, "ref.png", "again-ref.png", {"--set", "Opacity=0%", "--over", "--depth", "8"});
    EXPECT_EQ(Bytes(ReadImage(dir / "again.png").pixels8), Bytes(ReadImage(dir / "again-ref.png").pixels8)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Files, OutputFormats,
                         testing::Values(OutputCase{"tif", {"--depth", "8"}, 8},
                                         OutputCase{"dpx", {"--depth", "8"}, 8},
                                         OutputCase{"exr", {"--depth", "8"}, 32}),
                         test::NameOf());

// JPEG is lossy and holds no alpha: the hair over an opaque input, as 8-bit RGB.
TEST(ImageFormats, JpegOfTheHairOverAnOpaqueInput) {
    TempDir dir;
    // The input has 16 bits and an alpha channel that is 255 everywhere, so the expectations on
    // the result show both the reduction to 8 bits and the dropping of the fourth channel.
    WriteFixture(dir / "in.png", {"png", "png", OIIO::TypeDesc::UINT16, false, true}, true);
    Render(dir, "in.png", "out.jpg", {"--over"});
    const OIIO::ImageSpec jpeg = HeaderOf(dir / "out.jpg");
    EXPECT_EQ(jpeg.width, kW);
    EXPECT_EQ(jpeg.nchannels, 3);
    EXPECT_EQ(jpeg.format, OIIO::TypeDesc::UINT8);
    // Over an input with transparent parts the frame is not opaque: refused, nothing written.
    WriteFixture(dir / "clear.png", {"png", "png", OIIO::TypeDesc::UINT8, false, true}, false);
    // Called directly because Render expects success. The input differs from the one above in
    // having transparent pixels, which `--over` cannot fill since there is nothing behind them.
    const ToolRun run = RunTool({"render", dir / "clear.png", "-o", dir / "clear.jpg", "--over", "-q"});
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, "not opaque everywhere")) << run.err;
    EXPECT_TRUE(ReadBytes(dir / "clear.jpg").empty());
}

// Samples of another size than the render's are made strip by strip as the writer asks them: a
// frame taller than a strip, and no whole number of pieces high, gives the bytes of its whole copy.
struct StripCase {
    const char* name;
    const char* file;
    bool floatOutput;
    bool sixteenBit;
};
void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripWrites : public testing::TestWithParam<StripCase> {};

TEST_P(StripWrites, GiveTheBytesOfTheWholeImagesConversion) {
    const StripCase& c = GetParam();
    constexpr int kWidth = 37, kHeight = 300;
    const bool jpeg = std::string(c.file).ends_with(".jpg");
    // The frame is filled by hand and not rendered, so the test covers the writing alone and knows
    // each pixel's value.
    OwnedImage frame(kWidth, kHeight, c.sixteenBit);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A JPEG needs a frame that is opaque everywhere. For the other formats alpha changes
            // along both axes, so a strip taken from the wrong rows gives different bytes.
            const uint32_t a = jpeg ? 255u : static_cast<uint32_t>((x * 7 + y) % 256);
            // Scales 0 to 255 onto 0 to `full`, rounding down: 255 maps to 32768, the value the
            // 16-bit frame uses for one, and 128 maps to 16448. The product is at most 255 *
            // 32768, far inside 32 bits.
            const auto at = [&](uint32_t full, uint32_t v) { return v * full / 255u; };
            if (c.sixteenBit) {
                // Alpha comes first and colour is premultiplied before it is scaled, so no colour
                // exceeds its alpha. With a = 128 at row 200, red is 200 * 128 / 255 = 100, which
                // is stored as 12850.
                frame.Row<Pixel16>(y)[x] = {static_cast<uint16_t>(at(32768, a)), static_cast<uint16_t>(at(32768, y % 256 * a / 255)),
                                            static_cast<uint16_t>(at(32768, x * 6 * a / 255)), static_cast<uint16_t>(at(32768, (x ^ y) % 256 * a / 255))};
            } else {
                frame.Row<Pixel8>(y)[x] = {static_cast<uint8_t>(a), static_cast<uint8_t>(y % 256 * a / 255),
                                           static_cast<uint8_t>(x * 6 * a / 255), static_cast<uint8_t>((x ^ y) % 256 * a / 255)};
            }
        }
    }
    const imageio::OutputFormat format = *imageio::FormatOfName(c.file);
    TempDir dir;
    imageio::OutputPixels whole;
    whole.width = kWidth;
    whole.height = kHeight;
    // Both buffers are declared outside the branches because `whole` keeps a bare pointer into one
    // of them, and they have to live until WriteImage is done.
    std::vector<imageio::FloatPixel> floats;
    std::vector<Pixel8> eight;
    if (jpeg) {
        // Goes down in two steps, first to 16 bits of the file's form and then to 8. The expected
        // bytes are defined by this route; a single direct conversion could round differently.
        eight = ToFile8(ToFile16(frame));
        whole.argb = eight.data();
    } else {
        floats = ToFileFloat(frame);
        whole.bitDepth = 32;
        whole.argb = floats.data();
        // The samples handed over are full floats in either case; this flag says whether the file
        // is to hold them as half floats, which the OpenEXR case without float output needs.
        whole.halfFloat = !c.floatOutput;
    }
    // This is the reference: the picture is converted in one go and handed over complete.
    // WriteFrame below gets the unconverted frame. Both get empty metadata, so a difference in
    // bytes can only come from the samples or from how they are passed on.
    imageio::WriteImage(dir / (std::string("whole_") + c.file), format, whole, {});
    WriteFrame(dir / c.file, format, c.floatOutput, frame, {}, {});
    const std::vector<uint8_t> bytes = ReadBytes(dir / c.file);
    // Guards the comparison: if neither file had been written, two empty results would count as
    // equal.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, ReadBytes(dir / (std::string("whole_") + c.file)));
}

INSTANTIATE_TEST_SUITE_P(Files, StripWrites,
                         testing::Values(StripCase{"half_exr_of_8_bits", "a.exr", false, false},
                                         StripCase{"float_exr_of_16_bits", "a.exr", true, true},
                                         StripCase{"float_tiff_of_8_bits", "a.tif", true, false},
                                         StripCase{"jpeg_of_16_bits", "a.jpg", false, true}),
                         test::NameOf());

TEST(ImageFormats, OpenExrIsHalfUnlessFloatIsAsked) {
    TempDir dir;
    WriteFixture(dir / "in.png", {"png", "png", OIIO::TypeDesc::UINT8, false, true}, false);
    Render(dir, "in.png", "half.exr");
    Render(dir, "in.png", "float.exr", {"--float"});
    Render(dir, "in.png", "float.tif", {"--float"});
    // The types are read from the file headers through the library, so the check does not depend
    // on the tool's own reader, which reports 32 bits for half and full floats alike.
    for (const auto& [file, type] : {std::pair{"half.exr", OIIO::TypeDesc::HALF}, std::pair{"float.exr", OIIO::TypeDesc::FLOAT},
                                     std::pair{"float.tif", OIIO::TypeDesc::FLOAT}}) {
        const OIIO::ImageSpec header = HeaderOf(dir / file);
        EXPECT_EQ(header.format, type) << file;
        EXPECT_EQ(header.nchannels, 4) << file;
    }
}

// A float file's values above 1 are clipped, and the tool says so once.
TEST(ImageFormats, ClippedFloatValuesAreReportedOnce) {
    TempDir dir;
    OIIO::ImageSpec header(4, 4, 4, OIIO::TypeDesc::FLOAT);
    header.alpha_channel = 3;
    // 4 x 4 pixels of 4 samples. Index 0 is the first pixel's red, the one value above 1; index 7
    // is the second pixel's alpha.
    std::vector<float> samples(64, 1.0f);
    samples[0] = 3.5f;
    samples[7] = 0.0f;  // one transparent pixel, so that no other warning is due
    // Two frames with the same excess are needed to tell once a run from once a frame.
    for (const char* name : {"bright_1.exr", "bright_2.exr"}) {
        auto out = OIIO::ImageOutput::create(dir / name);
        // The steps are chained so that the first one to fail ends the chain; a write is never
        // tried on a file that did not open.
        ASSERT_TRUE(out->open(dir / name, header) && out->write_image(OIIO::TypeDesc::FLOAT, samples.data()) && out->close());
    }
    const ToolRun run = RunTool({"render", dir / "bright_%d.exr", "-o", dir / "o_%d.png", "--frames", "1-2",
                                 "--set", "Length=2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, "outside 0 to 1 are clipped")) << run.err;
}

// A shell command run to the end; its stderr in `err`.
int Shell(const std::string& command, std::string* err) {
    TempDir dir;
    // The redirection lands on the last command of a pipe, and the shell's exit status is that
    // command's as well. In `echo nothing | tool ...` both therefore belong to the tool.
    const int status = std::system((command + " 2>" + dir / "err").c_str());
    std::ifstream in(dir / "err");
    err->assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImageFormats, StandardInputAndOutput) {
    TempDir dir;
    WriteFixture(dir / "in.exr", {"exr", "exr", OIIO::TypeDesc::FLOAT, true, true}, false);
    const std::string tool = TRESSA_TOOL;
    Render(dir, "in.exr", "ref.tif");
    std::string err;
    // The length has to be the one Render sets, or the two pictures differ. The format is named
    // because standard output has no extension to take it from.
    ASSERT_EQ(Shell(tool + " render - -o - --format tiff -q --set Length=8 < " + dir / "in.exr" + " > " +
                        dir / "piped.tif", &err), 0) << err;
    EXPECT_EQ(err, "");
    // Decoded pixels are compared for TIFF, whereas the PNG check further down compares whole
    // files. The float input renders at 16 bits by default, so the samples are found in
    // `pixels16`.
    EXPECT_EQ(Bytes(ReadImage(dir / "piped.tif").pixels16), Bytes(ReadImage(dir / "ref.tif").pixels16));
    // Without --format standard output takes PNG; the input's format comes from its bytes.
    Render(dir, "in.exr", "ref.png");
    ASSERT_EQ(Shell(tool + " render - -o - -q --set Length=8 < " + dir / "in.exr" + " > " + dir / "piped.png", &err), 0)
        << err;
    EXPECT_EQ(ReadBytes(dir / "piped.png"), ReadBytes(dir / "ref.png"));
    // A bad standard input is one line, and nothing reaches standard output.
    ASSERT_EQ(Shell("echo nothing | " + tool + " render - -o - > " + dir / "none.png", &err), 2);
    EXPECT_TRUE(Contains(err, "standard input")) << err;
    EXPECT_TRUE(ReadBytes(dir / "none.png").empty());
    // Counts line ends and not just the presence of text, so a second message or a missing final
    // newline would fail.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A small ICC profile of the shape libpng accepts: a 132-byte header with no tags.
std::vector<uint8_t> TestProfile() {
    std::vector<uint8_t> p(132, 0);
    // The profile's own size is a big-endian 32-bit number in its first four bytes, so a size
    // below 256 needs the last of them only.
    p[3] = 132;
    p[8] = 2;  // version 2
    for (int i = 0; i < 4; ++i) {
        // Four-letter codes at fixed places of the header: device class at 12, colour space at 16,
        // connection space at 20 and the file signature at 36. WithColourSpace overwrites the one
        // at 16.
        p[12 + static_cast<size_t>(i)] = static_cast<uint8_t>("mntr"[i]);
        p[16 + static_cast<size_t>(i)] = static_cast<uint8_t>("RGB "[i]);
        p[20 + static_cast<size_t>(i)] = static_cast<uint8_t>("XYZ "[i]);
        p[36 + static_cast<size_t>(i)] = static_cast<uint8_t>("acsp"[i]);
    }
    // D50 illuminant, as the header must give it.
    const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    // Three signed 16.16 fixed-point numbers, high byte first: 0xF6D6 / 65536 = 0.9642, 0x10000 /
    // 65536 = 1 and 0xD32D / 65536 = 0.8249.
    std::copy(d50, d50 + 12, p.begin() + 68);
    return p;
}

// The three flags are checked in both directions: a value the format has no place for must be
// absent after reading, not merely different.
struct MetadataCase {
    const char* name;
    const char* input;   // written as PNG with the colour chunks
    const char* output;
    bool icc, srgb, chromaticities;  // expected in the output
};
void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.name; }

class ColourMetadata : public testing::TestWithParam<MetadataCase> {};

TEST_P(ColourMetadata, TravelsWhereTheFormatHoldsIt) {
    const MetadataCase& c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> v = Rgba8(true);
    std::vector<Pixel8> pixels;
    // Turns the RGBA order of the samples into the alpha-first order of Pixel8. No
    // premultiplication is needed because the picture is opaque.
    for (size_t i = 0; i < v.size(); i += 4) pixels.push_back({v[i + 3], v[i], v[i + 1], v[i + 2]});
    imageio::ColorInfo color;
    // A file gets either a profile or the sRGB mark, while gamma and chromaticities are set in
    // both cases. Intent 0 is a real value; it is the optional's being set, not its number, that
    // marks the file as sRGB.
    if (std::string(c.input) == "icc") {
        color.icc = TestProfile();
    } else {
        color.srgbIntent = 0;
    }
    color.gamma = 0.45455;
    // White comes first, then red, green and blue, each as x and y. Index 2, checked further down,
    // is therefore red's x.
    color.chromaticities = std::array<double, 8>{0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    imageio::WritePng8(dir / "in.png", pixels.data(), kW, kH, {}, color);
    // The hair is laid over the opaque input so that the same command also serves the JPEG case,
    // which refuses a frame with transparency.
    Render(dir, "in.png", c.output, {"--over"});
    const FileImage out = ReadImage(dir / c.output);
    EXPECT_EQ(out.color.icc == TestProfile(), c.icc) << c.name;
    EXPECT_EQ(out.color.srgbIntent.has_value(), c.srgb) << c.name;
    ASSERT_EQ(out.color.chromaticities.has_value(), c.chromaticities) << c.name;
    if (c.chromaticities) {
        // The tolerance is one PNG unit, as PNG stores chromaticities in steps of 1 / 100000;
        // OpenEXR's 32-bit floats are closer than that.
        EXPECT_NEAR((*out.color.chromaticities)[2], 0.64, 1e-5);
    }
    const ToolRun info = RunTool({"info", dir / c.output});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(Contains(info.out, "ICC profile: 132 bytes"), c.icc) << info.out;
}

// The table sets out who holds what: PNG a profile or the sRGB mark plus chromaticities, TIFF and
// JPEG the profile alone, OpenEXR chromaticities alone, DPX none of the three.
INSTANTIATE_TEST_SUITE_P(Files, ColourMetadata,
                         testing::Values(MetadataCase{"png_srgb", "srgb", "out.png", false, true, true},
                                         MetadataCase{"png_icc", "icc", "out.png", true, false, true},
                                         MetadataCase{"tiff_icc", "icc", "out.tif", true, false, false},
                                         MetadataCase{"jpeg_icc", "icc", "out.jpg", true, false, false},
                                         MetadataCase{"exr_chromaticities", "srgb", "out.exr", false, false, true},
                                         MetadataCase{"exr_no_place_for_a_profile", "icc", "out.exr", false, false, true},
                                         MetadataCase{"dpx_none", "icc", "out.dpx", false, false, false}),
                         test::NameOf());


// Metadata the tool does not use costs no more than its bytes: text, unknown chunks and segments
// are skipped before the decoder sees them; what would cost more than the file is refused.
std::vector<uint8_t> Deflated(size_t zeros);

// A valid 2 x 2 RGBA PNG with `extra` chunks before its image data.
std::vector<uint8_t> SmallPng(const std::vector<uint8_t>& extra) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Width 2, height 2, 8 bits a sample, colour type 6 for RGBA, then the default compression,
    // filter and no interlacing.
    const std::vector<uint8_t> header = {0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0};
    // The 18 bytes of image data are two rows of one filter byte and 2 * 4 samples. Being zeros
    // they mean no filter and transparent black.
    for (const auto& piece : {PngChunk("IHDR", header), extra, PngChunk("IDAT", Deflated(18)), PngChunk("IEND", {})}) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

std::vector<uint8_t> Deflated(size_t zeros) {
    // compressBound gives the largest size the packed data can take, so the buffer cannot be too
    // small; it is cut to the real size afterwards. A long run of zeros shrinks to about a
    // thousandth, which is how the tests get small files that unfold into large ones.
    std::vector<uint8_t> raw(zeros, 0), packed(compressBound(static_cast<uLong>(zeros)));
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    return packed;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& piece, int times) {
    std::vector<uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A little-endian TIFF of one 1 x 1 grey strip whose first directory holds `tags` entries of
// ImageDescription, each pointing at the same `textBytes` bytes.
std::vector<uint8_t> AliasedTiff(uint16_t tags, uint32_t textBytes) {
    std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint32_t v) { t.push_back(static_cast<uint8_t>(v)); t.push_back(static_cast<uint8_t>(v >> 8)); };
    // Low half first, to match the `II` byte order in the header. It also lets `entry` write a
    // 16-bit value as a 32-bit one: its two bytes come first in the field, where a reader looks
    // for them.
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const uint16_t count = static_cast<uint16_t>(tags + 6);
    // Where the data begins: 8 bytes of header, 2 for the entry count, 12 for each entry and 4 for
    // the link to a next directory. For 900 tags that is 8 + 2 + 12 * 906 + 4 = 10886. The pixel
    // lies there and the shared text one byte later, so adding a fixed entry means raising the 6
    // in `count`.
    const uint32_t after = 8 + 2 + 12u * count + 4;
    u16(count);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) { u16(tag); u16(type); u32(n); u32(value); };
    entry(256, 3, 1, 1);      // width
    entry(257, 3, 1, 1);      // height
    entry(258, 3, 1, 8);      // bits
    entry(262, 3, 1, 1);      // black is zero
    entry(273, 4, 1, after);  // strip offset
    for (uint16_t i = 0; i < tags; ++i) entry(270, 2, textBytes, after + 1);
    entry(279, 4, 1, 1);      // strip bytes
    // A zero link ends the chain of directories, so the next byte is the one at `after`.
    u32(0);
    t.push_back(128);  // the pixel
    t.resize(t.size() + textBytes, 'x');
    return t;
}

// `file` is a plain function and not a vector, so a case's bytes are made when its test runs;
// lambdas used here must not capture anything. `dropped` is compared in full, unlike `refusal`,
// which only has to occur in the message.
struct HostileCase {
    const char* name;
    std::vector<uint8_t> (*file)();
    const char* fileName;
    const char* refusal;  // empty: read, the metadata skipped
    const char* dropped = "";  // what the reader says it dropped
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileMetadata : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileMetadata, SkippedOrRefusedInOneLine) {
    const HostileCase& c = GetParam();
    const std::vector<uint8_t> bytes = c.file();
    if (std::string(c.refusal).empty()) {
        // Reads from memory under the case's file name, without running the tool, so an exception
        // or a crash belongs to the reader.
        const FileImage image = imageio::ReadImageMemory(bytes.data(), bytes.size(), c.fileName);
        EXPECT_EQ(image.width, 2);
        // Holds for the dropped values too: a profile, intent or gamma out of range must leave no
        // trace in the colour data beyond the note in `dropped`.
        EXPECT_TRUE(image.color.Empty());
        EXPECT_EQ(imageio::DroppedText(image.color.dropped), c.dropped);
        return;
    }
    try {
        imageio::ReadImageMemory(bytes.data(), bytes.size(), c.fileName);
        // Reached only when the read did not throw. Exceptions other than ImageError are not
        // caught below, so gtest reports them as failures.
        FAIL() << c.name << " was read";
    } catch (const imageio::ImageError& e) {
        EXPECT_TRUE(Contains(e.what(), c.refusal)) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileMetadata,
    testing::Values(
        HostileCase{"png_990_ztxt",
                    [] {
                        // A text chunk's keyword `k`, its terminating zero and compression method
                        // 0, followed by the packed text. Unpacked, the 990 chunks would come to
                        // 990 * 65536 bytes, about 62 MiB, out of a file of a small fraction of
                        // that. Nothing is reported as dropped, since text is no colour metadata.
                        std::vector<uint8_t> text = {'k', 0, 0};
                        const std::vector<uint8_t> z = Deflated(1 << 16);
                        text.insert(text.end(), z.begin(), z.end());
                        return SmallPng(Repeat(PngChunk("zTXt", text), 990));
                    },
                    "a.png", ""},
        HostileCase{"png_unknown_chunks", [] { return SmallPng(Repeat(PngChunk("zzZz", std::vector<uint8_t>(5000)), 300)); },
                    "a.png", ""},
        HostileCase{"png_profile_bomb",
                    [] {
                        // Laid out like the text chunk: a name, a zero, method 0 and packed data.
                        // The profile unfolds to 64 MiB, sixteen times the limit, yet the image
                        // must still be read and only the profile left out.
                        std::vector<uint8_t> icc = {'i', 0, 0};
                        const std::vector<uint8_t> z = Deflated(size_t{64} << 20);
                        icc.insert(icc.end(), z.begin(), z.end());
                        return SmallPng(PngChunk("iCCP", icc));
                    },
                    "a.png", "", "ICC profile larger than 4 MiB"},
        HostileCase{"png_srgb_intent_out_of_range", [] { return SmallPng(PngChunk("sRGB", {200})); }, "a.png", "",
                    "sRGB rendering intent 200 is not 0 to 3"},
        HostileCase{"png_colour_chunks_beyond_31_bits",
                    [] {
                        // Both chunks hold big-endian numbers in units of 1 / 100000. 0xFFFFFFFF
                        // is 4294967295, hence 42949.67295, and eight times 0x80808080 is
                        // 2155905152, hence 21559.05152. The limit of 21474.83647 is 2^31 - 1 in
                        // the same units. One chromaticity is named although all eight are out of
                        // range.
                        return SmallPng(Concat({PngChunk("gAMA", {0xFF, 0xFF, 0xFF, 0xFF}),
                                                PngChunk("cHRM", std::vector<uint8_t>(32, 0x80))}));
                    },
                    "a.png", "",
                    "gamma 42949.67295 is outside 1e-05 to 21474.83647; chromaticity 21559.05152 is outside the 0 to "
                    "21474.83647 PNG holds"},
        HostileCase{"jpeg_many_segments",
                    [] {
                        // Start of image, 5000 empty comment segments and end of image. The length
                        // field counts its own two bytes, so 2 means no content. There is no frame
                        // in the file, so the refusal has to come while segments are being
                        // counted.
                        return Concat({{0xFF, 0xD8}, Repeat({0xFF, 0xFE, 0x00, 0x02}, 5000), {0xFF, 0xD9}});
                    },
                    "a.jpg", "too many segments"},
        HostileCase{"tiff_aliased_tags", [] { return AliasedTiff(900, 60000); }, "a.tif",
                    "add up to more than the file holds"},
        HostileCase{"tiff_many_tags", [] { return AliasedTiff(5000, 0); }, "a.tif", "too many tags"},
        // Found by fuzzing: run-length compression declared for 32-bit pixels crashed the reader.
        HostileCase{"bmp_run_lengths_at_32_bits",
                    [] { return ReadBytes(TRESSA_TEST_DATA "/bmp_run_lengths_at_32_bits.bmp"); },
                    "a.bmp", "BMP with compression 1 at 32 bits a pixel is not supported"},
        // Found by fuzzing: a pixel data offset of 2^32 - 10 made the reader copy from before the file.
        HostileCase{"bmp_pixel_data_outside_file",
                    [] { return ReadBytes(TRESSA_TEST_DATA "/bmp_pixel_data_outside_file.bmp"); }, "a.bmp",
                    "corrupt BMP: the pixel data starts outside the file"},
        // Found by fuzzing: the decoder sought to a chunk offset outside the file and read before it.
        HostileCase{"exr_chunk_outside_file",
                    [] { return ReadBytes(TRESSA_TEST_DATA "/exr_chunk_outside_file.exr"); },
                    "a.exr", "corrupt OpenEXR: chunk 0 of 1 starts outside the file"},
        // Found by fuzzing: the library read by a default window of its own, past the file's start.
        HostileCase{"exr_no_data_window", [] { return ReadBytes(TRESSA_TEST_DATA "/exr_no_data_window.exr"); },
                    "a.exr", "corrupt OpenEXR: the header has no data window"},
        // Found by fuzzing: an origin near the end of int made the library overrun its rows.
        HostileCase{"dpx_origin_near_int_end",
                    [] { return ReadBytes(TRESSA_TEST_DATA "/dpx_origin_near_int_end.dpx"); }, "a.dpx",
                    "the image's origin (2143289344, 2143289344) is out of range"},
        HostileCase{"dpx_run_length_encoded",
                    [] { return ReadBytes(TRESSA_TEST_DATA "/dpx_run_length_encoded.dpx"); }, "a.dpx",
                    "DPX with run-length encoding is not supported"},
        // 16 x 8 pixels of data under a header claiming 60000 rows: refused before any decoding.
        HostileCase{"dpx_claims_more_rows_than_it_holds",
                    [] {
                        // Starts from the file of the previous case and clears its encoding field,
                        // as the refusal for run lengths would otherwise come first. The height is
                        // stored low byte first: 0x60 then 0xEA is 0xEA60 = 60000, the number the
                        // message has to show.
                        std::vector<uint8_t> b = ReadBytes(TRESSA_TEST_DATA "/dpx_run_length_encoded.dpx");
                        b[780 + 26] = 0;  // uncompressed
                        b[776] = 0x60;    // height 60000, little-endian
                        b[777] = 0xEA;
                        return b;
                    },
                    "a.dpx", "truncated DPX: the file ends before the image data of 16 x 60000 pixels"}),
    test::NameOf());

// Primaries through every pair of formats that hold chromaticities (the format table says which):
// carried in each format's own order, or, where the output cannot hold them (PNG's numbers are
// unsigned), dropped with one warning.
struct Primaries {
    const char* name;
    std::array<double, 8> value;  // white, red, green, blue
};
// ACES is the set that parts the formats: its blue y is negative, which OpenEXR's floats can hold
// and PNG's unsigned numbers cannot.
constexpr Primaries kPrimaries[] = {
    {"Rec709", {0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06}},
    {"P3", {0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06}},
    {"ACES", {0.32168, 0.33767, 0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077}},
};

// The rows are pointed to and not copied, so they must come from a table that outlives the tests,
// as `kFormats` does. `name` is a string because it is put together while the cases are made.
struct ChromaticityCase {
    std::string name;
    Primaries primaries;
    const imageio::FormatRow* in;
    const imageio::FormatRow* out;
};
void PrintTo(const ChromaticityCase& c, std::ostream* os) { *os << c.name; }

// A format holds the set when its check finds no fault, an empty text. Rows with fixed-point
// chromaticities are held to PNG's range, the others to the general one.
bool Holds(const imageio::FormatRow& row, const std::array<double, 8>& v) {
    return row.color.fixedPoint ? imageio::PngChromaticitiesFault(v).empty() : imageio::ChromaticitiesFault(v).empty();
}

// Builds the cases from the format table, so a format added there with chromaticities and output
// is tested against the others with no change here. Pairs of a format with itself are included.
std::vector<ChromaticityCase> ChromaticityCases() {
    std::vector<ChromaticityCase> cases;
    for (const Primaries& p : kPrimaries) {
        for (const imageio::FormatRow& in : imageio::kFormats) {
            for (const imageio::FormatRow& out : imageio::kFormats) {
                // The input format must be writable too, since the test makes its input itself.
                if (!in.color.chromaticities || !out.color.chromaticities || !in.output || !out.output) continue;
                if (!Holds(in, p.value)) continue;  // no such input file
                cases.push_back({std::string(p.name) + "_" + std::string(in.option) + "_to_" +
                                     std::string(out.option), p, &in, &out});
            }
        }
    }
    return cases;
}

// An OpenEXR file's chromaticities as its header holds them (red, green, blue, white), read from
// the bytes without the image library.
std::optional<std::array<float, 8>> ExrChromaticities(const std::vector<uint8_t>& file) {
    // The attribute's name, its type of the same spelling and its size, 32 in little-endian, as
    // they lie in the header. The length of 34 is 15 + 15 + 4 and has to be given: the text has
    // zeros inside, and a constructor without a length would stop at the first.
    static const std::string kName("chromaticities\0chromaticities\0\x20\0\0\0", 34);
    const auto at = std::search(file.begin(), file.end(), kName.begin(), kName.end());
    // Needs 34 bytes of name and 32 of values from the match on; a file ending sooner counts as
    // having none, and the copy below stays inside the buffer.
    if (at == file.end() || file.end() - at < static_cast<long>(kName.size() + 32)) return std::nullopt;
    std::array<float, 8> v{};
    // Copied bytewise because the values may lie at any address. They are little-endian in the
    // file, so this gives the right numbers on a little-endian machine.
    std::memcpy(v.data(), &*(at + static_cast<long>(kName.size())), 32);
    return v;
}

class Chromaticities : public testing::TestWithParam<ChromaticityCase> {};

TEST_P(Chromaticities, TravelInEachFormatsOrderOrAreDroppedWithOneWarning) {
    const ChromaticityCase& c = GetParam();
    const std::array<double, 8>& v = c.primaries.value;
    TempDir dir;
    const std::string in = "in." + std::string(c.in->extensions[0]), out = "out." + std::string(c.out->extensions[0]);
    // A PNG input is written by the tool's own writer. For other formats the library writes the
    // file, so a wrong order in the tool's reader is not hidden by the same mistake in its writer.
    if (c.in->color.fixedPoint) {
        const std::vector<uint8_t> rgba = Rgba8(true);
        std::vector<Pixel8> pixels;
        for (size_t i = 0; i < rgba.size(); i += 4) pixels.push_back({rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]});
        imageio::ColorInfo color;
        color.chromaticities = v;
        imageio::WritePng8(dir / in, pixels.data(), kW, kH, {}, color);
    } else {
        // In OpenEXR's order, as the library takes it.
        const float exr[8] = {float(v[2]), float(v[3]), float(v[4]), float(v[5]),
                              float(v[6]), float(v[7]), float(v[0]), float(v[1])};
        WriteFixture(dir / in, {"", "", OIIO::TypeDesc::HALF, true, true}, true, [&](OIIO::ImageSpec& h) {
            h.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), exr);
        });
    }
    const ToolRun info = RunTool({"info", dir / in});
    char white[128];
    // Checks the input before rendering, so a failure can be put down to reading or to writing.
    // The numbers have at most five digits, so `%g` prints them unchanged even after a trip
    // through 32-bit floats.
    std::snprintf(white, sizeof white, "chromaticities: white %g %g, red %g %g", v[0], v[1], v[2], v[3]);
    EXPECT_TRUE(Contains(info.out, white)) << info.out;

    const ToolRun run = RunTool({"render", dir / in, "-o", dir / out, "--set", "Length=8", "--matte", ":luminance"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Decides the expected outcome by the same rule that chose the cases. Of the sets above, only
    // ACES into a fixed-point format comes out as not held.
    const bool held = Holds(*c.out, v);
    if (held) {
        EXPECT_EQ(run.err, "");
    } else {
        ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
        // The expected text ends with a newline, so the message may name no further value after
        // blue's y.
        EXPECT_TRUE(Contains(run.err, "warning: " + dir / out + ": colour metadata dropped: chromaticity -0.077 "
                                      "is outside the 0 to 21474.83647 PNG holds\n")) << run.err;
    }
    const FileImage image = ReadImage(dir / out);
    ASSERT_EQ(image.color.chromaticities.has_value(), held);
    // `held` is part of the loop's condition because the optional is empty otherwise and must not
    // be read.
    for (size_t i = 0; held && i < 8; ++i) EXPECT_NEAR((*image.color.chromaticities)[i], v[i], 1e-5) << i;
    if (!c.out->color.fixedPoint) {
        // Reading back through the tool cannot show an order that its writer and reader both have
        // wrong, so the file's bytes are looked at as well. Equality is exact: the values are the
        // doubles narrowed to float, with no other rounding.
        const std::optional<std::array<float, 8>> exr = ExrChromaticities(ReadBytes(dir / out));
        ASSERT_TRUE(exr.has_value());
        EXPECT_EQ((*exr)[0], float(v[2])) << "red x first";
        EXPECT_EQ((*exr)[6], float(v[0])) << "white x last";
        EXPECT_EQ((*exr)[7], float(v[1]));
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, Chromaticities, testing::ValuesIn(ChromaticityCases()), test::NameOf());

// Colour metadata outside the tool's limits (or the output's), of any format: the render goes
// on, the value is dropped, and one warning a run says so.
std::vector<uint8_t> Profile(size_t bytes) {
    std::vector<uint8_t> p = TestProfile();
    p.resize(bytes, 0);
    return p;
}

// `input` is an extension and `output` a file name that must contain `%d`. `write` makes one frame
// at the path it is given and is called once for each of three frames.
struct DroppedCase {
    const char* name;
    const char* input;
    std::function<void(const std::string&)> write;
    const char* output;
    const char* warning;
};
void PrintTo(const DroppedCase& c, std::ostream* os) { *os << c.name; }

// The profile is built when the file is written, so a case carries just its size and not megabytes
// of data. `ext` is kept as a pointer and has to outlive the returned function, as a string
// literal does.
std::function<void(const std::string&)> ThroughLibrary(const char* ext, size_t iccBytes) {
    return [ext, iccBytes](const std::string& path) {
        const std::vector<uint8_t> icc = Profile(iccBytes);
        const bool jpeg = std::string(ext) == "jpg";
        WriteFixture(path, {"", "", OIIO::TypeDesc::UINT8, false, !jpeg}, true, [&](OIIO::ImageSpec& h) {
            h.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(icc.size())), icc.data());
        });
    };
}

// A 2 x 2 opaque PNG of black, white and grey with `chunk` before its image data.
std::vector<uint8_t> OpaquePng(const std::vector<uint8_t>& chunk) {
    // Two rows, each a filter byte 0 and two RGBA pixels: black and white, then grey and a blue.
    // The alphas are 255, so the same file serves the case with JPEG output.
    const std::vector<uint8_t> rows = {0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 128, 128, 128, 255, 40, 90, 200, 255};
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(rows.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    packed.resize(size);
    return Concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
                   PngChunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0}), chunk, PngChunk("IDAT", packed),
                   PngChunk("IEND", {})});
}

std::function<void(const std::string&)> PngWith(std::vector<uint8_t> chunk) {
    // The chunk is captured by value because the function is called long after PngWith has
    // returned.
    return [chunk](const std::string& path) { WriteBytes(path, OpaquePng(chunk)); };
}

// High byte first, as PNG stores its numbers. Word(31270) is 00 00 7A 26, a chromaticity of
// 0.3127.
std::vector<uint8_t> Word(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

class DroppedColour : public testing::TestWithParam<DroppedCase> {};

TEST_P(DroppedColour, OneWarningARunAndTheRestCarried) {
    const DroppedCase& c = GetParam();
    TempDir dir;
    // Three frames with the same bad value, so a warning for each frame would give three lines
    // where one is expected.
    for (const char* frame : {"in_1", "in_2", "in_3"}) c.write(dir / (std::string(frame) + "." + c.input));
    // Two jobs let frames be worked on at the same time, so the warning has to stay single even
    // when two frames find the value together.
    const ToolRun run = RunTool({"render", dir / ("in_%d." + std::string(c.input)), "-o", dir / c.output, "--frames",
                                 "1-3", "--set", "Length=4", "--matte", ":luminance", "--over", "-j", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, "colour metadata dropped: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.warning)) << run.err;
    for (const char* frame : {"1", "2", "3"}) {
        std::string out = c.output;
        // Puts the frame number in place of the two characters `%d`, as the tool does for its
        // output names.
        out.replace(out.find("%d"), 2, frame);
        // Reading each output shows that the render went on for every frame. The profile must be
        // gone in the cases that had one and is absent anyway in the others.
        EXPECT_TRUE(ReadImage(dir / out).color.icc.empty()) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DroppedColour,
    testing::Values(
        DroppedCase{"tiff_profile_over_4_mib", "tif", ThroughLibrary("tif", (size_t{4} << 20) + 1), "o_%d.png",
                    "ICC profile larger than 4 MiB"},
        DroppedCase{"jpeg_profile_over_4_mib", "jpg", ThroughLibrary("jpg", size_t{5} << 20), "o_%d.tif",
                    "ICC profile larger than 4 MiB"},
        DroppedCase{"png_profile_over_4_mib",
                    "png",
                    [](const std::string& path) {
                        std::vector<uint8_t> icc = {'i', 0, 0};
                        const std::vector<uint8_t> z = Deflated((size_t{4} << 20) + 1);
                        icc.insert(icc.end(), z.begin(), z.end());
                        WriteBytes(path, OpaquePng(PngChunk("iCCP", icc)));
                    },
                    "o_%d.jpg", "ICC profile larger than 4 MiB"},
        DroppedCase{"png_srgb_intent_9", "png", PngWith(PngChunk("sRGB", {9})), "o_%d.png",
                    "sRGB rendering intent 9 is not 0 to 3"},
        DroppedCase{"png_gamma_beyond_31_bits", "png", PngWith(PngChunk("gAMA", Word(0x80000000u))), "o_%d.png",
                    "gamma 21474.83648 is outside 1e-05 to 21474.83647"},
        DroppedCase{"png_chromaticity_beyond_31_bits", "png",
                    PngWith(PngChunk("cHRM", Concat({Word(31270), Word(32900), Word(64000), Word(33000),
                                                     Word(30000), Word(60000), Word(15000), Word(0xFFFFFFFFu)}))),
                    "o_%d.exr", "chromaticity 42949.67295 is outside"}),
    test::NameOf());

// What `tressa info` prints of a file is escaped as every message is: a profile's colour space
// field is the file's own bytes.
struct InfoCase {
    const char* name;
    const char* file;
    std::vector<uint8_t> profile;
    const char* said;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class InfoEscapes : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoEscapes, NoControlCharacterReachesTheTerminal) {
    const InfoCase& c = GetParam();
    TempDir dir;
    std::vector<Pixel8> pixels(4, Pixel8{255, 1, 2, 3});
    imageio::ColorInfo color;
    color.icc = c.profile;
    imageio::WritePng8(dir / c.file, pixels.data(), 2, 2, {}, color);
    const ToolRun info = RunTool({"info", dir / c.file});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(Contains(info.out, c.said)) << info.out;
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos) << info.out;
    // A clean report is two lines. A newline let through from the colour space field would make
    // three, which the search for the escape character would not notice.
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 2) << info.out;
}

std::vector<uint8_t> WithColourSpace(const char space[5]) {
    std::vector<uint8_t> p = TestProfile();
    // Copies four characters and leaves out the literal's closing zero, because the field at
    // offset 16 is exactly four bytes and the next one follows at 20.
    std::copy(space, space + 4, p.begin() + 16);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Files, InfoEscapes,
    testing::Values(InfoCase{"profile_colour_space_clears_the_screen", "a.png", WithColourSpace("\x1b[2J"),
                             "colour space \\x1B[2J"},
                    InfoCase{"profile_colour_space_newline", "a.png", WithColourSpace("R\nB\r"), "colour space R\\nB\\r"},
                    InfoCase{"terminal_escape_in_the_name", "\x1b[31mred.png", TestProfile(), "\\x1B[31mred.png: png"}),
    test::NameOf());

// Bad files of every format: exit 2, one line naming the file, nothing written.
struct BadFileCase {
    const char* name;
    const char* file;
    const char* source;        // a good file of the format, cut or changed below
    enum { kCut, kHeader, kMultiPart, kNone } damage;
    const char* expected;
};
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class BadFiles : public testing::TestWithParam<BadFileCase> {};

TEST_P(BadFiles, OneLineExitTwo) {
    const BadFileCase& c = GetParam();
    TempDir dir;
    // This file is sound in itself, and the refusal is for its having two parts. OpenEXR needs the
    // headers of all parts before any pixels, so both are given to the first open, and the second
    // part is then chosen with AppendSubimage. The parts carry different names because OpenEXR
    // tells them apart that way.
    if (c.damage == BadFileCase::kMultiPart) {
        OIIO::ImageSpec parts[2] = {OIIO::ImageSpec(8, 8, 4, OIIO::TypeDesc::HALF), OIIO::ImageSpec(8, 8, 4, OIIO::TypeDesc::HALF)};
        parts[1].attribute("name", "second");
        parts[0].attribute("name", "first");
        auto out = OIIO::ImageOutput::create(dir / c.file);
        ASSERT_TRUE(out->open(dir / c.file, 2, parts)) << out->geterror();
        std::vector<float> px(8 * 8 * 4, 0.5f);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
        ASSERT_TRUE(out->open(dir / c.file, parts[1], OIIO::ImageOutput::AppendSubimage));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
        ASSERT_TRUE(out->close());
    } else if (c.damage == BadFileCase::kNone) {
        WriteBytes(dir / c.file, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    } else {
        // Starts from 8-bit RGBA and departs from it for two formats: OpenEXR holds half floats
        // with premultiplied colour, and JPEG has no alpha.
        Fixture f{"", c.source, OIIO::TypeDesc::UINT8, false, true};
        if (std::string(c.source) == "good.exr") f = {"", c.source, OIIO::TypeDesc::HALF, true, true};
        if (std::string(c.source) == "good.jpg") f = {"", c.source, OIIO::TypeDesc::UINT8, false, false};
        WriteFixture(dir / c.source, f, true);
        std::vector<uint8_t> bytes = ReadBytes(dir / c.source);
        // Half the file leaves the header readable and the pixels incomplete, while 20 bytes leave
        // little more than the start of a header. The two reach different checks in the reader.
        if (c.damage == BadFileCase::kCut) bytes.resize(bytes.size() / 2);
        else bytes.resize(std::min<size_t>(bytes.size(), 20));
        WriteBytes(dir / c.file, bytes);
        // Removes the good file so that the directory holds nothing but the bad one, which the
        // listing at the end depends on.
        std::remove((dir / c.source).c_str());
    }
    const ToolRun run = RunTool({"render", dir / c.file, "-o", dir / "out.png"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, c.file)) << run.err;
    EXPECT_TRUE(Contains(run.err, c.expected)) << run.err;
    // Lists the whole directory, so a partly written output or a temporary file left behind would
    // fail the test, not just an `out.png`.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{c.file});
}

// The text cases differ by extension: one of a known format gives a message about that format, one
// of a format the tool does not read gives the general refusal.
INSTANTIATE_TEST_SUITE_P(
    Formats, BadFiles,
    testing::Values(BadFileCase{"tiff_cut", "bad.tif", "good.tif", BadFileCase::kCut, "TIFF"},
                    BadFileCase{"tiff_header", "bad.tif", "good.tif", BadFileCase::kHeader, "TIFF"},
                    BadFileCase{"exr_cut", "bad.exr", "good.exr", BadFileCase::kCut, "OpenEXR"},
                    BadFileCase{"exr_header", "bad.exr", "good.exr", BadFileCase::kHeader, "OpenEXR"},
                    BadFileCase{"exr_multi_part", "parts.exr", "", BadFileCase::kMultiPart, "multi-part OpenEXR"},
                    BadFileCase{"jpeg_cut", "bad.jpg", "good.jpg", BadFileCase::kCut, "truncated JPEG"},
                    BadFileCase{"jpeg_header", "bad.jpg", "good.jpg", BadFileCase::kHeader, "JPEG"},
                    BadFileCase{"dpx_cut", "bad.dpx", "good.dpx", BadFileCase::kCut, "DPX"},
                    BadFileCase{"dpx_header", "bad.dpx", "good.dpx", BadFileCase::kHeader, "DPX"},
                    BadFileCase{"tga_cut", "bad.tga", "good.tga", BadFileCase::kCut, "TGA"},
                    BadFileCase{"bmp_cut", "bad.bmp", "good.bmp", BadFileCase::kCut, "BMP"},
                    BadFileCase{"text_named_tif", "text.tif", "", BadFileCase::kNone, "not a TIFF image"},
                    BadFileCase{"text_named_gif", "text.gif", "", BadFileCase::kNone, "not an image tressa reads"}),
    test::NameOf());

}  // namespace
}  // namespace tressa::clitest
