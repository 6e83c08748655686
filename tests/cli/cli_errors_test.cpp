// Every bad input a new user is likely to try: exit status, one line on stderr naming the file or
// parameter and the cause, no output file, an existing output left as it was, nothing left behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "tool_runner.h"

namespace tressa::clitest {
namespace {

// Runs the command-line tool once for each row of the table in Cases() and compares its exit
// status, its error text and the folder's contents with what the row expects. A row pairs a setup
// function, which adds files, with one that builds the command; both take the folder as an
// argument because it exists only once the test body runs. The body calls Prepare, then the setup,
// then records the file names and the input's bytes, and only then runs the tool. Recording
// earlier would count the row's own files as left behind.
constexpr const char* kPreviousOutput = "an earlier output";

// An aggregate, so the rows below are plain brace lists in this field order. A new field belongs
// at the end with a default, as unsaid has, or the existing rows shift or stop compiling.
struct ErrorCase {
    const char* name;
    std::function<void(const TempDir&)> setup;          // files the case needs; in.png and out.png exist already
    std::function<std::vector<std::string>(const TempDir&)> args;
    int exitCode;
    std::vector<std::string> said;                      // parts of the one error line
    // Used where a wrong hint would mislead: a word unlike any known name must be refused without
    // a "did you mean".
    std::vector<std::string> unsaid = {};               // parts it must not have
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// in.png: a valid 8-bit image. out.png: an earlier output the failure must not touch.
void Prepare(const TempDir& dir) {
    WriteOpaque8(dir / "in.png", 12, 10);
    // 17 is the length of the text without its terminating null, and has to change with it. One
    // byte more would make the final comparison fail, since that compares against the text up to
    // the null.
    WriteBytes(dir / "out.png", std::vector<uint8_t>(kPreviousOutput, kPreviousOutput + 17));
}

// Puts the extra options after a complete, otherwise valid command, so the row's own mistake is
// what the tool has to report. The output is the existing out.png, which shows whether a refused
// run touched it. Rows about the output path or about another command build their arguments
// themselves.
std::vector<std::string> Render(const TempDir& dir, std::vector<std::string> extra, const std::string& input = "in.png") {
    std::vector<std::string> args{"render", "-q", dir / input, "-o", dir / "out.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Stands in for a setup with no files to add; the test calls setup unconditionally, and an empty
// std::function would throw.
void Nothing(const TempDir&) {}

// Reads what Prepare wrote, so a setup can damage a copy and leave in.png itself intact.
std::vector<uint8_t> ValidPng(const TempDir& dir) { return ReadBytes(dir / "in.png"); }

// Evaluated when the suite is instantiated, before a test body runs, so nothing here may touch a
// folder outside the lambdas. Each row should hold a single mistake: "Lenght=30" has a value
// within Length's 0 to 500, which leaves the label as the only thing to refuse. Rows expect status
// 2 except PluginNotAModule, where the file exists but cannot be loaded, which expects 1. The
// expected parts are matched literally, so rewording a message or changing a parameter's range
// means changing its row.
std::vector<ErrorCase> Cases() {
    return {
        // Input files.
        {"NotAPng", [](const TempDir& d) { WriteBytes(d / "text.png", {'h', 'e', 'l', 'l', 'o', '\n', 0, 1, 2}); },
         [](const TempDir& d) { return Render(d, {}, "text.png"); }, 2, {"text.png", "not a PNG"}},
        {"EmptyFile", [](const TempDir& d) { WriteBytes(d / "empty.png", {}); },
         [](const TempDir& d) { return Render(d, {}, "empty.png"); }, 2, {"empty.png", "empty file"}},
        {"TruncatedPng",
         [](const TempDir& d) {
             // Half of a valid file still begins with the eight-byte PNG signature, so the tool
             // has to report the cut and not "not a PNG".
             std::vector<uint8_t> bytes = ValidPng(d);
             bytes.resize(bytes.size() / 2);
             WriteBytes(d / "cut.png", bytes);
         },
         [](const TempDir& d) { return Render(d, {}, "cut.png"); }, 2, {"cut.png", "truncated"}},
        {"CrcError",
         [](const TempDir& d) {
             std::vector<uint8_t> bytes = ValidPng(d);
             // Offset 16 follows 8 signature bytes, 4 of chunk length and 4 of chunk type. It is
             // the width's top byte, so 12 becomes 16777228; the row still wants the CRC named and
             // not the size.
             bytes[16] ^= 0x01;  // IHDR's width: its CRC no longer matches
             WriteBytes(d / "crc.png", bytes);
         },
         [](const TempDir& d) { return Render(d, {}, "crc.png"); }, 2, {"crc.png", "CRC error"}},
        {"ZeroSize", [](const TempDir& d) { WriteBytes(d / "zero.png", PngWithHeader(0, 5)); },
         [](const TempDir& d) { return Render(d, {}, "zero.png"); }, 2, {"zero.png", "zero"}},
        {"HugeHeader", [](const TempDir& d) { WriteBytes(d / "huge.png", PngWithHeader(100000, 100000)); },
         [](const TempDir& d) { return Render(d, {}, "huge.png"); }, 2, {"huge.png", "100000 x 100000", "too large"}},
        {"MissingInput", Nothing, [](const TempDir& d) { return Render(d, {}, "absent.png"); }, 2,
         {"absent.png", "No such file"}},
        {"InputIsAFolder", [](const TempDir& d) { std::filesystem::create_directory(d / "folder.png"); },
         [](const TempDir& d) { return Render(d, {}, "folder.png"); }, 2, {"folder.png", "directory"}},
        // Output paths.
        {"OutputIsTheInput", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", d / "out.png", "-o", d / "out.png"}; }, 2,
         {"out.png", "overwrite the input"}},
        {"OutputInMissingFolder", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", d / "in.png", "-o", d / "no/such/out.png"}; },
         2, {"no/such/out.png", "cannot write there"}},
        {"OutputUnderAFile", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", d / "in.png", "-o", d / "in.png/out.png"}; },
         2, {"in.png/out.png", "cannot write there"}},
        {"OutputOfNoFormat", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", d / "in.png", "-o", d / "out.gif"}; }, 2,
         {"out.gif", "*.png", "--format"}},
        {"JpegWithoutOver", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", d / "in.png", "-o", d / "out.jpg"}; }, 2,
         {"out.jpg", "JPEG holds no alpha", "--over"}},
        {"FloatInPng", Nothing,
         [](const TempDir& d) { return std::vector<std::string>{"render", d / "in.png", "-o", d / "out.png", "--float"}; },
         2, {"--float", "PNG holds integer samples only"}},
        {"UnknownFormatOption", Nothing,
         [](const TempDir& d) {
             // The path ends in .png, a known format, so the refusal can come only from the
             // explicit option.
             return std::vector<std::string>{"render", d / "in.png", "-o", d / "out.png", "--format", "gif"};
         },
         2, {"--format \"gif\"", "png, tiff, exr, dpx or jpeg"}},
        {"SequenceToStandardOutput", Nothing,
         [](const TempDir& d) {
             // "-" names standard output, and 1-2 asks for two frames where it takes one.
             return std::vector<std::string>{"render", d / "in.png", "-o", "-", "--frames", "1-2"};
         },
         2, {"standard output takes one frame"}},
        {"NoOutput", Nothing, [](const TempDir& d) { return std::vector<std::string>{"render", d / "in.png"}; }, 2,
         {"--output"}},
        // Map layer.
        {"MapLayerNotAPng", [](const TempDir& d) { WriteBytes(d / "map.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0}); },
         [](const TempDir& d) { return Render(d, {"--map-layer", d / "map.png"}); }, 2,
         {"map layer", "map.png", "not a PNG"}},
        {"MapLayerMissing", Nothing, [](const TempDir& d) { return Render(d, {"--map-layer", d / "nomap.png"}); }, 2,
         {"map layer", "nomap.png", "No such file"}},
        // Parameters.
        {"UnknownLabel", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Lenght=30"}); }, 2,
         {"--set", "\"Lenght\"", "did you mean \"Length\"?", "tressa params"}},
        {"UnknownLabelFarFromAny", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Sparkle=30"}); }, 2,
         {"--set", "\"Sparkle\"", "tressa params"}, {"did you mean"}},
        {"SliderOutOfRange", Nothing, [](const TempDir& d) { return Render(d, {"--set", "length=600"}); }, 2,
         {"Length", "600", "valid range 0 to 500"}},
        {"SliderBelowRange", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Roughness=0"}); }, 2,
         {"Roughness", "0.00099 to 0.5"}},
        {"PercentOutOfRange", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Opacity=150%"}); }, 2,
         {"Opacity", "150%", "0% to 100%"}},
        {"PercentWithoutSign", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Opacity=50"}); }, 2,
         {"Opacity", "0% to 100%", "did you mean 50%?"}},
        {"PercentOnPlainSlider", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Length=50%"}); }, 2,
         {"Length", "not a percentage"}},
        {"SliderNotANumber", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Weight=heavy"}); }, 2,
         {"Weight", "\"heavy\"", "not a number"}},
        {"PopupUnknownChoice", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Map Property=Chroma"}); }, 2,
         {"Map Property", "\"Chroma\"", "Luminance", "1 to 8"}},
        {"PopupNumberOutOfRange", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Map Property=9"}); }, 2,
         {"Map Property", "1 to 8"}},
        {"CheckboxBadValue", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Constant Mass=maybe"}); }, 2,
         {"Constant Mass", "on, off, true, false, 1, 0"}},
        {"ColorBadValue", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Color=#12345"}); }, 2,
         {"Color", "#RRGGBB, R,G,B", "CSS colour name"}},
        {"ColorNameMisspelt", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Color=saddlebrwn"}); }, 2,
         {"Color", "did you mean \"saddlebrown\"?"}},
        {"ColorChannelTooLarge", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Color=10,300,20"}); }, 2,
         {"Color", "0 to 255"}},
        {"AngleNotANumber", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Light Direction=north"}); }, 2,
         {"Light Direction", "degrees"}},
        {"LayerBySet", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Map Layer=x.png"}); }, 2,
         {"Map Layer", "--map-layer"}},
        {"GroupBySet", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Shading=1"}); }, 2,
         {"Shading", "group"}},
        {"SetWithoutEquals", Nothing, [](const TempDir& d) { return Render(d, {"--set", "Length"}); }, 2,
         {"--set", "LABEL=VALUE"}},
        // Presets.
        {"PresetNotJson", [](const TempDir& d) { WriteBytes(d / "p.json", {'{', '"', 'a', '"', ':'}); },
         [](const TempDir& d) { return Render(d, {"--preset", d / "p.json"}); }, 2, {"p.json", "not valid JSON"}},
        {"PresetNotAnObject", [](const TempDir& d) { WriteBytes(d / "p.json", {'[', '1', ']'}); },
         [](const TempDir& d) { return Render(d, {"--preset", d / "p.json"}); }, 2, {"p.json", "object"}},
        {"PresetUnknownLabel",
         [](const TempDir& d) {
             // "Length" is a real label with a value in range; the error has to single out the
             // second key.
             const std::string text = R"({"Length": 30, "Hair Length": 3})";
             // Iterators do not convert to bytes, so these braces pass the range from begin to
             // end, without a terminating null.
             WriteBytes(d / "p.json", {text.begin(), text.end()});
         },
         [](const TempDir& d) { return Render(d, {"--preset", d / "p.json"}); }, 2, {"p.json", "\"Hair Length\""}},
        {"PresetOutOfRange",
         [](const TempDir& d) {
             // Twice the upper limit of 10000. The line must name the preset file as well as the
             // parameter.
             const std::string text = R"({"Density": 20000})";
             WriteBytes(d / "p.json", {text.begin(), text.end()});
         },
         [](const TempDir& d) { return Render(d, {"--preset", d / "p.json"}); }, 2,
         {"p.json", "Density", "0 to 10000"}},
        {"PresetMissing", Nothing, [](const TempDir& d) { return Render(d, {"--preset", d / "none.json"}); }, 2,
         {"none.json", "No such file"}},
        // Other options.
        {"DownsampleFactorTooLarge", Nothing, [](const TempDir& d) { return Render(d, {"--downsample", "1/9"}); }, 2,
         {"--downsample", "1/8"}},
        {"DownsampleNotARatio", Nothing, [](const TempDir& d) { return Render(d, {"--downsample", "half"}); }, 2,
         {"--downsample"}},
        {"PixelAspectZero", Nothing, [](const TempDir& d) { return Render(d, {"--pixel-aspect", "0/1"}); }, 2,
         {"--pixel-aspect"}},
        {"DepthNotOffered", Nothing, [](const TempDir& d) { return Render(d, {"--depth", "12"}); }, 2, {"--depth"}},
        {"CompressionUnknown", Nothing, [](const TempDir& d) { return Render(d, {"--compression", "best"}); }, 2,
         {"--compression", "\"best\"", "fast, default, small"}},
        {"CompressionLevelTooHigh", Nothing, [](const TempDir& d) { return Render(d, {"--compression", "10"}); }, 2,
         {"--compression", "level 0 to 9"}},
        {"ThreadsZero", Nothing, [](const TempDir& d) { return Render(d, {"--threads", "0"}); }, 2, {"--threads"}},
        {"UnknownOption", Nothing, [](const TempDir& d) { return Render(d, {"--colour", "red"}); }, 2,
         {"--colour", "did you mean --set \"Color=...\"?", "--help"}},
        {"OptionMisspelt", Nothing, [](const TempDir& d) { return Render(d, {"--ovre"}); }, 2,
         {"--ovre", "did you mean --over?", "--help"}},
        {"OptionMisspeltWithValue", Nothing, [](const TempDir& d) { return Render(d, {"--compresion=fast"}); }, 2,
         {"--compresion", "did you mean --compression?"}},
        {"ParameterAsOption", Nothing, [](const TempDir& d) { return Render(d, {"--lenght", "40"}); }, 2,
         {"--lenght", "did you mean --set \"Length=...\"?"}},
        {"OptionFarFromAny", Nothing, [](const TempDir& d) { return Render(d, {"--zzzzzz"}); }, 2,
         {"--zzzzzz", "--help"}, {"did you mean"}},
        {"PluginMissing", Nothing, [](const TempDir& d) { return Render(d, {"--plugin", d / "Nothing.so"}); }, 2,
         {"Nothing.so", "no such file"}},
        {"PluginNotAModule", Nothing, [](const TempDir& d) { return Render(d, {"--plugin", d / "in.png"}); }, 1,
         {"in.png", "cannot load"}},
        // The preview's server; any file stands in for the page.
        {"PreviewImageMissing", Nothing,
         [](const TempDir& d) -> std::vector<std::string> {
             // The page exists, which leaves the missing image as the only cause.
             return {"preview", "--no-open", "--page", d / "in.png", d / "missing.png"};
         },
         2, {"missing.png", "no such file"}},
        {"PreviewPageMissing", Nothing,
         [](const TempDir& d) -> std::vector<std::string> { return {"preview", "--no-open", "--page", d / "page.html"}; },
         2, {"page.html", "no such page"}},
        {"PreviewPortZero", Nothing,
         [](const TempDir& d) -> std::vector<std::string> {
             // The page exists here too, so the port is what fails.
             return {"preview", "--no-open", "--page", d / "in.png", "--port", "0"};
         },
         2, {"--port"}},
    };
}

class ToolErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ToolErrors, OneLineNoOutputNothingLeftBehind) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    Prepare(dir);
    c.setup(dir);
    // Taken after the setup, so it includes the row's own files along with in.png and out.png.
    const std::vector<std::string> before = dir.Names();
    const std::vector<uint8_t> input = ReadBytes(dir / "in.png");

    const ToolRun run = RunTool(c.args(dir));

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::vector<std::string> lines = run.ErrorLines();
    // An assertion and not an expectation: it leaves the test here, before lines[0] is read from a
    // list that may be empty.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines[0].rfind("tressa: ", 0), 0u) << lines[0];
    // Parts may stand in any order but must share the one line: SliderOutOfRange needs "Length",
    // "600" and "valid range 0 to 500" together.
    for (const std::string& part : c.said) EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    for (const std::string& part : c.unsaid) EXPECT_EQ(lines[0].find(part), std::string::npos) << lines[0];
    // Catches a partial output, a temporary file or a new folder, and also an out.png that was
    // deleted.
    EXPECT_EQ(dir.Names(), before) << "files appeared or went";
    const std::vector<uint8_t> output = ReadBytes(dir / "out.png");
    // In OutputIsTheInput these bytes are the input too, and they are no PNG. That row still
    // expects the overwrite message, so the tool has to compare the paths before it decodes.
    EXPECT_EQ(std::string(output.begin(), output.end()), kPreviousOutput);
    // Matters most where in.png plays another part, as the parent folder of the output in
    // OutputUnderAFile or as the module in PluginNotAModule.
    EXPECT_EQ(ReadBytes(dir / "in.png"), input);
}

// Makes one test of each row. GoogleTest requires the generated names to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(BadInput, ToolErrors, testing::ValuesIn(Cases()),
                         test::NameOf());

}  // namespace
}  // namespace tressa::clitest
