// What a render writes: the sample without INPUT, the depth rules, the exact channel conversions
// between PNG files and the render, --set over presets, Ctrl-C, and the informational commands.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "modulehost.h"
#include "image_reader.h"
#include "looks.h"
#include "png_io.h"
#include "tool_runner.h"

namespace tressa::clitest {
namespace {

using imageio::FileImage;
using FilePixel16 = imageio::FilePixel16;
using imageio::ReadImage;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ToolContract, WithoutInputRendersTheSampleAsTheReadmeSays) {
    TempDir dir;
    // The output name is relative, so the tool runs in the temporary folder; the file is then
    // looked for there.
    const ToolRun run = RunTool({"render", "-o", "hair.png"}, dir.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "quiet off a terminal";
    const FileImage image = ReadImage(dir / "hair.png");
    EXPECT_EQ(image.width, 960);
    EXPECT_EQ(image.height, 540);
    EXPECT_EQ(image.bitDepth, 8);
    size_t drawn = 0;
    // Each comparison adds 0 or 1, so this counts the pixels with some alpha. The threshold is a
    // tenth of 960 x 540, that is 51840.
    for (const Pixel8& p : image.pixels8) drawn += p.alpha != 0;
    EXPECT_GT(drawn, image.pixels8.size() / 10) << "hair covers a good part of the frame";
    // The render leaves its output and nothing else, no temporary file included.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"hair.png"});
}

struct DepthCase {
    const char* name;
    bool sixteenBitInput;
    // Empty means that the render takes its depth from the input file.
    std::vector<std::string> depthOption;
    int expectedBits;
};

// Gives GoogleTest a readable name for the case in its failure messages.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class ToolDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(ToolDepth, OutputIsRgbaAtTheRenderDepth) {
    const DepthCase& c = GetParam();
    TempDir dir;
    // The small odd size is checked again on the output, so a row or column lost on the way would
    // show.
    if (c.sixteenBitInput) WriteOpaque16(dir / "in.png", 9, 7);
    else WriteOpaque8(dir / "in.png", 9, 7);
    std::vector<std::string> args{"render", dir / "in.png", "-o", dir / "out.png"};
    args.insert(args.end(), c.depthOption.begin(), c.depthOption.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const FileImage out = ReadImage(dir / "out.png");
    EXPECT_EQ(out.bitDepth, c.expectedBits);
    EXPECT_EQ(out.width, 9);
    EXPECT_EQ(out.height, 7);
}

// The first two cases let the file decide the depth; the last two force the other depth, once up
// and once down.
INSTANTIATE_TEST_SUITE_P(Depths, ToolDepth,
                         testing::Values(DepthCase{"Input8Default", false, {}, 8},
                                         DepthCase{"Input16Default", true, {}, 16},
                                         DepthCase{"Input8At16", false, {"--depth", "16"}, 16},
                                         DepthCase{"Input16At8", true, {"--depth", "8"}, 8}),
                         test::NameOf());

// The effect copies its layer into the output and clears every alpha before it draws; a layer that
// is transparent everywhere grows no hair. The output's colours are then exactly the input's,
// carried into the render's depth and back out to the file, which shows each conversion rule
// over every value a channel can hold.
class ToolChannelRules : public testing::Test {
protected:
    // Red runs over every 16-bit value; green and blue over others; alpha 0.
    void WriteTransparent16(const std::string& path) {
        // One pixel for each 16-bit value, 256 x 256 in all, with the value as the pixel's index.
        // The tests can therefore look up the result for v at pixels[v].
        std::vector<FilePixel16> pixels(65536);
        for (uint32_t v = 0; v < 65536; ++v) {
            // The cast keeps the low 16 bits: v = 10000 gives 70000 - 65536 = 4464. As 7 is odd,
            // blue still takes every value once, in another order. Alpha comes first and is 0,
            // which keeps hair from growing.
            pixels[v] = {0, static_cast<uint16_t>(v), static_cast<uint16_t>(65535 - v), static_cast<uint16_t>(v * 7)};
        }
        imageio::WritePng16(path, pixels.data(), 256, 256);
    }
    void WriteTransparent8(const std::string& path) {
        std::vector<Pixel8> pixels(256);
        for (uint32_t v = 0; v < 256; ++v) {
            // The same pattern in eight bits: v = 40 gives a blue of 280 - 256 = 24.
            pixels[v] = {0, static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 7)};
        }
        imageio::WritePng8(path, pixels.data(), 16, 16);
    }
    // Returns the decoded file rather than its bytes, because the tests compare channel values.
    // Each call replaces the folder's out.png.
    FileImage Render(const std::string& input, const std::vector<std::string>& extra) {
        std::vector<std::string> args{"render", input, "-o", dir / "out.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadImage(dir / "out.png");
    }
    // GoogleTest builds a new fixture for each test, so no test sees another's files.
    TempDir dir;
};

// Scales 0..65535 to the render's 0..32768, rounding to the nearest: 65535 gives 32768, and 1 and
// 2 both give 1. The largest sum is 2147483647, which fits in 32 bits.
uint32_t In16At16(uint32_t v) { return (v * 32768 + 32767) / 65535; }
// The same range from eight bits: 255 gives 32768 and 128 gives 16448. The added 127 is half the
// divisor, which rounds instead of cutting off.
uint32_t In8At16(uint32_t v) { return (v * 32768 + 127) / 255; }
// Rounds to the nearest as well: 128 gives 65407 / 65535 = 0, while 129 gives 65662 / 65535 = 1.
uint32_t In16At8(uint32_t v) { return (v * 255 + 32767) / 65535; }
// Back from 0..32768 to the file's range: 32768 gives 65535 and 1 gives 2. The limit matters only
// for c above 32768, where the quotient would pass 65535.
uint32_t Out16(uint32_t c) { return std::min<uint32_t>(65535, (c * 65535 + 16384) / 32768); }

TEST_F(ToolChannelRules, SixteenBitFileAtSixteenBits) {
    WriteTransparent16(dir / "in.png");
    const FileImage out = Render(dir / "in.png", {});
    // Has to hold before pixels16 is indexed below.
    ASSERT_EQ(out.bitDepth, 16);
    for (uint32_t v = 0; v < 65536; ++v) {
        const FilePixel16& p = out.pixels16[v];
        // An alpha of 0 shows that no hair was drawn here, which the colour checks after it depend
        // on.
        ASSERT_EQ(p.alpha, 0u);
        // The trip through the render's range loses a bit of precision: file values 1 and 2 both
        // become 1 inside and come back as 2. The test expects exactly that, not the value that
        // went in.
        ASSERT_EQ(p.red, Out16(In16At16(v))) << "value " << v;
        ASSERT_EQ(p.green, Out16(In16At16(65535 - v))) << "value " << v;
        // The mask repeats the wrap of the cast in WriteTransparent16.
        ASSERT_EQ(p.blue, Out16(In16At16((v * 7) & 0xffff))) << "value " << v;
    }
}

TEST_F(ToolChannelRules, SixteenBitFileAtEightBits) {
    WriteTransparent16(dir / "in.png");
    const FileImage out = Render(dir / "in.png", {"--depth", "8"});
    ASSERT_EQ(out.bitDepth, 8);
    for (uint32_t v = 0; v < 65536; ++v) {
        // One conversion only: an eight-bit render goes to the file as it is, so there is no
        // outward step to apply.
        ASSERT_EQ(out.pixels8[v].red, In16At8(v)) << "value " << v;
        ASSERT_EQ(out.pixels8[v].green, In16At8(65535 - v)) << "value " << v;
    }
}

TEST_F(ToolChannelRules, EightBitFileAtSixteenBits) {
    WriteTransparent8(dir / "in.png");
    const FileImage out = Render(dir / "in.png", {"--depth", "16"});
    ASSERT_EQ(out.bitDepth, 16);
    for (uint32_t v = 0; v < 256; ++v) {
        // Two roundings in a row: v = 1 becomes 129 inside and 258 in the file, not the 257 that a
        // direct widening by 257 would give.
        ASSERT_EQ(out.pixels16[v].red, Out16(In8At16(v))) << "value " << v;
        ASSERT_EQ(out.pixels16[v].blue, Out16(In8At16((v * 7) & 0xff))) << "value " << v;
    }
}

TEST_F(ToolChannelRules, EightBitFileAtEightBitsAsStored) {
    WriteTransparent8(dir / "in.png");
    const FileImage out = Render(dir / "in.png", {});
    ASSERT_EQ(out.bitDepth, 8);
    for (uint32_t v = 0; v < 256; ++v) {
        // With the same depth on both sides no conversion may touch the values.
        ASSERT_EQ(out.pixels8[v].red, v);
        ASSERT_EQ(out.pixels8[v].green, 255 - v);
    }
}

// The whole chain against our host driven directly: the same pixels, parameters and map layer
// through Module::Render must give the file's pixels.
TEST(ToolRender, EqualsOurHostRenderingTheSamePixels) {
    TempDir dir;
    WriteOpaque16(dir / "in.png", 40, 30);
    WriteOpaque8(dir / "map.png", 13, 17);
    // The input has 16 bits and the map layer 8, in different sizes, so the render must bring the
    // map to its own depth. Each option given here has its counterpart in the request built below.
    const ToolRun run = RunTool({"render", dir / "in.png", "-o", dir / "out.png", "--map-layer", dir / "map.png",
                                 "--set", "Length=12.5", "--set", "Map Property=Red", "--set", "Color=200,10,99",
                                 "--set", "Constant Mass=on", "--pixel-aspect", "10/11"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto module = modulehost::Module::Load(TRESSA_MODULE);
    const FileImage in = ReadImage(dir / "in.png");
    const FileImage map = ReadImage(dir / "map.png");
    // The output starts as zeros in the input's size; the request only points into these vectors,
    // so they have to outlive the Render call.
    std::vector<Pixel16> input(in.pixels16.size()), mapLayer(map.pixels8.size()), output(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        const FilePixel16& p = in.pixels16[i];
        // Repeats by hand what the tool does on reading, with the rules the channel tests above
        // establish.
        input[i] = {uint16_t(In16At16(p.alpha)), uint16_t(In16At16(p.red)), uint16_t(In16At16(p.green)),
                    uint16_t(In16At16(p.blue))};
    }
    for (size_t i = 0; i < mapLayer.size(); ++i) {
        const Pixel8& p = map.pixels8[i];
        // The map comes from an eight-bit file, so it goes through the other inward rule.
        mapLayer[i] = {uint16_t(In8At16(p.alpha)), uint16_t(In8At16(p.red)), uint16_t(In8At16(p.green)),
                       uint16_t(In8At16(p.blue))};
    }
    modulehost::RenderRequest request;
    // The second number is the bytes in a row: 40 pixels of four 16-bit channels, 8 bytes each.
    // The 13-pixel map has rows of 13 * 8 = 104 bytes.
    request.input = {input.data(), 40 * 8, 40, 30, kWorldFlag16Bit};
    request.output = {output.data(), 40 * 8, 40, 30, kWorldFlag16Bit};
    request.mapLayer = {mapLayer.data(), 13 * 8, 13, 17, kWorldFlag16Bit};
    // 12.5 in 16.16 fixed point: 12 * 65536 + 32768 = 819200, the same as "Length=12.5" on the
    // command line.
    request.params.raw[1] = 12 * 65536 + 32768;
    request.params.raw[9] = 1;
    // Alpha comes first here too, so 200,10,99 from the command line follows a 255.
    request.params.color = {255, 200, 10, 99};
    request.params.raw[4] = 1;
    request.pixelAspect = {10, 11};
    const modulehost::RenderResult result = module->Render(request);
    // Without a successful render the output would still be zeros and the comparison below would
    // mislead.
    ASSERT_TRUE(result.Succeeded()) << result.Summary();

    const FileImage out = ReadImage(dir / "out.png");
    ASSERT_EQ(out.pixels16.size(), output.size());
    for (size_t i = 0; i < output.size(); ++i) {
        const FilePixel16& f = out.pixels16[i];
        // Only the tool's result has been through a file, so the host's pixels get the outward
        // rule before the two are compared.
        ASSERT_EQ(f.alpha, Out16(output[i].alpha)) << "pixel " << i;
        ASSERT_EQ(f.red, Out16(output[i].red)) << "pixel " << i;
        ASSERT_EQ(f.green, Out16(output[i].green)) << "pixel " << i;
        ASSERT_EQ(f.blue, Out16(output[i].blue)) << "pixel " << i;
    }
}

TEST(ToolRender, DownsampleReducesTheFrame) {
    TempDir dir;
    WriteOpaque8(dir / "in.png", 21, 10);
    // The factors are for width and height in that order: 21 / 4 rounds up to 6, and 10 / 2 is 5.
    const ToolRun run = RunTool({"render", dir / "in.png", "-o", dir / "out.png", "--downsample", "1/4,1/2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const FileImage out = ReadImage(dir / "out.png");
    EXPECT_EQ(out.width, 6);  // a partial block at the right edge counts
    EXPECT_EQ(out.height, 5);
}

TEST(ToolRender, ReplacesAnExistingOutputWhole) {
    TempDir dir;
    WriteOpaque8(dir / "in.png", 8, 8);
    // Three bytes that are no PNG: the output decodes afterwards only if the old content is gone.
    WriteBytes(dir / "out.png", {'o', 'l', 'd'});
    const ToolRun run = RunTool({"render", dir / "in.png", "-o", dir / "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadImage(dir / "out.png").width, 8);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.png", "out.png"}));
}

// Every --compression and thread count writes the same pixels; a smaller setting a file no larger.
TEST(ToolRender, CompressionAndThreadsChangeOnlyTheFile) {
    TempDir dir;
    WriteOpaque16(dir / "in.png", 96, 70);
    std::vector<FileImage> images;
    std::vector<uintmax_t> sizes;
    // The checks after the loop go by position: 0 is the default, 1 fast, 2 small, 3 level 0, and
    // 4 the only one at eight bits. A new entry in between would shift them.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--compression", "fast"}, {"--compression", "small", "--threads", "3"},
          {"--compression", "0", "--threads", "1"}, {"--depth", "8", "--compression", "9"}}) {
        std::vector<std::string> args{"render", dir / "in.png", "-o", dir / "out.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        images.push_back(ReadImage(dir / "out.png"));
        sizes.push_back(std::filesystem::file_size(dir / "out.png"));
    }
    // The sizes are compared first, so memcmp never reads past the shorter vector.
    const auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
    };
    // Stops before index 4, whose pixels have eight bits and are compared with a render of their
    // own depth below.
    for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(same(images[i].pixels16, images[0].pixels16)) << i;
    EXPECT_LE(sizes[2], sizes[1]);
    EXPECT_GT(sizes[3], sizes[0]) << "level 0 stores the rows";
    ASSERT_EQ(images[4].bitDepth, 8);
    // Rendered with the default compression and threads, as the eight-bit counterpart of
    // images[0].
    const ToolRun eight = RunTool({"render", dir / "in.png", "-o", dir / "out8.png", "--depth", "8"});
    ASSERT_EQ(eight.exitCode, 0) << eight.err;
    EXPECT_TRUE(same(ReadImage(dir / "out8.png").pixels8, images[4].pixels8));
}

// Expects the caller to have written in.png. Each call replaces out.png, but the bytes are
// returned, so two calls can be compared in one expression whichever runs first.
std::vector<uint8_t> RenderBytes(const TempDir& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"render", dir / "in.png", "-o", dir / "out.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadBytes(dir / "out.png");
}

// --audit renders the same bytes through the auditing host and says what it found; a module that
// misuses its host fails the frame there, and only there.
struct AuditCase {
    const char* name;
    bool misbehaving;   // the module that never checks its layer in (frame 1)
    bool audit;
    // 1 stands for a frame that failed to render; a refused command line gives 2 elsewhere in
    // these tests.
    int exitCode;
    const char* said;   // on stderr; empty: nothing about an audit
};

class ToolAudit : public ::testing::TestWithParam<AuditCase> {};

TEST_P(ToolAudit, FindsWhatTheModuleMisused) {
    const AuditCase& c = GetParam();
    TempDir dir;
    WriteOpaque8(dir / "in.png", 24, 24);
    std::vector<std::string> args{"render", dir / "in.png", "-o", dir / "out_%d.png", "--frames", "1", "-q",
                                  "--plugin", c.misbehaving ? MISBEHAVING_MODULE : TRESSA_MODULE};
    if (c.audit) args.push_back("--audit");
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // An empty string is found in any text, so without this branch the silent case would check
    // nothing.
    if (*c.said == '\0') {
        EXPECT_FALSE(Contains(run.err, "audit")) << run.err;
    } else {
        EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
        EXPECT_EQ(run.ErrorLines().size(), 1u) << run.err;
    }
    // A frame that fails its audit must leave no file, even though the module itself returned
    // result 0.
    EXPECT_EQ(std::filesystem::exists(dir / "out_1.png"), c.exitCode == 0);
}

// The middle case is the control: the misbehaving module renders with exit 0 as long as nobody
// audits it, so the failure in the last case comes from the audit.
INSTANTIATE_TEST_SUITE_P(
    Modules, ToolAudit,
    ::testing::Values(AuditCase{"WellBehaved", false, true, 0, "tressa: audit: clean: 1 of 1 frame(s)"},
                      AuditCase{"MisbehavingUnaudited", true, false, 0, ""},
                      AuditCase{"MisbehavingAudited", true, true, 1,
                                "render failed: the module returned result 0; audit: parameter 8 checked out and "
                                "never checked in"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolAudit, RendersTheSameBytes) {
    TempDir dir;
    WriteOpaque8(dir / "in.png", 24, 24);
    const std::vector<uint8_t> plain = RenderBytes(dir, {});
    // Done with a changed parameter as well as with the defaults, so that the audit is also seen
    // to leave the settings alone.
    EXPECT_EQ(RenderBytes(dir, {"--audit", "--set", "Length=12"}), RenderBytes(dir, {"--set", "Length=12"}));
    EXPECT_EQ(RenderBytes(dir, {"--audit"}), plain);
}

TEST(ToolPreset, SetWinsOverThePresetAndThePresetOverDefaults) {
    TempDir dir;
    WriteOpaque8(dir / "in.png", 24, 24);
    // The names differ in case from the --set spellings below, and the values use other forms: a
    // percentage, an array and a boolean.
    const std::string preset = R"({"length": 40, "Opacity": "80%", "Color": [10, 200, 30], "constant mass": true})";
    WriteBytes(dir / "preset.json", {preset.begin(), preset.end()});

    // --set stands before --preset here, so Length=6 can win only by rank and not by coming last.
    const std::vector<uint8_t> mixed = RenderBytes(dir, {"--set", "Length=6", "--preset", dir / "preset.json"});
    // The preset's values in other spellings: 80% is 0.8, true is 1, and #0AC81E is 10, 200, 30 in
    // hexadecimal. Only Length differs from the preset, 6 instead of 40.
    const std::vector<uint8_t> spelled = RenderBytes(
        dir, {"--set", "Length=6", "--set", "Opacity=0.8", "--set", "Color=#0AC81E", "--set", "Constant Mass=1"});
    const std::vector<uint8_t> presetOnly = RenderBytes(dir, {"--preset", dir / "preset.json"});
    const std::vector<uint8_t> defaults = RenderBytes(dir, {});
    EXPECT_EQ(mixed, spelled);
    // These two show that both layers have a visible effect; without that, the equality above
    // could hold for settings that were ignored.
    EXPECT_NE(mixed, presetOnly);
    EXPECT_NE(presetOnly, defaults);
}

// The look is the base: --preset wins over it and --set over both, wherever --look stands.
TEST(ToolLook, PresetAndSetWinOverTheLook) {
    TempDir dir;
    WriteOpaque8(dir / "in.png", 24, 24);
    const std::string lookPreset = std::string(TRESSA_LOOK_PRESETS) + "/short-fur.json";
    const std::string preset = R"({"Length": 6, "Opacity": "80%"})";
    WriteBytes(dir / "preset.json", {preset.begin(), preset.end()});

    const std::vector<uint8_t> look = RenderBytes(dir, {"--look", "short-fur"});
    // A look must render as its preset file does when that is given through --preset.
    EXPECT_EQ(look, RenderBytes(dir, {"--preset", lookPreset}));
    EXPECT_NE(look, RenderBytes(dir, {}));
    const std::vector<uint8_t> set = RenderBytes(dir, {"--look", "short-fur", "--set", "Length=6"});
    // The order of the two options must not matter.
    EXPECT_EQ(set, RenderBytes(dir, {"--set", "Length=6", "--look", "short-fur"}));
    EXPECT_EQ(set, RenderBytes(dir, {"--preset", lookPreset, "--set", "Length=6"}));
    EXPECT_NE(set, look);
    // The preset brings Length=6 and an Opacity of 80%, and --set puts the latter back to 100%.
    // The two sides match only as long as short-fur itself renders like an Opacity of 100%.
    EXPECT_EQ(RenderBytes(dir, {"--look", "short-fur", "--preset", dir / "preset.json", "--set", "Opacity=100%"}),
              RenderBytes(dir, {"--look", "short-fur", "--set", "Length=6"}));
}

TEST(ToolLook, UnknownLookNamesTheLooks) {
    TempDir dir;
    const ToolRun run = RunTool({"render", "-o", dir / "out.png", "--look", "fluffy"});
    EXPECT_EQ(run.exitCode, 2);
    std::string names;
    // Joins the names in the order of Looks(), so the whole message can be compared and a new look
    // needs no change here.
    for (const Look& look : Looks()) names += (names.empty() ? "" : ", ") + std::string(look.name);
    EXPECT_EQ(run.err, "tressa: look \"fluffy\": no such look; the looks are " + names + "\n");
    // The refusal must come before an output file is created.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

TEST(ToolLook, LooksListsEveryLookWithItsLineAndThumbnail) {
    const ToolRun run = RunTool({"looks"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    size_t width = 0;
    // The column is as wide as the longest name plus two spaces: if "short-fur" with its 9 letters
    // were the longest, descriptions would start at column 11, counted from 0.
    for (const Look& look : Looks()) width = std::max(width, look.name.size() + 2);
    std::string expected;
    for (const Look& look : Looks()) {
        const std::string thumbnail = std::string(TRESSA_LOOKS_SOURCE) + "/" + std::string(look.name) + ".png";
        EXPECT_TRUE(std::filesystem::is_regular_file(thumbnail)) << thumbnail;
        // Two lines for each look: the name padded to the column with its description, then the
        // thumbnail's path indented to the same column.
        expected += std::string(look.name) + std::string(width - look.name.size(), ' ') +
                    std::string(look.description) + "\n" + std::string(width, ' ') + thumbnail + "\n";
    }
    EXPECT_EQ(run.out, expected);
}

TEST(ToolCancel, CtrlCStopsTheRenderAndWritesNothing) {
    TempDir dir;
    // An earlier output stands in the way, so the test can tell an untouched file from one that
    // was removed or partly rewritten.
    WriteBytes(dir / "out.png", {'o', 'l', 'd'});
    // A heavy render (seconds on all cores), so that it is still running when the signal comes.
    ToolProcess tool({"render", "-o", dir / "out.png", "--progress", "--set", "Density=10000", "--set", "Length=300"});
    // The signal has to wait for this text. Sent earlier, it could arrive before the render has
    // begun and test something else.
    ASSERT_TRUE(tool.WaitForError("rendering "));
    tool.Signal(SIGINT);
    const ToolRun run = tool.Wait();
    // 128 plus 2, the number of SIGINT, as shells report a program stopped by Ctrl-C.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(Contains(run.err, "tressa: cancelled; nothing written")) << run.err;
    EXPECT_EQ(ReadBytes(dir / "out.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // No temporary file of the interrupted render may stay behind either.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.png"});
}

// `params` reports the records the module declared at Params Setup, as our host received them.
TEST(ToolParams, ListsWhatParamsSetupDeclared) {
    const ToolRun run = RunTool({"params", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json listed = nlohmann::json::parse(run.out);
    // The module is loaded a second time, in the test's own process, to have the records to
    // compare with the tool's JSON.
    const auto module = modulehost::Module::Load(TRESSA_MODULE);
    const std::vector<modulehost::DeclaredParam>& declared = module->Params();
    // Both lists are walked by one index below, so their lengths have to agree first.
    ASSERT_EQ(listed.size(), declared.size());
    for (size_t i = 0; i < declared.size(); ++i) {
        const modulehost::DeclaredParam& d = declared[i];
        const nlohmann::json& p = listed[i];
        // Adds the parameter's label to any failure in this round of the loop.
        SCOPED_TRACE(d.label);
        EXPECT_EQ(p["number"], d.Id());
        EXPECT_EQ(p["type"], d.Type());
        EXPECT_EQ(p["declaredLabel"], d.label);
        EXPECT_EQ(p["flags"], d.record.flags);
        // The record's `u` holds different data for each type, so `slider` is read only for type 2
        // and `popup` only for type 7.
        if (d.Type() == 2) {
            const auto& s = d.record.u.slider;
            EXPECT_EQ(p["raw"]["default"], s.defaultValue);
            EXPECT_EQ(p["raw"]["validMin"], s.validMin);
            EXPECT_EQ(p["raw"]["validMax"], s.validMax);
            EXPECT_EQ(p["raw"]["sliderMin"], s.sliderMin);
            EXPECT_EQ(p["raw"]["sliderMax"], s.sliderMax);
            EXPECT_EQ(p["precision"], s.precision);
        }
        if (d.Type() == 7) {
            EXPECT_EQ(p["choices"].get<std::vector<std::string>>(), d.choices);
            EXPECT_EQ(p["raw"]["default"], d.record.u.popup.defaultValue);
        }
    }
    const ToolRun table = RunTool({"params"});
    ASSERT_EQ(table.exitCode, 0);
    for (const modulehost::DeclaredParam& d : declared) EXPECT_TRUE(Contains(table.out, d.label)) << d.label;
    // A fixed name beside the loop, which would pass without checking anything if the module
    // declared no parameters.
    EXPECT_TRUE(Contains(table.out, "Constant Mass"));
}

TEST(ToolInfo, AboutAndInfoComeFromTheModule) {
    const auto module = modulehost::Module::Load(TRESSA_MODULE);
    const ToolRun about = RunTool({"about"});
    ASSERT_EQ(about.exitCode, 0) << about.err;
    std::string expected = module->About();
    // The module's text may break lines with carriage returns; the tool has to print them as
    // newlines and add one at the end.
    for (char& c : expected) c = c == '\r' ? '\n' : c;
    EXPECT_EQ(about.out, expected + "\n");

    const ToolRun info = RunTool({"info", "--plugin", TRESSA_MODULE});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const modulehost::Registration& r = module->GetRegistration();
    // The first four texts come from the module's own registration and follow it when it changes.
    // The others are literal and must be updated by hand, the number of properties for example.
    for (const std::string& part : {r.name, r.category, r.entryPointName, r.supportUrl, std::string("'eFKT'"),
                                    std::string("13 properties"), std::string("755200"),
                                    std::string("threaded rendering"), std::string("16 bits per channel")}) {
        EXPECT_TRUE(Contains(info.out, part)) << part << "\n" << info.out;
    }
}

struct HelpCase {
    const char* name;
    std::vector<std::string> args;
    std::string said;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class ToolHelp : public testing::TestWithParam<HelpCase> {};

TEST_P(ToolHelp, AnswersOnStdoutAndSucceeds) {
    const ToolRun run = RunTool(GetParam().args);
    // Help that was asked for is a success, so it belongs on stdout with exit code 0 and not among
    // the errors.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, GetParam().said)) << run.out;
}

// Each command is recognised by one word its help must contain, so the wording around it is free
// to change. The version is a literal and has to be raised with the tool's.
INSTANTIATE_TEST_SUITE_P(Commands, ToolHelp,
                         testing::Values(HelpCase{"Tool", {"--help"}, "render"},
                                         HelpCase{"Render", {"render", "--help"}, "--map-layer"},
                                         HelpCase{"Params", {"params", "--help"}, "--json"},
                                         HelpCase{"About", {"about", "--help"}, "--plugin"},
                                         HelpCase{"Info", {"info", "--help"}, "--plugin"},
                                         HelpCase{"Preview", {"preview", "--help"}, "--no-open"},
                                         HelpCase{"Version", {"--version"}, "tressa 1.7.0"}),
                         test::NameOf());

}  // namespace
}  // namespace tressa::clitest
