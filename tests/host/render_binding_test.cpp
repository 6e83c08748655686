// The Render command's binding to the host: the job filled from the host's records, the host calls
// of a render in order, and the records that cannot be rendered from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "fake_host.h"
#include "main_entry.h"
#include "param_fields.h"
#include "param_set.h"
#include "render_binding.h"
#include "setting_case.h"

namespace tressa::host {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeHost;

constexpr const char* kCheckout = "checkout 8 at 300/10/30";
// The module asks for the threads suite's version 2, then version 1; the fake host has none by
// default, and only version 1 when it offers one.
constexpr const char* kProbe2 = "acquire Tressa Render Threads Suite 2";
constexpr const char* kProbe = "acquire Tressa Render Threads Suite 1";

// A 2 x 2 frame with every parameter at the value the host got at declaration.
struct Frame {
    // Declares the parameters to the fake host first and then builds the records from what it
    // received, so the renders run on the module's own defaults. Slot 0 is the input layer and
    // slot i holds the record with id i. The pointer array refers to this object's own records, so
    // a copied Frame would still point into the one it came from.
    Frame() {
        EXPECT_EQ(DeclareParams(host.in, host.out), 0);
        // Drops the log entries of the declaration, so that the tests see the calls of the render
        // alone.
        host.calls.clear();
        records[0].u.layer.image = World(inputPixels.data(), 2, 2, 8);
        for (std::size_t i = 1; i < records.size(); ++i) records[i] = host.declared.at(i - 1);
        for (std::size_t i = 0; i < records.size(); ++i) params[i] = &records[i];
        output = World(outputPixels.data(), 2, 2, 8);
    }
    // Describes pixels owned by the caller, with the remaining fields zero. A row of two 8-bit
    // pixels at 4 bytes each takes 8 bytes, the value used for most of the images here.
    static HostWorld World(void* data, int32_t width, int32_t height, int32_t rowBytes, int32_t flags = 0) {
        HostWorld world{};
        world.worldFlags = flags;
        world.data = data;
        world.width = width;
        world.height = height;
        world.rowBytes = rowBytes;
        return world;
    }
    // Goes through the dispatch and not straight to the renderer, so exceptions pass the guard and
    // come back as codes.
    HostError Render() { return DispatchCommand(kCmdRender, &host.in, &host.out, params.data(), &output, nullptr); }
    // Returns the record itself and not a copy. Tests change the input through it and compare its
    // address with the one the host's copy was given.
    HostWorld& Input() { return records[0].u.layer.image; }

    FakeHost host;
    std::array<unsigned char, 16> inputPixels{};  // transparent: no hair grows
    std::array<unsigned char, 16> outputPixels{};
    std::array<HostParamDef, kParamSlots> records{};
    std::array<HostParamDef*, kParamSlots> params{};
    HostWorld output{};
};

// Inherits Frame so that tests can use its members directly. GoogleTest creates a new object for
// each test, so what one test changes does not reach the next.
class RenderTest : public ::testing::Test, public Frame {};

// Compares the first eight and the last two calls and leaves the middle open, where the number of
// progress reports depends on the work done. The map layer is checked in right after the copy,
// before the temporary image is created.
TEST_F(RenderTest, HostCallsOfARender) {
    EXPECT_EQ(Render(), 0);
    // The iterator ranges below need this many entries, so the test stops here if there are fewer.
    ASSERT_GE(host.calls.size(), 10u);
    const std::vector<std::string> head(host.calls.begin(), host.calls.begin() + 8);
    EXPECT_THAT(head, ElementsAre(kProbe2, kProbe, kCheckout, "copy", "checkin 8", "acquire PF World Suite 2",
                                  "create 2x2 clear 0 format 1650946657", "progress"));
    EXPECT_THAT(std::vector<std::string>(host.calls.end() - 2, host.calls.end()),
                ElementsAre("dispose", "release PF World Suite 2"));
    // Addresses are compared, not contents: without a chosen map layer the copy must get the
    // host's own world and not one the module has put together.
    EXPECT_EQ(host.copySource, &Input()) << "the host's own record of the input layer";
    EXPECT_EQ(host.copyDestination, &output);
}

// When the threads suite is found, the module asks for the thread count before it checks out the
// layer. The suite is acquired first and given back last, after the world suite, so the two are
// released in the reverse of the order they were taken.
TEST_F(RenderTest, OurHostsThreadsSuiteIsAskedFirstAndReleasedLast) {
    host.offersThreadsSuite = true;
    host.threadsAnswer = 8;
    EXPECT_EQ(Render(), 0);
    ASSERT_GE(host.calls.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(host.calls.begin(), host.calls.begin() + 4),
                ElementsAre(kProbe2, kProbe, "threads", kCheckout));
    EXPECT_THAT(std::vector<std::string>(host.calls.end() - 2, host.calls.end()),
                ElementsAre("release PF World Suite 2", "release Tressa Render Threads Suite 1"));
}

// The services record carries the threads the host allows, one when it offers no threads suite.
struct BoundThreadsCase {
    const char* name;
    bool offered;
    int32_t answer;
    int32_t threads;
};
void PrintTo(const BoundThreadsCase& c, std::ostream* os) { *os << c.name; }

class BoundThreadsTest : public ::testing::TestWithParam<BoundThreadsCase> {};

// No render is needed here. The job is made without a parameter array, because binding the
// services for their thread count does not read the parameters.
TEST_P(BoundThreadsTest, ServicesCarryTheHostsThreads) {
    FakeHost host;
    host.offersThreadsSuite = GetParam().offered;
    host.threadsAnswer = GetParam().answer;
    HostWorld output{};
    HostRenderJob job(host.in, nullptr, output);
    HostRenderServices services(job);
    EXPECT_EQ(services.Bind().threads, GetParam().threads);
}

// A host without the suite gives 1 whatever its answer field holds. Answers of 1 and 16 are taken
// as they are, and 200 is cut to 64.
INSTANTIATE_TEST_SUITE_P(Hosts, BoundThreadsTest,
                         ::testing::Values(BoundThreadsCase{"CompositingHost", false, 0, 1},
                                           BoundThreadsCase{"OneThread", true, 1, 1},
                                           BoundThreadsCase{"SixteenThreads", true, 16, 16},
                                           BoundThreadsCase{"PastTheLimit", true, 200, 64}),
                         test::NameOf());

TEST_F(RenderTest, ChosenMapLayerIsCopiedFromTheCheckedOutRecord) {
    std::array<unsigned char, 16> layerPixels{};
    host.mapLayer = World(layerPixels.data(), 2, 2, 8);
    EXPECT_EQ(Render(), 0);
    // The pixels are those of the layer the host offered, which shows that the right image was
    // copied even though the record around them is a different one.
    EXPECT_EQ(host.copySourcePixels, layerPixels.data());
    EXPECT_NE(host.copySource, &host.mapLayer) << "the record the check-out filled, not the host's copy of it";
}

// A host that creates the temporary image without the memory asked for: the render ends with
// out of memory before writing the map, and everything goes back.
struct ShortWorldCase {
    const char* name;
    bool withoutPixels;
    bool narrower;
};
void PrintTo(const ShortWorldCase& c, std::ostream* os) { *os << c.name; }

class ShortTempWorldTest : public RenderTest, public ::testing::WithParamInterface<ShortWorldCase> {};

// The list is compared in full, so it also shows what must not happen: there is no progress report
// between creating the image and disposing of it. The image is disposed of even when it came
// without pixels, and the suite is released after it.
TEST_P(ShortTempWorldTest, EndsWithOutOfMemory) {
    host.createWithoutPixels = GetParam().withoutPixels;
    host.createNarrower = GetParam().narrower;
    EXPECT_EQ(Render(), kErrOutOfMemory);
    // The fake host words its log entry differently for an image that has no pixels.
    const std::string dispose = GetParam().withoutPixels ? "dispose (no pixels)" : "dispose";
    EXPECT_THAT(host.calls, ElementsAre(kProbe2, kProbe, kCheckout, "copy", "checkin 8", "acquire PF World Suite 2",
                                        "create 2x2 clear 0 format 1650946657", dispose, "release PF World Suite 2"));
}

INSTANTIATE_TEST_SUITE_P(Worlds, ShortTempWorldTest,
                         ::testing::Values(ShortWorldCase{"WithoutPixels", true, false},
                                           ShortWorldCase{"Narrower", false, true}),
                         test::NameOf());

// Without the basic suite no other suite can be acquired, so the render ends before its first host
// call. The layer is not even checked out.
TEST_F(RenderTest, NoBasicSuiteRendersNothing) {
    host.in.basicSuite = nullptr;
    // A pattern the render would not leave behind, so a first byte that still holds it shows that
    // the output was not cleared either.
    outputPixels.fill(0x5A);
    EXPECT_EQ(Render(), 516);
    EXPECT_THAT(host.calls, IsEmpty());
    EXPECT_EQ(outputPixels[0], 0x5A);
}

// The exception leaves the renderer in the middle of its work, with the temporary image and the
// suite still held. The last two calls show that both are given back on the way out, before the
// guard turns the exception into 17.
TEST_F(RenderTest, ThrowingHostCallbackReleasesEverything) {
    HostInteractCallbacks throwing = host.interact;
    throwing.progress = [](void*, int32_t, int32_t) -> HostError { throw HostError{17}; };
    host.in.interact = &throwing;
    EXPECT_EQ(Render(), 17);
    EXPECT_THAT(std::vector<std::string>(host.calls.end() - 2, host.calls.end()),
                ElementsAre("dispose", "release PF World Suite 2"));
}

// Records that would have the renderer read through a null or short row: refused before any
// host call.
struct UnusableCase {
    const char* name;
    // Breaks one thing in a frame that would otherwise render, so the refusal can be put down to
    // that change.
    std::function<void(Frame&)> spoil;
};
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableRecordTest : public RenderTest, public ::testing::WithParamInterface<UnusableCase> {};

// The fixture is itself a Frame and can be passed to spoil directly. Checking both the empty call
// log and the untouched output byte shows that the records are examined before any work starts.
TEST_P(UnusableRecordTest, Returns516WithoutAHostCall) {
    GetParam().spoil(*this);
    outputPixels.fill(0x5A);
    EXPECT_EQ(Render(), 516);
    EXPECT_THAT(host.calls, IsEmpty());
    EXPECT_EQ(outputPixels[0], 0x5A);
}

// Each row spoils a good frame in its own way. For InputRowsShortAtSixteenBits the output is
// marked deep while rows stay at 8 bytes: two pixels of 8 bytes need 16, so reading a row would
// run past its end. Slot 14 in MissingColorRecord is the parameter with id 14, Color.
INSTANTIATE_TEST_SUITE_P(
    Records, UnusableRecordTest,
    ::testing::Values(
        UnusableCase{"NoParameterArray", [](Frame& f) { f.params.fill(nullptr); }},
        UnusableCase{"MissingColorRecord", [](Frame& f) { f.params[14] = nullptr; }},
        UnusableCase{"InputWithoutPixelsOfNegativeHeight",
                     [](Frame& f) {
                         // Null pixels alone are accepted, as the tests of an input without pixels
                         // show. It is the negative height that makes this record unusable.
                         f.Input().data = nullptr;
                         f.Input().height = -2;
                     }},
        UnusableCase{"OutputWithoutPixels", [](Frame& f) { f.output.data = nullptr; }},
        UnusableCase{"InputRowsShortAtSixteenBits",
                     [](Frame& f) { f.output.worldFlags = kWorldFlagDeep; }},
        UnusableCase{"NegativeWidth", [](Frame& f) { f.Input().width = -2; }},
        UnusableCase{"NoProgressCallback",
                     [](Frame& f) { f.host.interact.progress = nullptr; }},
        UnusableCase{"NoMathCallback",
                     [](Frame& f) { f.host.utils.ansi.pow = nullptr; }}),
    test::NameOf());

// An input without pixel memory renders: no hair grows from it, the Map Layer is checked out and
// in, the temporary image made and disposed, and the output written whole. With no Map Layer the
// host's copy gets no call (its source would have no pixels) and the output is cleared; with one,
// that layer is copied and keeps its colours under zero alpha.
struct InputWithoutPixelsCase {
    const char* name;
    bool deep;
    bool mapLayer;
};
void PrintTo(const InputWithoutPixelsCase& c, std::ostream* os) { *os << c.name; }

// Runs a render whose input has a size but no pixels, at both depths and with or without a map
// layer.
class InputWithoutPixelsTest : public RenderTest, public ::testing::WithParamInterface<InputWithoutPixelsCase> {};

TEST_P(InputWithoutPixelsTest, RendersNoHairAndWritesTheOutputWhole) {
    const InputWithoutPixelsCase& c = GetParam();
    // Two pixels to a row, at 8 bytes each when deep and 4 otherwise.
    const int32_t rowBytes = c.deep ? 16 : 8;
    const int32_t flags = c.deep ? kWorldFlagDeep : 0;
    // Sized for the deep case, two rows of 16 bytes. At 8 bits only the first 16 bytes belong to
    // the image.
    std::array<unsigned char, 32> pixels{}, layerPixels{};
    pixels.fill(0x5A);
    // The values 1 to 32 are all different and none is zero, so a byte copied to the wrong place
    // and a byte cleared by mistake both show.
    for (std::size_t i = 0; i < layerPixels.size(); ++i) layerPixels[i] = static_cast<unsigned char>(i + 1);
    output = World(pixels.data(), 2, 2, rowBytes, flags);
    // The row length is zero as well, so the renderer must not work out a row address from this
    // image.
    Input() = World(nullptr, 2, 2, 0, flags);
    if (c.mapLayer) host.mapLayer = World(layerPixels.data(), 2, 2, rowBytes, flags);

    EXPECT_EQ(Render(), 0);
    std::vector<std::string> calls = {kProbe2, kProbe, kCheckout};
    // This is the one call that depends on the map layer. The check-out before it and the check-in
    // after it happen in both cases.
    if (c.mapLayer) calls.push_back("copy");
    for (const char* call : {"checkin 8", "acquire PF World Suite 2", "create 2x2 clear 0 format 1650946657"})
        calls.push_back(call);
    // The map extraction's report, then the grid's rows.
    for (std::size_t i = calls.size(); i + 2 < host.calls.size(); ++i) calls.push_back("progress");
    // The loop above has filled the expected list with progress entries up to two short of the
    // actual length. Any number of reports is accepted that way, while a different call among them
    // still makes the comparison fail.
    calls.push_back("dispose");
    calls.push_back("release PF World Suite 2");
    EXPECT_EQ(host.calls, calls);
    EXPECT_GT(std::count(host.calls.begin(), host.calls.end(), "progress"), 1);

    const int32_t pixelBytes = c.deep ? 8 : 4;
    for (int32_t i = 0; i < 2 * rowBytes; ++i) {
        // Alpha comes first in a pixel and takes a quarter of its bytes: byte 0 of 4 at 8 bits,
        // bytes 0 and 1 of 8 at 16 bits. In the deep case byte 9 is alpha, as 9 % 8 = 1 is below
        // 2, while byte 10 is colour.
        const bool alphaByte = i % pixelBytes < pixelBytes / 4;
        // With a map layer the colour bytes must equal the layer's and the alpha bytes be zero.
        // Without one, everything is zero.
        EXPECT_EQ(pixels[i], c.mapLayer && !alphaByte ? layerPixels[i] : 0) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, InputWithoutPixelsTest,
                         ::testing::Values(InputWithoutPixelsCase{"NoMapLayer8", false, false},
                                           InputWithoutPixelsCase{"NoMapLayer16", true, false},
                                           InputWithoutPixelsCase{"MapLayer8", false, true},
                                           InputWithoutPixelsCase{"MapLayer16", true, true}),
                         test::NameOf());

// Each setting, set in the record the module declared under its label, reaches the renderer's
// field of that name in the host's form, and no other field moves.
std::vector<int32_t> Fields(const SettingValues& v) {
    // Lists the integer settings in a fixed order so that two sets can be compared in one step,
    // and a failure shows the position that moved. The colour is not among them and is tested
    // separately. An integer setting that is missing here could change without this comparison
    // noticing.
    std::vector<int32_t> out;
    for (int32_t SettingValues::*f :
         {&SettingValues::length, &SettingValues::thickness, &SettingValues::weight, &SettingValues::constantMass,
          &SettingValues::density, &SettingValues::mapStrength, &SettingValues::mapProperty,
          &SettingValues::mapSoftness, &SettingValues::addNoise, &SettingValues::colorInheritance,
          &SettingValues::opacity, &SettingValues::lightHeight, &SettingValues::lightDirection,
          &SettingValues::ambient, &SettingValues::diffuse, &SettingValues::specular, &SettingValues::roughness})
        out.push_back(v.*f);
    return out;
}

class SettingReachesItsFieldTest : public ::testing::TestWithParam<SettingCase> {};

// Fills a job from the defaults, changes one record and fills a second job. The second must equal
// the first except in the field the case names, which catches two settings that are swapped as
// well as one that is not read.
TEST_P(SettingReachesItsFieldTest, OnlyTheNamedFieldTakesTheValue) {
    const SettingCase& c = GetParam();
    Frame frame;
    RenderJob before;
    ASSERT_EQ(FillRenderJob(HostRenderJob(frame.host.in, frame.params.data(), frame.output), before), 0);

    // The search goes by label and starts after the input layer in slot 0. The checkbox has an
    // empty name, so its own text is used. A misspelt label leaves the pointer null and ends the
    // test below.
    HostParamDef* record = nullptr;
    for (std::size_t i = 1; i < frame.records.size(); ++i) {
        HostParamDef& r = frame.records[i];
        const bool checkbox = r.type == static_cast<int32_t>(ParamKind::Checkbox);
        if (std::string(checkbox ? r.u.checkbox.text : r.name) == c.label) record = &r;
    }
    ASSERT_NE(record, nullptr) << "not declared";
    // Where the value lies in the record depends on the kind of parameter, so ValueField is asked
    // for it. It gives a pointer into the record that the job will read.
    int32_t* value = ValueField(*record, static_cast<ParamKind>(record->type));
    ASSERT_NE(value, nullptr);
    // If the case used the default, before and after would be equal and the test would pass even
    // if the setting were never read.
    ASSERT_NE(*value, c.value) << "the case must change the value";
    *value = c.value;

    // A new job, so that no value can be left over from the first one.
    RenderJob after;
    ASSERT_EQ(FillRenderJob(HostRenderJob(frame.host.in, frame.params.data(), frame.output), after), 0);
    EXPECT_EQ(after.values.*c.field, c.value);
    // Starting from the first job's values and changing the one field covers the other settings
    // without spelling out their defaults.
    SettingValues expected = before.values;
    expected.*c.field = c.value;
    EXPECT_EQ(Fields(after.values), Fields(expected));
}

// The numbers are raw, in the form the host stores them, and must arrive unconverted: 7864320 is
// 120 in 16.16, and -131072 is -2. Constant Mass and Map Property are plain integers. A row must
// differ from the declared default, so a changed default may call for a new number here.
INSTANTIATE_TEST_SUITE_P(
    EverySetting, SettingReachesItsFieldTest,
    ::testing::Values(SettingCase{"Length", &SettingValues::length, 123456},
                      SettingCase{"Thickness", &SettingValues::thickness, 70000},
                      SettingCase{"Weight", &SettingValues::weight, -131072},
                      SettingCase{"Constant Mass", &SettingValues::constantMass, 1},
                      SettingCase{"Density", &SettingValues::density, 3276800},
                      SettingCase{"Map Strength", &SettingValues::mapStrength, -65536},
                      SettingCase{"Map Property", &SettingValues::mapProperty, 7},
                      SettingCase{"Map Softness", &SettingValues::mapSoftness, 655360},
                      SettingCase{"Add Noise", &SettingValues::addNoise, 40000},
                      SettingCase{"Color Inheritance", &SettingValues::colorInheritance, 50000},
                      SettingCase{"Opacity", &SettingValues::opacity, 60000},
                      SettingCase{"Light Height", &SettingValues::lightHeight, -3276800},
                      SettingCase{"Light Direction", &SettingValues::lightDirection, 7864320},
                      SettingCase{"Ambient", &SettingValues::ambient, 1966080},
                      SettingCase{"Diffuse", &SettingValues::diffuse, 2621440},
                      SettingCase{"Specular", &SettingValues::specular, 3932160},
                      SettingCase{"Roughness", &SettingValues::roughness, 13107}),
    SettingCaseName());

// The colour, the scale rationals and the images reach the job as the host gave them.
TEST(FillRenderJobTest, TakesTheColorScalesAndImages) {
    Frame frame;
    // Four different bytes in the order alpha, red, green, blue, so a swapped channel shows. The
    // second group, the default colour, is zero and would be noticed if it were read instead of
    // the value.
    frame.records[param::kColor].u.color = HostColorDef{{200, 10, 20, 30}, {}};
    frame.host.in.downsampleX = HostRational{1, 2};
    // A different denominator from the horizontal one, so that mixing up the two directions fails
    // the test.
    frame.host.in.downsampleY = HostRational{1, 4};
    frame.host.in.pixelAspect = HostRational{10, 11};

    HostRenderJob hostJob(frame.host.in, frame.params.data(), frame.output);
    RenderJob job;
    ASSERT_EQ(FillRenderJob(hostJob, job), 0);
    EXPECT_EQ(job.values.color.alpha, 200);
    EXPECT_EQ(job.values.color.red, 10);
    EXPECT_EQ(job.values.color.green, 20);
    EXPECT_EQ(job.values.color.blue, 30);
    EXPECT_EQ(job.downsampleX.den, 2u);
    EXPECT_EQ(job.downsampleY.den, 4u);
    EXPECT_EQ(job.pixelAspect.num, 10);
    EXPECT_EQ(job.pixelAspect.den, 11u);
    // The job refers to the host's pixels by address and does not copy them, so they have to stay
    // valid for as long as the job is used.
    EXPECT_EQ(job.input.pixels, frame.inputPixels.data());
    EXPECT_EQ(job.output.pixels, frame.outputPixels.data());
    EXPECT_EQ(job.output.rowBytes, 8);
    // Filling the job makes no host call. The map layer's check-out therefore belongs to a later
    // step of the render.
    EXPECT_THAT(frame.host.calls, IsEmpty());
}

}  // namespace
}  // namespace tressa::host
