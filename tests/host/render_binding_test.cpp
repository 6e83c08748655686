// The Render command's binding to the host: the job filled from the host's records, the host calls
// of a render in order, and the records that cannot be rendered from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_host.h"
#include "main_entry.h"
#include "param_set.h"
#include "render_binding.h"

namespace tressa::host {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeHost;

constexpr const char* kCheckout = "checkout 8 at 300/10/30";
constexpr const char* kProbe = "acquire Tressa Render Threads Suite 1";  // the fake host has none by default

// A 2 x 2 frame with every parameter at the value the host got at declaration.
struct Frame {
    Frame() {
        EXPECT_EQ(DeclareParams(host.in, host.out), 0);
        host.calls.clear();
        records[0].u.layer.image = World(inputPixels.data(), 2, 2, 8);
        for (std::size_t i = 1; i < records.size(); ++i) records[i] = host.declared.at(i - 1);
        for (std::size_t i = 0; i < records.size(); ++i) params[i] = &records[i];
        output = World(outputPixels.data(), 2, 2, 8);
    }
    static HostWorld World(void* data, int32_t width, int32_t height, int32_t rowBytes, int32_t flags = 0) {
        HostWorld world{};
        world.worldFlags = flags;
        world.data = data;
        world.width = width;
        world.height = height;
        world.rowBytes = rowBytes;
        return world;
    }
    HostError Render() { return DispatchCommand(kCmdRender, &host.in, &host.out, params.data(), &output, nullptr); }
    HostWorld& Input() { return records[0].u.layer.image; }

    FakeHost host;
    std::array<unsigned char, 16> inputPixels{};  // transparent: no hair grows
    std::array<unsigned char, 16> outputPixels{};
    std::array<HostParamDef, 28> records{};
    std::array<HostParamDef*, 28> params{};
    HostWorld output{};
};

class RenderTest : public ::testing::Test, public Frame {};

TEST_F(RenderTest, HostCallsOfARender) {
    EXPECT_EQ(Render(), 0);
    ASSERT_GE(host.calls.size(), 9u);
    const std::vector<std::string> head(host.calls.begin(), host.calls.begin() + 7);
    EXPECT_THAT(head, ElementsAre(kProbe, kCheckout, "copy", "checkin 8", "acquire PF World Suite 2",
                                  "create 2x2 clear 0 format 1650946657", "progress"));
    EXPECT_THAT(std::vector<std::string>(host.calls.end() - 2, host.calls.end()),
                ElementsAre("dispose", "release PF World Suite 2"));
    EXPECT_EQ(host.copySource, &Input()) << "the host's own record of the input layer";
    EXPECT_EQ(host.copyDestination, &output);
}

TEST_F(RenderTest, OurHostsThreadsSuiteIsAskedFirstAndReleasedLast) {
    host.offersThreadsSuite = true;
    host.threadsAnswer = 8;
    EXPECT_EQ(Render(), 0);
    ASSERT_GE(host.calls.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(host.calls.begin(), host.calls.begin() + 3),
                ElementsAre(kProbe, "threads", kCheckout));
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

TEST_P(BoundThreadsTest, ServicesCarryTheHostsThreads) {
    FakeHost host;
    host.offersThreadsSuite = GetParam().offered;
    host.threadsAnswer = GetParam().answer;
    HostWorld output{};
    HostRenderJob job(host.in, nullptr, output);
    HostRenderServices services(job);
    EXPECT_EQ(services.Bind().threads, GetParam().threads);
    job.suites.ReleaseAll();
}

INSTANTIATE_TEST_SUITE_P(Hosts, BoundThreadsTest,
                         ::testing::Values(BoundThreadsCase{"CompositingHost", false, 0, 1},
                                           BoundThreadsCase{"OneThread", true, 1, 1},
                                           BoundThreadsCase{"SixteenThreads", true, 16, 16},
                                           BoundThreadsCase{"PastTheLimit", true, 200, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, ChosenMapLayerIsCopiedFromTheCheckedOutRecord) {
    std::array<unsigned char, 16> layerPixels{};
    host.mapLayer = World(layerPixels.data(), 2, 2, 8);
    EXPECT_EQ(Render(), 0);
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

TEST_P(ShortTempWorldTest, EndsWithOutOfMemory) {
    host.createWithoutPixels = GetParam().withoutPixels;
    host.createNarrower = GetParam().narrower;
    EXPECT_EQ(Render(), kErrOutOfMemory);
    const std::string dispose = GetParam().withoutPixels ? "dispose (no pixels)" : "dispose";
    EXPECT_THAT(host.calls, ElementsAre(kProbe, kCheckout, "copy", "checkin 8", "acquire PF World Suite 2",
                                        "create 2x2 clear 0 format 1650946657", dispose, "release PF World Suite 2"));
}

INSTANTIATE_TEST_SUITE_P(Worlds, ShortTempWorldTest,
                         ::testing::Values(ShortWorldCase{"WithoutPixels", true, false},
                                           ShortWorldCase{"Narrower", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, NoBasicSuiteRendersNothing) {
    host.in.basicSuite = nullptr;
    outputPixels.fill(0x5A);
    EXPECT_EQ(Render(), 516);
    EXPECT_THAT(host.calls, IsEmpty());
    EXPECT_EQ(outputPixels[0], 0x5A);
}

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
    std::function<void(Frame&)> spoil;
};
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableRecordTest : public RenderTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableRecordTest, Returns516WithoutAHostCall) {
    GetParam().spoil(*this);
    outputPixels.fill(0x5A);
    EXPECT_EQ(Render(), 516);
    EXPECT_THAT(host.calls, IsEmpty());
    EXPECT_EQ(outputPixels[0], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnusableRecordTest,
    ::testing::Values(
        UnusableCase{"NoParameterArray", [](Frame& f) { f.params.fill(nullptr); }},
        UnusableCase{"MissingColorRecord", [](Frame& f) { f.params[14] = nullptr; }},
        UnusableCase{"InputWithoutPixels", [](Frame& f) { f.Input().data = nullptr; }},
        UnusableCase{"OutputWithoutPixels", [](Frame& f) { f.output.data = nullptr; }},
        UnusableCase{"InputRowsShortAtSixteenBits",
                     [](Frame& f) { f.output.worldFlags = kWorldFlagDeep; }},
        UnusableCase{"NegativeWidth", [](Frame& f) { f.Input().width = -2; }},
        UnusableCase{"NoProgressCallback",
                     [](Frame& f) { f.host.interact.progress = nullptr; }},
        UnusableCase{"NoMathCallback",
                     [](Frame& f) { f.host.utils.ansi.pow = nullptr; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every parameter's value reaches the renderer in the host's form.
TEST(FillRenderJobTest, TakesEachKindsValue) {
    FakeHost host;
    std::array<unsigned char, 4> pixel{};
    std::array<HostParamDef, 28> records{};
    std::array<HostParamDef*, 28> params{};
    for (std::size_t i = 0; i < records.size(); ++i) params[i] = &records[i];
    records[0].u.layer.image.data = pixel.data();
    records[0].u.layer.image.width = records[0].u.layer.image.height = 1;
    records[0].u.layer.image.rowBytes = 4;
    HostWorld output = records[0].u.layer.image;
    records[1].u.slider.value = 123456;       // Length
    records[4].u.checkbox.value = 1;          // Constant Mass
    records[9].u.popup.value = 7;             // Map Property
    records[14].u.color = HostColorDef{{200, 10, 20, 30}, {}};
    records[20].u.angle.value = -2949120;     // Light Direction, -45 degrees
    records[26].u.slider.value = 4915;        // Roughness
    host.in.downsampleX = HostRational{1, 2};
    host.in.downsampleY = HostRational{1, 4};
    host.in.pixelAspect = HostRational{10, 11};

    HostRenderJob hostJob(host.in, params.data(), output);
    RenderJob job;
    ASSERT_EQ(FillRenderJob(hostJob, job), 0);
    EXPECT_EQ(job.params.raw[1], 123456);
    EXPECT_EQ(job.params.raw[4], 1);
    EXPECT_EQ(job.params.raw[9], 7);
    EXPECT_EQ(job.params.raw[20], -2949120);
    EXPECT_EQ(job.params.raw[26], 4915);
    EXPECT_EQ(job.params.color.alpha, 200);
    EXPECT_EQ(job.params.color.red, 10);
    EXPECT_EQ(job.params.color.green, 20);
    EXPECT_EQ(job.params.color.blue, 30);
    EXPECT_EQ(job.downsampleX.den, 2u);
    EXPECT_EQ(job.downsampleY.den, 4u);
    EXPECT_EQ(job.pixelAspect.num, 10);
    EXPECT_EQ(job.pixelAspect.den, 11u);
    EXPECT_EQ(job.input.pixels, pixel.data());
    EXPECT_EQ(job.output.rowBytes, 4);
    EXPECT_THAT(host.calls, IsEmpty());
}

}  // namespace
}  // namespace tressa::host
