// What a hostile or unlucky user hands the tool: nesting without end, huge values, files that
// never end or never open, signals from a closed terminal or pipe. Each gives one short line and
// its exit status, loses nothing, and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "image_reader.h"
#include "tool_runner.h"

using tressa::imageio::ReadImage;

namespace tressa::clitest {
namespace {

constexpr const char* kPreviousOutput = "an earlier output";
// Long enough to name the file and the cause, far shorter than any value below.
constexpr size_t kShortLine = 400;

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, {text.begin(), text.end()}); }

std::string Nested(const std::string& inner, size_t depth) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

struct HostileCase {
    const char* name;
    std::function<void(const TempDir&)> setup;  // in.png and out.png exist already
    std::function<std::vector<std::string>(const TempDir&)> args;
    int exitCode;
    std::vector<std::string> said;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

void Nothing(const TempDir&) {}

std::vector<std::string> Render(const TempDir& d, std::vector<std::string> extra) {
    std::vector<std::string> args{"render", "-q", d / "in.png", "-o", d / "out.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> WithPreset(const TempDir& d) { return Render(d, {"--preset", d / "p.json"}); }

std::function<void(const TempDir&)> Preset(std::function<std::string()> text) {
    return [text](const TempDir& d) { WriteText(d / "p.json", text()); };
}

std::vector<HostileCase> Cases() {
    return {
        {"DeepNestingInAValue", Preset([] { return "{\"Length\": " + Nested("", 100000) + "}"; }), WithPreset, 2,
         {"p.json", "nested deeper than"}},
        {"DeepNestingInAKey",
         Preset([] { return "{\"Length\": {\"keys\": [[1, " + Nested("1", 100000) + "]]}}"; }), WithPreset, 2,
         {"p.json", "nested deeper than"}},
        {"DeepObjectsUnclosed", Preset([] {
             std::string text = "{\"a\":";
             for (int i = 0; i < 50000; ++i) text += "{\"b\":";
             return text;
         }), WithPreset, 2,
         {"p.json", "nested deeper than"}},
        {"HugeStringIsShownShort",
         Preset([] { return "{\"Length\": \"" + std::string(5'000'000, '7') + "x\"}"; }), WithPreset, 2,
         {"p.json", "Length", "(5000001 bytes)", "not a number"}},
        {"HugeArrayIsShownShort", Preset([] {
             std::string numbers;
             for (int i = 0; i < 1'000'000; ++i) numbers += "1,";
             return "{\"Length\": " + Nested(numbers + "1", 1) + "}";
         }),
         WithPreset, 2, {"p.json", "Length", "bytes)"}},
        {"HugeLabelIsShownShort",
         Preset([] { return "{\"" + std::string(3'000'000, 'L') + "\": 1}"; }), WithPreset, 2,
         {"p.json", "no parameter is labelled", "(3000000 bytes)"}},
        {"PresetTooLarge", Preset([] { return "{\"Length\": 1" + std::string(17 << 20, ' ') + "}"; }), WithPreset, 2,
         {"p.json", "larger than 16 MiB"}},
        {"PresetNeverEnds", Nothing, [](const TempDir& d) { return Render(d, {"--preset", "/dev/zero"}); }, 2,
         {"/dev/zero", "larger than 16 MiB", "never ends"}},
        {"PresetIsADirectory", [](const TempDir& d) { std::filesystem::create_directory(d / "p.json"); }, WithPreset, 2,
         {"p.json", "is a directory"}},
        {"RepeatedLabel", Preset([] { return R"({"Length": 40, "Length": 50})"; }), WithPreset, 2,
         {"p.json", "\"Length\" is given twice"}},
        {"RepeatedLabelPadded", Preset([] { return R"({" Length ": 40, "Length": 50})"; }), WithPreset, 2,
         {"p.json", "given twice"}},
        {"RepeatedLabelInAnotherCase", Preset([] { return R"({"LENGTH": 40, "length": 50})"; }), WithPreset, 2,
         {"p.json", "given twice"}},
        {"ManyLabels",
         Preset([] {
             std::string text = "{";
             for (int i = 0; i < 200000; ++i) text += "\"L" + std::to_string(i) + "\": 1,";
             return text + "\"L\": 1}";
         }),
         WithPreset, 2, {"p.json", "no parameter is labelled"}},
        {"KeyFrameBeyondSixtyFourBits",
         Preset([] { return R"({"Length": {"keys": [[18446744073709551615, 3]]}})"; }), WithPreset, 2,
         {"p.json", "18446744073709551615", "key frames run from"}},
        {"KeyFrameBeyondItsType", Preset([] { return R"({"Length": {"keys": [[1e30, 3]]}})"; }), WithPreset, 2,
         {"p.json", "whole frame number"}},
        {"NumberOverflow", Preset([] { return R"({"Length": 1e999})"; }), WithPreset, 2, {"p.json", "not valid JSON"}},
        {"HugeNumberOverflow", Preset([] { return "{\"Length\": " + std::string(2'000'000, '9') + "e999}"; }),
         WithPreset, 2, {"p.json", "not valid JSON", "number overflow", "bytes)"}},
        // Empty option values are refused, not taken for the default.
        {"EmptyFrames", Nothing, [](const TempDir& d) { return Render(d, {"--frames", ""}); }, 2, {"--frames", "empty"}},
        {"EmptyDownsample", Nothing, [](const TempDir& d) { return Render(d, {"--downsample", ""}); }, 2,
         {"--downsample", "empty"}},
        {"EmptyFps", Nothing, [](const TempDir& d) { return Render(d, {"--fps", ""}); }, 2, {"--fps", "empty"}},
        {"EmptyDepth", Nothing, [](const TempDir& d) { return Render(d, {"--depth", ""}); }, 2, {"--depth", "empty"}},
        {"EmptyPixelAspect", Nothing, [](const TempDir& d) { return Render(d, {"--pixel-aspect", ""}); }, 2,
         {"--pixel-aspect", "empty"}},
        {"EmptyMapLayer", Nothing, [](const TempDir& d) { return Render(d, {"--map-layer", ""}); }, 2,
         {"--map-layer", "empty"}},
        {"EmptyPreset", Nothing, [](const TempDir& d) { return Render(d, {"--preset", ""}); }, 2, {"--preset", "empty"}},
        {"EmptyInput", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", "", "-o", d / "out.png"}; }, 2,
         {"INPUT", "empty"}},
        // Outputs.
        {"OutputIsThePreset", [](const TempDir& d) { WriteText(d / "look.png", R"({"Length": 30})"); },
         [](const TempDir& d) {
             return std::vector<std::string>{"render", "-q", "--preset", d / "look.png", "-o", d / "look.png"};
         },
         2, {"look.png", "would overwrite", "the run reads"}},
        {"OutputReadOnly", [](const TempDir& d) { chmod((d / "out.png").c_str(), 0444); },
         [](const TempDir& d) { return Render(d, {}); }, 2, {"out.png", "read-only", "--force"}},
        {"OutputNameTooLongForItsTemporary", Nothing,
         [](const TempDir& d) {
             return std::vector<std::string>{"render", "-q", d / "in.png", "-o", d / (std::string(246, 'o') + ".png")};
         },
         2, {"file name is too long"}},
        // Names are escaped in every message.
        {"NewlineInAName", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", d / "a\nb.png", "-o", d / "out.png"}; }, 2,
         {"a\\nb.png"}},
        {"TerminalEscapeInAName", Nothing,
         [](const TempDir& d) { return Render(d, {"--preset", d / "\x1b[31mred.json"}); }, 2, {"\\x1B[31mred.json"}},
    };
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, OneShortLineNothingLostNothingLeft) {
    const HostileCase& c = GetParam();
    TempDir dir;
    WriteOpaque8(dir / "in.png", 12, 10);
    WriteText(dir / "out.png", kPreviousOutput);
    c.setup(dir);
    const std::vector<std::string> before = dir.Names();

    const ToolRun run = RunTool(c.args(dir));

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.substr(0, kShortLine);
    const std::vector<std::string> lines = run.ErrorLines();
    ASSERT_EQ(lines.size(), 1u) << run.err.substr(0, kShortLine);
    EXPECT_LT(lines[0].size(), kShortLine) << lines[0].substr(0, kShortLine);
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
    for (const std::string& part : c.said) EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    EXPECT_EQ(dir.Names(), before) << "files appeared or went";
    const std::vector<uint8_t> output = ReadBytes(dir / "out.png");
    EXPECT_EQ(std::string(output.begin(), output.end()), kPreviousOutput);
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileInput, testing::ValuesIn(Cases()),
                         test::NameOf());

TEST(HostileOutput, ReadOnlyOutputIsReplacedWithForce) {
    TempDir dir;
    WriteOpaque8(dir / "in.png", 12, 10);
    WriteText(dir / "out.png", kPreviousOutput);
    chmod((dir / "out.png").c_str(), 0444);
    const ToolRun run = RunTool({"render", "-q", dir / "in.png", "-o", dir / "out.png", "--force"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadImage(dir / "out.png").width, 12);
}

// A wait the tool is stuck in ends on a signal: opening a FIFO that nobody writes, for the
// input, a map layer, the preset or a sequence's frames read by several workers at once.
struct WaitCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> args;
    int signal;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class HostileWait : public testing::TestWithParam<WaitCase> {};

TEST_P(HostileWait, EndsOnTheSignalWithNothingWritten) {
    const WaitCase& c = GetParam();
    TempDir dir;
    for (const char* fifo : {"fifo.png", "f_0.png", "f_1.png", "f_2.png", "f_3.png"}) {
        ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
    }
    WriteOpaque8(dir / "in.png", 12, 10);
    const std::vector<std::string> before = dir.Names();
    ToolProcess tool(c.args(dir));
    usleep(300'000);  // long enough to be waiting; the signal must end the wait whenever it comes
    tool.Signal(c.signal);
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err;
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_NE(run.ErrorLines()[0].find("tressa: cancelled; "), std::string::npos) << run.err;
    EXPECT_EQ(dir.Names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Fifos, HostileWait,
    testing::Values(
        WaitCase{"InputByCtrlC",
                 [](const TempDir& d) { return std::vector<std::string>{"render", d / "fifo.png", "-o", d / "o.png"}; },
                 SIGINT},
        WaitCase{"InputBySigterm",
                 [](const TempDir& d) { return std::vector<std::string>{"render", d / "fifo.png", "-o", d / "o.png"}; },
                 SIGTERM},
        WaitCase{"MapLayerBySighup",
                 [](const TempDir& d) {
                     return std::vector<std::string>{"render", "-q", d / "in.png", "-o", d / "o.png", "--map-layer",
                                                     d / "fifo.png"};
                 },
                 SIGHUP},
        WaitCase{"PresetByCtrlC",
                 [](const TempDir& d) {
                     return std::vector<std::string>{"render", "-o", d / "o.png", "--preset", d / "fifo.png"};
                 },
                 SIGINT},
        WaitCase{"SequenceFramesOnFourWorkers",
                 [](const TempDir& d) {
                     return std::vector<std::string>{"render", d / "f_%d.png", "-o", d / "o_%d.png", "--frames", "0-3",
                                                     "-j", "4", "--depth", "8"};
                 },
                 SIGINT}),
    test::NameOf());

// The up-front checks of a long range answer Ctrl-C too, before any frame is rendered.
TEST(HostileWait, CancelDuringTheChecksOfAMillionFrames) {
    TempDir dir;
    ToolProcess tool({"render", "-o", dir / "o_%d.png", "--frames", "0-999999"});
    usleep(300'000);
    tool.Signal(SIGINT);
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(dir.Names().empty());
}

// A closed terminal or a closed pipe on stderr ends the run as SIGTERM does: finished frames
// kept whole, no temporary file left, 128 + the signal.
struct HangUpCase {
    const char* name;
    int signal;  // sent to the tool; 0: stderr closed, which the tool meets as SIGPIPE
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HostileHangUp : public testing::TestWithParam<HangUpCase> {};

TEST_P(HostileHangUp, FinishedFramesWholeAndNoTemporaryLeft) {
    TempDir dir;
    ToolProcess tool({"render", "-o", dir / "out_%02d.png", "--frames", "1-13", "-j", "2", "--progress", "--set",
                      "Density=800", "--set", "Length=150"});
    ASSERT_TRUE(tool.WaitForError("frames 1/13"));
    if (GetParam().signal != 0) tool.Signal(GetParam().signal);
    else tool.CloseError();
    const ToolRun run = tool.Wait();
    EXPECT_EQ(run.exitCode, 128 + (GetParam().signal != 0 ? GetParam().signal : SIGPIPE)) << run.err;
    const std::vector<std::string> names = dir.Names();
    EXPECT_LT(names.size(), 13u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.size(), 10u) << "no temporary file left";
        EXPECT_EQ(ReadImage(dir / name).width, 960);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, HostileHangUp,
                         testing::Values(HangUpCase{"Sighup", SIGHUP}, HangUpCase{"Sigterm", SIGTERM},
                                         HangUpCase{"StderrPipeClosed", 0}),
                         test::NameOf());

}  // namespace
}  // namespace tressa::clitest
