// Frame sequences: patterns, each frame's time and map layer, keyframed settings, frames rendered
// at once, missing frames, Ctrl-C in the middle of a run.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <thread>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "commands.h"
#include "frame_scheduling.h"
#include "machine_budget.h"
#include "value_assignment.h"
#include "image_reader.h"
#include "png_io.h"
#include "sample_image.h"
#include "tool_error.h"
#include "tool_runner.h"

namespace tressa::clitest {
namespace {

using imageio::ReadImage;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The pattern is a printf format that takes one int, so Frame("map_%03d.png", 4) gives
// map_004.png. The buffer holds 63 characters and snprintf cuts off a longer name, so pass short
// file names and join the folder outside, as the callers do with dir.
std::string Frame(const char* pattern, int frame) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, frame);
    return name;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a tool run opens it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The built-in sample at a small size, so that whole sequences render in a moment.
void WriteSample(const std::string& path) {
    // 96 by 54 is also what later tests look for: a width of 96 in an output shows that it came
    // from this picture.
    const std::vector<Pixel8> pixels = sample::Sample8(96, 54);
    imageio::WritePng8(path, pixels.data(), 96, 54);
}

// A map frame: a grey ramp whose direction turns with the frame, so each frame steers differently.
void WriteMapFrame(const std::string& path, int frame) {
    // 48 by 27 is half the size of the sample frame in each direction, so the map layer and the
    // input differ in size.
    std::vector<Pixel8> pixels(48 * 27);
    for (int y = 0; y < 27; ++y) {
        for (int x = 0; x < 48; ++x) {
            // The factors keep both ramps inside a byte: x * 5 ends at 47 * 5 = 235 and y * 9 at
            // 26 * 9 = 234. Only the parity of the frame counts, so frames 3 and 5 get identical
            // maps while 3 and 4 differ; a test that needs two different maps must compare an even
            // frame with an odd one.
            const auto v = static_cast<uint8_t>(frame % 2 == 0 ? x * 5 : y * 9);
            pixels[static_cast<size_t>(y * 48 + x)] = {255, v, v, v};
        }
    }
    imageio::WritePng8(path, pixels.data(), 48, 27);
}

// The run that says when this work is done: a 48-frame light swing with every core, equal byte for
// byte to the frames rendered one at a time, and each frame equal to a still render of its values.
TEST(ToolSequence, AnimatedLightOnAllCoresEqualsOneFrameAtATime) {
    TempDir dir;
    WriteSample(dir / "in.png");
    // The keys sit on the first and last frame of the run, so frame 1 is exactly -45 degrees and
    // frame 48 exactly 45. Density is a plain value beside the keyed one and holds for the whole
    // run.
    WriteText(dir / "swing.json", R"({"Light Direction": {"keys": [[1, -45], [48, 45]]}, "Density": 400})");
    // The input has no frame number, so one still picture feeds all 48 frames and only the keyed
    // light can make them differ.
    const std::vector<std::string> common{"render", dir / "in.png", "--frames", "1-48", "--preset", dir / "swing.json"};
    // Each call renders into a folder of its own from a fresh copy of the shared arguments, so
    // runs differ only in the extra options. A failed ASSERT leaves just this lambda, not the
    // test: the later runs and comparisons still go ahead and then fail on the absent files.
    const auto render = [&](const std::string& folder, std::vector<std::string> extra) {
        std::filesystem::create_directory(dir / folder);
        std::vector<std::string> args = common;
        args.insert(args.end(), {"-o", dir / (folder + "/f_%02d.png")});
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << "quiet off a terminal";
    };
    // The run with -j 1 is the reference. The other two leave the number of frames at once to the
    // tool and ask for eight.
    render("one", {"-j", "1"});
    render("all", {});
    render("eight", {"-j", "8"});
    for (int f = 1; f <= 48; ++f) {
        SCOPED_TRACE(f);
        // The comparison is between encoded files, so a difference in how the PNG is written
        // counts as much as one in the pixels.
        const std::vector<uint8_t> reference = ReadBytes(dir / Frame("one/f_%02d.png", f));
        EXPECT_EQ(ReadBytes(dir / Frame("all/f_%02d.png", f)), reference);
        EXPECT_EQ(ReadBytes(dir / Frame("eight/f_%02d.png", f)), reference);
    }
    // Guards the loop above: had the keys been ignored, all three runs would still agree with each
    // other.
    EXPECT_NE(ReadBytes(dir / "one/f_01.png"), ReadBytes(dir / "one/f_48.png")) << "the light moved";

    // The last key, held: the same as a still render at 45 degrees.
    const ToolRun still = RunTool({"render", dir / "in.png", "-o", dir / "still.png", "--set", "Light Direction=45",
                                   "--set", "Density=400"});
    ASSERT_EQ(still.exitCode, 0) << still.err;
    EXPECT_EQ(ReadBytes(dir / "still.png"), ReadBytes(dir / "one/f_48.png"));
}

// Without --depth a sequence renders at the depth of its first frame that reads. That frame, read
// to learn it, is rendered from what was read, and every other frame from its own file: the same
// bytes as a run told the depth.
TEST(ToolSequence, DepthFromTheFirstFrameThatReads) {
    TempDir dir;
    // Four bytes of a PNG signature make a file that exists but cannot be decoded, so the depth
    // has to come from frame 2. Frames 2 and 3 are 16-bit with width and height swapped, and frame
    // 4 is the 8-bit sample, so the chosen depth and the frame's own size can both be told apart.
    WriteBytes(dir / "in_1.png", {0x89, 'P', 'N', 'G'});
    WriteOpaque16(dir / "in_2.png", 40, 30);
    WriteOpaque16(dir / "in_3.png", 30, 40);
    WriteSample(dir / "in_4.png");
    const auto render = [&](const char* out, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", dir / "in_%d.png", "-o", dir / out, "--frames", "1-4", "--keep-going"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = RunTool(args);
        // Exit code 2 is the expected result here: frame 1 is skipped under --keep-going, and a
        // run with a skipped frame does not return 0.
        EXPECT_EQ(run.exitCode, 2) << run.err;
    };
    render("a_%d.png", {});
    render("b_%d.png", {"--depth", "16"});
    for (int f = 2; f <= 4; ++f) {
        SCOPED_TRACE(f);
        // For frame 4 this is the real check, since its input is 8-bit and the output is 16-bit
        // only because frame 2 set the depth for the run.
        EXPECT_EQ(ReadImage(dir / Frame("a_%d.png", f)).fileBits, 16);
        EXPECT_EQ(ReadBytes(dir / Frame("a_%d.png", f)), ReadBytes(dir / Frame("b_%d.png", f)));
    }
    // Frame 2 is 40 wide and frame 3 is 30, so reusing the picture that was read to learn the
    // depth would show up here as 40.
    EXPECT_EQ(ReadImage(dir / "a_3.png").width, 30);
}

TEST(ToolSequence, ProgressBarCountsFramesOnlyWhenAsked) {
    TempDir dir;
    WriteSample(dir / "in.png");
    // The tool's error output is captured and is not a terminal, where it stays quiet by default,
    // so the bar has to be asked for with --progress.
    const ToolRun shown = RunTool({"render", dir / "in.png", "-o", dir / "a_%d.png", "--frames", "1-3", "--progress"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_TRUE(Contains(shown.err, "frames 3/3 [")) << shown.err;
    EXPECT_TRUE(Contains(shown.err, "frames/s")) << shown.err;
    // With both options given, -q wins over --progress.
    const ToolRun quiet =
        RunTool({"render", dir / "in.png", "-o", dir / "b_%d.png", "--frames", "1-3", "--progress", "-q"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// Each frame's time in the host's records, and the map frame our host handed out at each
// check-out: the time of the check-out picks the map frame.
struct TimeCase {
    const char* name;
    std::string fps;
    // A frame lasts timeStep / timeScale seconds, the inverse of the rate. 30000/1001 frames per
    // second gives a step of 1001 at a scale of 30000, so frame 4 stands at time 4004.
    int32_t timeStep;
    uint32_t timeScale;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class ToolSequenceTime : public testing::TestWithParam<TimeCase> {};

TEST_P(ToolSequenceTime, MapSequenceFollowsTheFrames) {
    const TimeCase& c = GetParam();
    TempDir dir;
    WriteSample(dir / "in.png");
    for (int f = 3; f <= 5; ++f) WriteMapFrame(dir / Frame("map_%03d.png", f), f);
    // The render is called in this process and not through RunTool, because the log of times and
    // check-outs is filled in memory and does not appear in the tool's output.
    cli::RenderOptions o;
    o.input = dir / "in.png";
    o.output = dir / "out_%d.png";
    o.mapLayer = dir / "map_%03d.png";
    o.frames = "3-5";
    o.fps = c.fps;
    o.sets = {"Map Strength=100"};
    o.quiet = true;
    cli::RenderLog log;
    ASSERT_EQ(cli::RunRender(o, TRESSA_MODULE, &log), 0);
    // Must be an ASSERT: the loop below indexes the log by f - 3 and would read past its end if a
    // frame were missing.
    ASSERT_EQ(log.frames.size(), 3u);
    for (int f = 3; f <= 5; ++f) {
        const cli::FrameRecord& r = log.frames[static_cast<size_t>(f - 3)];
        SCOPED_TRACE(f);
        EXPECT_EQ(r.frame, f);
        // Time counts from frame 0 and not from the start of the range, so the first frame of a
        // 3-5 run is at 3 * timeStep.
        EXPECT_EQ(r.time, f * c.timeStep);
        EXPECT_EQ(r.timeStep, c.timeStep);
        EXPECT_EQ(r.timeScale, c.timeScale);
        // Comparing whole vectors also fixes the count: exactly one map check-out for each frame,
        // at the frame's own time.
        EXPECT_EQ(r.checkoutTimes, std::vector<int32_t>{f * c.timeStep});
        EXPECT_EQ(r.mapFiles, std::vector<std::string>{dir / Frame("map_%03d.png", f)});
    }
    // What reached the effect is that frame's map: the same as a still render with it.
    const ToolRun still = RunTool({"render", dir / "in.png", "-o", dir / "still.png", "--map-layer",
                                   dir / "map_004.png", "--set", "Map Strength=100"});
    ASSERT_EQ(still.exitCode, 0) << still.err;
    EXPECT_EQ(ReadBytes(dir / "still.png"), ReadBytes(dir / "out_4.png"));
    // Frame 3 has the vertical ramp and frame 4 the horizontal one. The input and settings are the
    // same, so a difference in the output can only come from the map.
    EXPECT_NE(ReadBytes(dir / "out_3.png"), ReadBytes(dir / "out_4.png"));
}

// An empty rate stands for no --fps and gives 25 frames per second. 50/2 is reduced to lowest
// terms, so it gives the same step and scale as the default.
INSTANTIATE_TEST_SUITE_P(Rates, ToolSequenceTime,
                         testing::Values(TimeCase{"Default25", "", 1, 25}, TimeCase{"Whole24", "24", 1, 24},
                                         TimeCase{"Ntsc", "30000/1001", 1001, 30000},
                                         TimeCase{"Reduced", "50/2", 1, 25}),
                         test::NameOf());

TEST(ToolSequence, StillMapLayerServesEveryFrame) {
    TempDir dir;
    WriteSample(dir / "in.png");
    WriteMapFrame(dir / "map.png", 2);
    cli::RenderOptions o;
    o.input = dir / "in.png";
    o.output = dir / "out_%d.png";
    o.mapLayer = dir / "map.png";
    o.frames = "1-2";
    o.quiet = true;
    cli::RenderLog log;
    ASSERT_EQ(cli::RunRender(o, TRESSA_MODULE, &log), 0);
    ASSERT_EQ(log.frames.size(), 2u);
    // The map path has no frame number, so each frame must record that same path.
    for (const cli::FrameRecord& r : log.frames) EXPECT_EQ(r.mapFiles, std::vector<std::string>{dir / "map.png"});
}

// Frames rendered at once share the usable cores; a single frame is offered all of them; --threads
// sets each frame's threads and, without -j, how many frames share the cores.
TEST(ToolSequence, EachFrameAtOnceGetsItsShareOfTheCores) {
    TempDir dir;
    WriteSample(dir / "in.png");
    const int32_t cores = UsableCpus();
    struct Case {
        const char* frames;
        // A 0 in jobs or threads stands for an option that was not given.
        int32_t jobs, threads;
        int32_t told;
    };
    // The divisor is the smaller of -j and the number of frames: two frames under -j 8 get half
    // the cores each, not an eighth. The max keeps one thread per frame on a machine with fewer
    // cores than frames at once. An explicit --threads is passed on as it is, even where 2 frames
    // of 3 threads exceed the cores.
    for (const Case& c : {Case{"1-8", 4, 0, std::max(1, cores / 4)}, Case{"1-2", 8, 0, std::max(1, cores / 2)},
                          Case{"1-3", 1, 0, cores}, Case{"7", 8, 0, cores}, Case{"7", 0, 0, cores},
                          Case{"1-3", 0, 2, 2}, Case{"1-2", 2, 3, 3}, Case{"5", 0, 1, 1}}) {
        SCOPED_TRACE(std::string(c.frames) + " -j " + std::to_string(c.jobs) + " --threads " + std::to_string(c.threads));
        cli::RenderOptions o;
        o.input = dir / "in.png";
        o.output = dir / "out_%d.png";
        o.frames = c.frames;
        o.jobs = c.jobs;
        o.threads = c.threads;
        o.quiet = true;
        cli::RenderLog log;
        ASSERT_EQ(cli::RunRender(o, TRESSA_MODULE, &log), 0);
        for (const cli::FrameRecord& r : log.frames) EXPECT_EQ(r.threadsTold, c.told);
    }
}

struct PlanCase {
    const char* name;
    int32_t jobs, threads;
    int64_t frames;
    int32_t cores;
    // No value means that the available memory is not known; the plan is then limited by cores and
    // frames alone.
    std::optional<int64_t> memory;
    int64_t frameBytes;
    int32_t atOnce, threadsEach;
};

// Frames at once fit the memory unless -j says otherwise.
TEST(ToolSequence, FramesAtOnceFitTheMachine) {
    // With 15 cores, memory for five frames gives 15 / 5 = 3 threads each, and 4 threads per frame
    // give 15 / 4 = 3 frames, rounded down. The 5 GiB case has one byte to spare, so five frames
    // of 1 GiB fit. Neither number drops below 1, even where half a frame's memory is free or four
    // jobs share one core.
    const int64_t gib = int64_t{1} << 30;
    for (const PlanCase& c : {
             PlanCase{"one per core", 0, 0, 100, 15, 64 * gib, gib, 15, 1},
             PlanCase{"memory for five", 0, 0, 100, 15, 5 * gib + 1, gib, 5, 3},
             PlanCase{"memory for none still renders one", 0, 0, 100, 15, gib / 2, gib, 1, 15},
             PlanCase{"memory unknown", 0, 0, 100, 15, std::nullopt, gib, 15, 1},
             PlanCase{"-j is honoured beyond memory", 6, 0, 100, 15, gib, gib, 6, 2},
             PlanCase{"threads set how many share", 0, 4, 100, 15, 64 * gib, gib, 3, 4},
             PlanCase{"threads and memory", 0, 1, 100, 15, 2 * gib, gib, 2, 1},
             PlanCase{"fewer frames than cores", 0, 0, 3, 15, 64 * gib, gib, 3, 5},
             PlanCase{"one frame takes every core", 0, 0, 1, 15, std::nullopt, 0, 1, 15},
             PlanCase{"one core", 4, 0, 100, 1, std::nullopt, 0, 4, 1},
         }) {
        const cli::Concurrency plan = cli::PlanConcurrency(c.jobs, c.threads, c.frames, c.cores, c.memory, c.frameBytes);
        EXPECT_EQ(plan.frames, c.atOnce) << c.name;
        EXPECT_EQ(plan.threadsPerFrame, c.threadsEach) << c.name;
    }
}

// An 8192 x 8192 16-bit sequence: each frame in flight holds its own input, its output and the
// effect's map, about 1.4 GiB, so 5 GiB holds three of them where one per core ran out.
TEST(ToolSequence, EightKFramesInFlight) {
    const int64_t bytes = cli::FrameBytes(8192, 8192, true, true, false);
    // The lower bound is 20 bytes a pixel: 8 for the input, 8 for the output and 4 for the map,
    // which is 1.25 GiB at this size.
    EXPECT_GE(bytes, int64_t{8192} * 8192 * (8 + 8 + 4));
    // Four frames of exactly 1.25 GiB would fill the 5 GiB, so a result of three also requires the
    // estimate to lie above that bare minimum. Six frames and 15 cores are both too many to be the
    // limit here.
    EXPECT_EQ(cli::PlanConcurrency(0, 0, 6, 15, int64_t{5} << 30, bytes).frames, 3);
}

TEST(ToolSequence, PngSizeFromTheHeaderAlone) {
    TempDir dir;
    WriteSample(dir / "in.png");
    const imageio::FileImage image = imageio::ReadPng(dir / "in.png");
    // The full decoder supplies the expected size, so the header reader is checked against it and
    // not against typed-in numbers.
    EXPECT_EQ(cli::PngSizeOnDisk(dir / "in.png"), std::make_pair(image.width, image.height));
    { std::ofstream(dir / "text.png") << "not a PNG image at all, but long enough"; }
    EXPECT_EQ(cli::PngSizeOnDisk(dir / "text.png"), std::nullopt);
    EXPECT_EQ(cli::PngSizeOnDisk(dir / "missing.png"), std::nullopt);
    // A FIFO is not waited on: its frame reads it in turn.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and this test never
    // starts one, so a reader that simply opened the path would hang here.
    EXPECT_EQ(cli::PngSizeOnDisk(dir / "fifo.png"), std::nullopt);
}

// Keyframes as they stand at each frame, through the records the module declared.
struct KeyCase {
    const char* name;
    std::string preset;
    int64_t frame;
    std::string label;
    std::string expected;  // as --set would write it
    // These are applied on top of the preset; left empty, the case tests the keys alone.
    std::vector<std::string> sets = {};
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ToolKeyframes : public testing::TestWithParam<KeyCase> {
protected:
    // Runs once before the first case, so the cases share a single load. release() passes
    // ownership to the raw static pointer, which is why the teardown has to delete it.
    static void SetUpTestSuite() { module_ = modulehost::Module::Load(TRESSA_MODULE).release(); }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    static modulehost::Module* module_;
};
modulehost::Module* ToolKeyframes::module_ = nullptr;

TEST_P(ToolKeyframes, ValueAtFrame) {
    const KeyCase& c = GetParam();
    const ParamCatalog catalog;
    const std::vector<Assignment> preset = ParsePreset(c.preset, "look.json");
    // The keys are checked against the catalog before any value is resolved, as the tool refuses
    // bad keys before it renders. This test feeds only valid keys; the refusals have their own
    // suite below.
    for (const Assignment& a : preset) CheckKeyframes(catalog, a);
    std::vector<Assignment> sets;
    for (const std::string& s : c.sets) sets.push_back(ParseSetOption(s));
    // Preset and --set values go in as separate lists because they differ in rank: a --set value
    // replaces the keys at every frame, as the last case shows with 10 where the swing would give
    // about -43.
    const ParamValues values = ResolveValues(catalog, preset, sets, c.frame);
    // Find is dereferenced unchecked, so a case's label must be spelled exactly as the module
    // declares it.
    EXPECT_EQ(FormatValue(*catalog.Find(c.label), values), c.expected);
}

const char* const kSwing = R"({"Light Direction": {"keys": [[1, -45], [48, 45]]}})";
const char* const kOpacity = R"({"Opacity": {"keys": [[10, "10%"], [20, 0.2], [30, "0.7"]]}})";
// 0.02 is 1310.72 in raw 1/65536 units, which rounds to 1311. Interpolating that rounded value
// gives a different result at frame 1 than interpolating the decimal, so the keys must be kept as
// decimals until the end.
const char* const kLength = R"({"Length": {"keys": [[0, 0.02], [2, 0]]}})";
// Choices have no values in between, so a popup holds each key until the next one. The last key
// uses a number, counted from 1: 2 is Green.
const char* const kPopup = R"({"Map Property": {"keys": [[1, "Red"], [10, "Hue"], [20, 2]]}})";
// The later key is written first on purpose. Taken in file order, frame 4 would be resolved
// wrongly; sorted by frame, it falls after the key at 1 and is still off.
const char* const kCheckbox = R"({"Constant Mass": {"keys": [[5, true], [1, false]]}})";
// Three spellings of a color in one track. At frame 4 the channels are halfway from 255, 101, 0 to
// 10, 20, 30: 132.5, 60.5 and 15, rounded to 133, 61 and 15, which is #853D0F.
const char* const kColor = R"({"Color": {"keys": [[1, "#000000"], [3, [255, 101, 0]], [5, "10,20,30"]]}})";

INSTANTIATE_TEST_SUITE_P(
    Keys, ToolKeyframes,
    testing::Values(
        KeyCase{"AngleHeldBeforeFirstKey", kSwing, 0, "Light Direction", "-45"},
        KeyCase{"AngleAtFirstKey", kSwing, 1, "Light Direction", "-45"},
        // -45 + 90 / 47 = -43.0851063..., raw -2823625.53 rounded away from zero.
        KeyCase{"AngleBetweenKeys", kSwing, 2, "Light Direction", "-43.08511"},
        KeyCase{"AngleHalfway", R"({"Light Direction": {"keys": [[0, -45], [10, 45]]}})", 5, "Light Direction", "0"},
        // The page shows angles with the degree sign; its text is a key like any other.
        KeyCase{"AngleKeysWithDegreeSigns", "{\"Light Direction\": {\"keys\": [[0, \"-45\u00b0\"], [10, \"45.5\u00b0\"]]}}", 5,
                "Light Direction", "0.25"},
        KeyCase{"AngleAtLastKey", kSwing, 48, "Light Direction", "45"},
        KeyCase{"AngleHeldAfterLastKey", kSwing, 1000, "Light Direction", "45"},
        // 15% exactly is raw 9830.4: the nearest raw value.
        KeyCase{"PercentBetweenKeys", kOpacity, 15, "Opacity", "15%"},
        KeyCase{"PercentSecondSpan", kOpacity, 25, "Opacity", "45%"},
        KeyCase{"PercentAtMiddleKey", kOpacity, 20, "Opacity", "20%"},
        // From the exact decimals: 0.01 x 65536 = 655.36 -> 655; half the key's raw value 1311 would
        // round to 656.
        KeyCase{"SliderFromExactDecimals", kLength, 1, "Length", "0.01"},
        KeyCase{"SingleKeyHoldsEverywhere", R"({"Length": {"keys": [[7, 40]]}})", 0, "Length", "40"},
        KeyCase{"PopupHoldsUntilNextKey", kPopup, 9, "Map Property", "Red"},
        KeyCase{"PopupStepsAtKey", kPopup, 10, "Map Property", "Hue"},
        KeyCase{"PopupByNumber", kPopup, 25, "Map Property", "Green"},
        KeyCase{"CheckboxKeysInAnyOrder", kCheckbox, 4, "Constant Mass", "off"},
        KeyCase{"CheckboxStepsAtKey", kCheckbox, 5, "Constant Mass", "on"},
        // Per channel, rounded: 255 / 2 = 127.5 -> 128, 101 / 2 = 50.5 -> 51.
        KeyCase{"ColorPerChannel", kColor, 2, "Color", "#803300"},
        KeyCase{"ColorSecondSpan", kColor, 4, "Color", "#853D0F"},
        KeyCase{"ColorHeldAfter", kColor, 9, "Color", "#0A141E"},
        KeyCase{"SetIsAConstantThatWins", kSwing, 2, "Light Direction", "10", {"Light Direction=10"}}),
    test::NameOf());

// Keyframes that are refused before anything renders, with the reason.
struct RefusedCase {
    const char* name;
    std::string preset;
    // Only the part after the preset's path; the test puts "tressa: " and the path in front.
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ToolKeyframesRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(ToolKeyframesRefused, ExitTwoWithTheReasonAndNoFile) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    WriteText(dir / "look.json", c.preset);
    const ToolRun run = RunTool({"render", "-o", dir / "out_%d.png", "--frames", "1-2", "--preset", dir / "look.json"});
    EXPECT_EQ(run.exitCode, 2);
    // One error line exactly, checked before it is indexed: a refusal gives a single reason, not
    // one for each frame.
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_EQ(run.ErrorLines()[0], "tressa: " + dir / "look.json" + ": " + c.message);
    // The folder still holds just the preset, so neither an output nor a temporary file was left
    // behind.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"look.json"});
}

// The messages are compared in full, so rewording one in the tool means changing it here too.
// Where a single key is at fault the text names its frame: in KeyOutOfRange the key at frame 1 is
// valid and only frame 2 is reported.
INSTANTIATE_TEST_SUITE_P(
    Refused, ToolKeyframesRefused,
    testing::Values(
        RefusedCase{"DensityCannotVaryOverTime", R"({"Density": {"keys": [[1, 100], [2, 300]]}})",
                    "Density: cannot be animated: the module declares that its value cannot vary over time; give "
                    "one value, not keys"},
        RefusedCase{"KeyOutOfRange", R"({"Length": {"keys": [[1, 10], [2, 600]]}})",
                    "Length at frame 2: 600 is outside the valid range 0 to 500"},
        RefusedCase{"BadPopupKey", R"({"Map Property": {"keys": [[1, "Chroma"]]}})",
                    "Map Property at frame 1: \"Chroma\" is not one of its choices: Red, Green, Blue, Alpha, "
                    "Luminance, Lightness, Hue, Saturation (or their numbers 1 to 8)"},
        RefusedCase{"TwoKeysAtOneFrame", R"({"Length": {"keys": [[3, 10], [3, 20]]}})",
                    "Length: two keys at frame 3"},
        RefusedCase{"NoKeys", R"({"Length": {"keys": []}})",
                    "Length: keyframes are written {\"keys\": [[FRAME, VALUE], ...]} with at least one key, not "
                    "{\"keys\":[]}"},
        RefusedCase{"FractionalFrame", R"({"Length": {"keys": [[1.5, 10]]}})",
                    "Length: keyframes are written {\"keys\": [[FRAME, VALUE], ...]}, each key a whole frame "
                    "number and a value, not [1.5,10]"},
        RefusedCase{"TooManyPlaces", R"({"Length": {"keys": [[1, "0.0000000000000000001"], [2, 1]]}})",
                    "Length at frame 1: \"0.0000000000000000001\": a keyframe takes at most 18 decimal places"},
        RefusedCase{"LayerIsNotAValue", R"({"Map Layer": {"keys": [[1, 1]]}})",
                    "Map Layer at frame 1: a layer is chosen with --map-layer PATH"}),
    test::NameOf());

// Paths and numbers refused up front: nothing renders, nothing is written.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's folder
    std::string message;            // the error line after "tressa: ", with "@" for the folder
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ToolSequenceUsage : public testing::TestWithParam<UsageCase> {};

// The search goes on behind the inserted folder, so an "@" in the folder's own path is not
// replaced again, which would otherwise never end.
std::string InFolder(std::string text, const std::string& folder) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size())) {
        text.replace(at, 1, folder);
    }
    return text;
}

TEST_P(ToolSequenceUsage, RefusedBeforeRendering) {
    const UsageCase& c = GetParam();
    TempDir dir;
    for (int f = 1; f <= 3; ++f) WriteSample(dir / Frame("in_%d.png", f));
    // The d%d/../ patterns in the cases pass through these folders. They give each frame a
    // different text for a path that leads to the same file, so a check that compared only the
    // texts would miss the clash.
    std::filesystem::create_directory(dir / "d1");
    std::filesystem::create_directory(dir / "d2");
    // Taken after the inputs and folders are made, so any name added or removed by the run shows
    // in the final comparison.
    const std::vector<std::string> before = dir.Names();
    std::vector<std::string> args{"render"};
    for (const std::string& a : c.args) args.push_back(InFolder(a, dir.Path().string()));
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
    EXPECT_EQ(run.ErrorLines()[0], "tressa: " + InFolder(c.message, dir.Path().string()));
    EXPECT_EQ(dir.Names(), before);
}

// In TimeBeyond32Bits a frame lasts 1000000 units: frame 2147 ends up at 2147000000, below the
// limit of 2147483647, and frame 2148 is the first beyond it. In MissingFrame only inputs 1 to 3
// exist, and without --keep-going the gap at 4 is found before frame 1 is rendered.
INSTANTIATE_TEST_SUITE_P(
    Usage, ToolSequenceUsage,
    testing::Values(
        UsageCase{"OtherConversion", {"@/in_%s.png", "-o", "@/o_%d.png", "--frames", "1-3"},
                  "input \"@/in_%s.png\": bad frame number format at \"%s.png\"; a frame number is written %d or "
                  "%04d, a literal percent sign %%"},
        UsageCase{"SpaceWidth", {"-o", "@/o_%4d.png", "--frames", "1-3"},
                  "-o \"@/o_%4d.png\": bad frame number format at \"%4d.png\"; a frame number is written %d or "
                  "%04d, a literal percent sign %%"},
        UsageCase{"TwoNumbers", {"-o", "@/o_%d_%d.png", "--frames", "1-3"},
                  "-o \"@/o_%d_%d.png\": more than one frame number; a frame number is written %d or %04d, a "
                  "literal percent sign %%"},
        UsageCase{"PatternWithoutFrames", {"@/in_%d.png", "-o", "@/o_%d.png"},
                  "@/in_%d.png: a frame number in a path needs the frames to render: --frames FIRST-LAST"},
        UsageCase{"ManyFramesOneFile", {"@/in_%d.png", "-o", "@/o.png", "--frames", "1-3"},
                  "@/o.png: 3 frames would all be written to this one file; put the frame number in its name, e.g. "
                  "out_%04d.png"},
        UsageCase{"OutputIsAnInputFrame", {"@/in_%d.png", "-o", "@/in_%d.png", "--frames", "1-3"},
                  "@/in_1.png: the output would overwrite input frame 1 (@/in_1.png); choose another path"},
        UsageCase{"OutputIsAnotherInputFrame", {"@/in_%d.png", "-o", "@/d%d/../in_3.png", "--frames", "2-3"},
                  "@/d2/../in_3.png: the output would overwrite input frame 3 (@/in_3.png); choose another path"},
        UsageCase{"OutputIsAMapFrame", {"-o", "@/in_%d.png", "--map-layer", "@/in_%d.png", "--frames", "1-3"},
                  "@/in_1.png: the output would overwrite map layer frame 1 (@/in_1.png); choose another path"},
        UsageCase{"OutputIsTheStillInput", {"@/in_2.png", "-o", "@/in_%d.png", "--frames", "1-3"},
                  "@/in_2.png: the output would overwrite the input; choose another path"},
        UsageCase{"TwoFramesOneFile", {"-o", "@/d%d/../x.png", "--frames", "1-2"},
                  "@/d2/../x.png: frames 1 and 2 would both be written to this file"},
        UsageCase{"BadRange", {"-o", "@/o_%d.png", "--frames", "5-2"},
                  "--frames \"5-2\": expected FIRST-LAST or one FRAME, whole numbers 0 to 9999999 with FIRST <= "
                  "LAST, e.g. 1-120"},
        UsageCase{"DecimalFps", {"-o", "@/o_%d.png", "--frames", "1-2", "--fps", "29.97"},
                  "--fps \"29.97\": expected frames per second as a whole number or a ratio N/D, e.g. 25 or "
                  "30000/1001"},
        UsageCase{"TimeBeyond32Bits", {"-o", "@/o_%d.png", "--frames", "2147-2148", "--fps", "1/1000000"},
                  "frame 2148 at --fps 1/1000000: its time 2148000000 does not fit the host's 32-bit time"},
        UsageCase{"MissingFrame", {"@/in_%d.png", "-o", "@/o_%d.png", "--frames", "1-4"},
                  "frame 4: input @/in_4.png: no such file"}),
    test::NameOf());

// A frame that cannot be read: the run stops there, or --keep-going skips it and exits 2.
TEST(ToolSequenceMissing, KeepGoingSkipsAndReportsEveryFrame) {
    TempDir dir;
    for (int f : {1, 2, 4, 6}) WriteSample(dir / Frame("in_%d.png", f));
    // Frame 3 is absent and frame 5 exists but is cut short, so the two reasons for skipping are
    // both covered.
    WriteBytes(dir / "in_5.png", {0x89, 'P', 'N', 'G'});
    const ToolRun run = RunTool({"render", dir / "in_%d.png", "-o", dir / "out_%d.png", "--frames", "1-6",
                                 "--keep-going"});
    EXPECT_EQ(run.exitCode, 2);
    // The whole list is compared, so the order matters too: skipped frames by number, then the
    // totals.
    EXPECT_EQ(run.ErrorLines(), (std::vector<std::string>{
                                    "tressa: skipped frame 3: input " + dir / "in_3.png" +
                                        ": cannot open: No such file or directory",
                                    "tressa: skipped frame 5: input " + dir / "in_5.png" + ": not a PNG image",
                                    "tressa: 2 of 6 frames skipped; 4 of 6 frames written",
                                }));
    for (int f : {1, 2, 4, 6}) EXPECT_EQ(ReadImage(dir / Frame("out_%d.png", f)).width, 96);
    EXPECT_FALSE(std::filesystem::exists(dir / "out_3.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out_5.png"));
}

TEST(ToolSequenceMissing, UnreadableFrameStopsTheRunAndKeepsWhatWasWritten) {
    TempDir dir;
    for (int f : {1, 2, 4}) WriteSample(dir / Frame("in_%d.png", f));
    // An empty file is there when the inputs are looked up before the run, so the failure comes
    // only when frame 3 is read, with two frames already written.
    WriteBytes(dir / "in_3.png", {});
    // One frame at a time makes the count of 2 and the absence of frame 4 certain. With more at
    // once, frame 4, whose input is good, might be finished before frame 3 stops the run.
    const ToolRun run = RunTool({"render", dir / "in_%d.png", "-o", dir / "out_%d.png", "--frames", "1-4", "-j", "1"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.ErrorLines(), std::vector<std::string>{"tressa: frame 3: input " + dir / "in_3.png" +
                                                         ": empty file, not a PNG image (stopped; 2 of 4 frames "
                                                         "written)"});
    EXPECT_TRUE(std::filesystem::exists(dir / "out_1.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out_2.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out_3.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out_4.png"));
}

TEST(ToolSequenceMissing, MissingMapFrameIsNamed) {
    TempDir dir;
    WriteSample(dir / "in.png");
    WriteMapFrame(dir / "map_1.png", 1);
    // --keep-going lets the run start although a map frame is missing; the skipped frame is then
    // reported with the map layer's path, not the input's.
    const ToolRun run = RunTool({"render", dir / "in.png", "-o", dir / "out_%d.png", "--map-layer",
                                 dir / "map_%d.png", "--frames", "1-2", "--keep-going"});
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_FALSE(run.ErrorLines().empty()) << run.err;
    EXPECT_EQ(run.ErrorLines()[0], "tressa: skipped frame 2: map layer " + dir / "map_2.png" +
                                       ": cannot open: No such file or directory");
    EXPECT_TRUE(std::filesystem::exists(dir / "out_1.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out_2.png"));
}

// Ctrl-C in the middle: every frame in flight stops, the finished ones stay, and every file in
// the folder is a whole PNG.
TEST(ToolSequenceCancel, CtrlCLeavesOnlyWholeFiles) {
    TempDir dir;
    // --progress is needed for the wait below, which watches the error output for the bar's count.
    // The high density and length make the frames take longer, which leaves time for the signal to
    // arrive before the twelfth.
    ToolProcess tool({"render", "-o", dir / "out_%02d.png", "--frames", "1-12", "-j", "2", "--progress", "--set",
                      "Density=3000", "--set", "Length=300"});
    // Waiting for this count means that at least two frames are finished when the signal is sent,
    // which the lower bound on the number of files relies on.
    ASSERT_TRUE(tool.WaitForError("frames 2/12"));
    tool.Signal(SIGINT);
    const ToolRun run = tool.Wait();
    // 130 is the usual shell convention for a run ended by SIGINT: 128 plus signal number 2.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    const std::vector<std::string> lines = run.ErrorLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(Contains(lines.back(), "tressa: cancelled; ")) << lines.back();
    const std::vector<std::string> names = dir.Names();
    EXPECT_GE(names.size(), 2u);
    EXPECT_LT(names.size(), 12u) << "frames in flight were stopped";
    // The count in the message must match the files that are really there. The exact number
    // depends on timing, so it is taken from the folder.
    EXPECT_TRUE(Contains(lines.back(), std::to_string(names.size()) + " of 12 frames written")) << lines.back();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.substr(0, 4), "out_");
        // "out_", two digits and ".png" make 10 characters, so a name with an added suffix is
        // caught here.
        EXPECT_EQ(name.size(), 10u) << "no temporary file left";
        // Reading the picture back shows that the file is complete and not just correctly named.
        // 960 is the width rendered when no input is given.
        EXPECT_EQ(ReadImage(dir / name).width, 960);
    }
}

}  // namespace
}  // namespace tressa::clitest
