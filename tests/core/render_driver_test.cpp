/*
 * Runs whole frames through RenderFrame and checks the pixels, the order of the service calls, the
 * progress reports and the clean-up after a failure. A Frame holds the images and settings of one
 * job, and MemoryServices plays the host: it logs the calls, can fail a chosen one and knows what
 * has not been given back. Tests read that log after the render. One test goes below RenderFrame
 * to GenerateHairField to record where hairs start. The golden tests hold the plain definition and
 * the fast path, on one and eight threads, against stored PNG files and pinned hashes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "fixtures.h"
#include "golden_png.h"
#include "hair_field.h"
#include "hairfall_map.h"
#include "render_driver.h"

namespace tressa {
namespace {

using testing::DefaultSettingValues;
using testing::PixelHash;
using testing::Raw;
using testing::TestLayer;

// A test may change the settings and rationals between construction and Render, which builds the
// job from their values at that moment.
struct Frame {
    OwnedImage input;
    OwnedImage output;
    SettingValues params = DefaultSettingValues();
    ScaleRational dsx{1, 1}, dsy{1, 1}, aspect{1, 1};

    // The output gets 4 bytes more row padding than the input, so using one image's row stride for
    // the other would shift the pixels. The output starts filled with 0x33, which makes a pixel
    // that was never written stand out.
    Frame(int32_t w, int32_t h, bool deep, int32_t padding = 0)
        : input(TestLayer(w, h, deep, padding)), output(w, h, deep, padding + 4, 0x33) {}

    // The services belong to the caller, so the call log and the leases can still be examined
    // after the render.
    int32_t Render(MemoryServices& services) {
        const RenderJob job{dsx, dsy, aspect, params, input.World(), output.World(), services.Bind()};
        return RenderFrame(job);
    }
    // For tests that look at the pixels alone: the call log is gone when this returns.
    int32_t Render() {
        MemoryServices services;
        return Render(services);
    }
};

// Reduces the log to the kinds of call, in order. Scratch calls are dropped in both modes, since
// their number depends on settings such as the map softness and not on the sequence under test. By
// default, clean-up calls that found nothing to give back are dropped too; pass false to keep
// them.
std::vector<ServiceKind> Kinds(const MemoryServices& s, bool hostCallsOnly = true) {
    std::vector<ServiceKind> kinds;
    for (const ServiceCall& c : s.Calls()) {
        if (c.kind == ServiceKind::ScratchAllocate || c.kind == ServiceKind::ScratchRelease) continue;
        if (hostCallsOnly && !c.madeHostCall) continue;
        kinds.push_back(c.kind);
    }
    return kinds;
}

// The two frames differ in row padding alone, so equal pixels also show that the stride has no
// influence on the result.
TEST(RenderFrameTest, EqualSettingsGiveIdenticalFrames) {
    for (bool deep : {false, true}) {
        Frame a(64, 48, deep), b(64, 48, deep, 12);
        ASSERT_EQ(a.Render(), 0);
        ASSERT_EQ(b.Render(), 0);
        EXPECT_EQ(FrameDifference(a.output, b.output), "") << deep;
        EXPECT_GT(PixelHash(a.output), 0u);
    }
}

// The map layer goes back before the temporary image is made, so the two are not held at the same
// time. The first Progress belongs to the extraction; after it comes one for each grid row, here 8
// * 24 / 32 = 6.
TEST(RenderFrameTest, ServiceOrderOfACompleteRender) {
    Frame f(32, 24, false);
    f.params.density = Raw(8);
    MemoryServices services;
    ASSERT_EQ(f.Render(services), 0);
    using K = ServiceKind;
    std::vector<K> expected = {K::CheckOutMapLayer, K::CopyImage, K::CheckInMapLayer, K::CreateTempImage, K::Progress};
    for (int i = 0; i < 6; ++i) expected.push_back(K::Progress);  // 8 columns, 6 rows
    expected.push_back(K::DisposeTempImage);
    EXPECT_EQ(Kinds(services), expected) << services.CallLog();
    EXPECT_FALSE(services.MapLayerHeld());
    EXPECT_FALSE(services.TempImageExists());
    EXPECT_EQ(services.ScratchOutstanding(), 0);
}

// The extraction reports 8192 of 65536, one eighth. Each grid row then reports 40 plus the pixel
// row where its cells start, out of 60: with cells 5 pixels high that is 40, 45, 50 and 55. The
// last report therefore stays below the total.
TEST(RenderFrameTest, ProgressValues) {
    Frame f(30, 20, false);
    f.params.density = Raw(6);  // 6 columns, 4 rows, cells 5 x 5
    MemoryServices services;
    ASSERT_EQ(f.Render(services), 0);
    std::vector<std::pair<int64_t, int64_t>> reports;
    for (const ServiceCall& c : services.Calls())
        if (c.kind == ServiceKind::Progress) reports.emplace_back(c.a, c.b);
    const std::vector<std::pair<int64_t, int64_t>> expected = {{8192, 65536}, {40, 60}, {45, 60}, {50, 60}, {55, 60}};
    EXPECT_EQ(reports, expected);
}

struct FaultCase {
    const char* name;
    ServiceKind kind;
    // Counted from 1. For Progress, 1 is the report of the extraction and 2 that of the first grid
    // row.
    int32_t nth;
    std::vector<ServiceKind> calls;  // host calls, in order
    bool tempCreated;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RenderFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The code a service returns has to come out of RenderFrame unchanged, whichever call failed. The
// failed call is itself part of the expected list. A check-in that fails still ends the lease, so
// the clean-up makes no second host call for it.
TEST_P(RenderFaultTest, EndsWithTheCodeAndCleansUp) {
    const FaultCase& c = GetParam();
    for (bool deep : {false, true}) {
        Frame f(24, 16, deep);
        f.params.density = Raw(4);
        MemoryServices services;
        services.FailAt(c.kind, c.nth, 1234);
        EXPECT_EQ(f.Render(services), 1234);
        EXPECT_EQ(Kinds(services), c.calls) << services.CallLog();
        EXPECT_FALSE(services.MapLayerHeld());
        EXPECT_FALSE(services.TempImageExists());
        EXPECT_EQ(services.TempImagesCreated(), c.tempCreated ? 1 : 0);
    }
}

using K = ServiceKind;
// After the failing call, a list holds just the clean-up that is still due: the check-in after a
// failed copy, the disposal after a cancelled Progress. A failed creation leaves nothing to
// dispose of, because the map layer is already back by then.
INSTANTIATE_TEST_SUITE_P(
    Faults, RenderFaultTest,
    ::testing::Values(
        FaultCase{"CheckOut", K::CheckOutMapLayer, 1, {K::CheckOutMapLayer}, false},
        // The clean-up checks the layer in; no temporary image was made.
        FaultCase{"Copy", K::CopyImage, 1, {K::CheckOutMapLayer, K::CopyImage, K::CheckInMapLayer}, false},
        FaultCase{"CheckIn", K::CheckInMapLayer, 1, {K::CheckOutMapLayer, K::CopyImage, K::CheckInMapLayer}, false},
        FaultCase{"Create",
                  K::CreateTempImage,
                  1,
                  {K::CheckOutMapLayer, K::CopyImage, K::CheckInMapLayer, K::CreateTempImage},
                  false},
        FaultCase{"CancelAtExtraction",
                  K::Progress,
                  1,
                  {K::CheckOutMapLayer, K::CopyImage, K::CheckInMapLayer, K::CreateTempImage, K::Progress,
                   K::DisposeTempImage},
                  true},
        FaultCase{"CancelAtFirstRow",
                  K::Progress,
                  2,
                  {K::CheckOutMapLayer, K::CopyImage, K::CheckInMapLayer, K::CreateTempImage, K::Progress,
                   K::Progress, K::DisposeTempImage},
                  true}),
    test::NameOf());

// The clean-up tries the temporary image first and the map layer second, even when the image was
// never made. That disposal makes no host call, so the full list is needed to see the order.
TEST(RenderFrameTest, CleanUpDisposesBeforeCheckingIn) {
    Frame f(16, 16, false);
    MemoryServices services;
    services.FailAt(ServiceKind::CopyImage, 1, 9);
    EXPECT_EQ(f.Render(services), 9);
    // Every call, including those that found nothing to give back.
    const std::vector<ServiceKind> all = Kinds(services, false);
    const std::vector<ServiceKind> expected = {K::CheckOutMapLayer, K::CopyImage, K::DisposeTempImage,
                                               K::CheckInMapLayer};
    EXPECT_EQ(all, expected);
}

TEST(RenderFrameTest, ExceptionFromAServiceReleasesTheLeases) {
    Frame f(16, 16, false);
    MemoryServices services;
    RenderServices bound = services.Bind();
    // Throws instead of returning a code. The exception has to leave RenderFrame with its type
    // intact, so the clean-up cannot depend on a return code being passed along.
    bound.createTempImage = [](void*, int32_t, int32_t, ImageWorld*) -> int32_t { throw int32_t{516}; };
    const RenderJob job{f.dsx, f.dsy, f.aspect, f.params, f.input.World(), f.output.World(), bound};
    EXPECT_THROW(RenderFrame(job), int32_t);
    EXPECT_FALSE(services.MapLayerHeld());
}

// A density of 0.5 gives a grid without cells, so no hair is drawn and the output is the copied
// source with its colors kept and its alpha at zero. The single report is that of the extraction,
// since there are no rows to report.
TEST(RenderFrameTest, DensityBelowOneLeavesTheSourceUnderZeroAlpha) {
    for (bool deep : {false, true}) {
        Frame f(20, 10, deep);
        f.params.density = Raw(0.5);
        MemoryServices services;
        ASSERT_EQ(f.Render(services), 0);
        int reports = 0;
        for (const ServiceCall& c : services.Calls()) reports += c.kind == ServiceKind::Progress;
        EXPECT_EQ(reports, 1);
        OwnedImage expected = TestLayer(20, 10, deep);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                if (deep) {
                    expected.Row<Pixel16>(y)[x].alpha = 0;
                } else {
                    expected.Row<Pixel8>(y)[x].alpha = 0;
                }
            }
        EXPECT_EQ(FrameDifference(f.output, expected), "");
    }
}

// Three fill bytes mark the padding: 0x33 in the output, 0xEE in the input and 0xA5 in the
// temporary image. A write past the last pixel of a row changes one of them.
TEST(RenderFrameTest, RowPaddingOfEveryImageIsLeftAlone) {
    for (bool deep : {false, true}) {
        Frame f(37, 23, deep, 20);
        MemoryServices services;
        services.tempPaddingBytes = 12;
        ASSERT_EQ(f.Render(services), 0);
        const int32_t pixelBytes = deep ? 8 : 4;
        for (int32_t y = 0; y < 23; ++y) {
            for (int32_t b = 37 * pixelBytes; b < f.output.World().rowBytes; ++b)
                ASSERT_EQ(f.output.Row<unsigned char>(y)[b], 0x33);
            for (int32_t b = 37 * pixelBytes; b < f.input.World().rowBytes; ++b)
                ASSERT_EQ(f.input.Row<unsigned char>(y)[b], 0xEE);
            // The temporary image has 4 bytes per pixel at both depths, hence 4 here and not
            // pixelBytes.
            for (int32_t b = 37 * 4; b < services.LastTempImage().World().rowBytes; ++b)
                ASSERT_EQ(services.LastTempImage().Row<unsigned char>(y)[b], 0xA5);
        }
    }
}

TEST(RenderFrameTest, MapSoftnessCapsAt498AndZeroSkips) {
    // Uses EXPECT_EQ because ASSERT_EQ returns without a value, which a lambda that returns an
    // image does not allow. The services come in by reference so that their allocations can be
    // read afterwards.
    const auto render = [](double softness, MemoryServices& services) {
        Frame f(40, 30, false);
        f.params.mapSoftness = Raw(softness);
        EXPECT_EQ(f.Render(services), 0);
        return f.output;
    };
    MemoryServices s500, s498, s0;
    EXPECT_EQ(FrameDifference(render(500, s500), render(498, s498)), "");
    int64_t firstBlock = 0;
    // Keeps the size of the first allocation: once firstBlock is set, later blocks no longer
    // change it.
    for (const ServiceCall& c : s500.Calls())
        if (c.kind == ServiceKind::ScratchAllocate && firstBlock == 0) firstBlock = c.a;
    EXPECT_EQ(firstBlock, 2004);  // 501 floats: the capped radius's 499 weights and two more
    render(0, s0);
    for (const ServiceCall& c : s0.Calls()) EXPECT_NE(c.kind, ServiceKind::ScratchAllocate);
}

// A refused scratch block costs quality, not the frame: the render still returns 0 and leaves no
// scratch outstanding, but its pixels differ from those of an undisturbed render.
TEST(RenderFrameTest, ScratchFailureDoesNotStopTheRender) {
    Frame a(40, 30, false), b(40, 30, false);
    MemoryServices failing;
    failing.FailScratchAt(1);
    EXPECT_EQ(a.Render(failing), 0);
    EXPECT_EQ(failing.ScratchOutstanding(), 0);
    EXPECT_EQ(b.Render(), 0);
    EXPECT_NE(FrameDifference(a.output, b.output), "");  // rows were not softened
}

// At density 0 no hair covers the copy, so the red channel tells which image was copied. Column 7
// of the layer holds 7 * 8 = 56. The gradients fit a byte: the largest values are 29 * 8 = 232 and
// 19 * 12 = 228.
TEST(RenderFrameTest, MapLayerChoosesTheCopySource) {
    Frame plain(30, 20, false), mapped(30, 20, false);
    OwnedImage layer(30, 20, false);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) layer.Row<Pixel8>(y)[x] = Pixel8{255, uint8_t(x * 8), 9, uint8_t(y * 12)};
    plain.params.density = mapped.params.density = 0;
    MemoryServices none, chosen(&layer.World());
    ASSERT_EQ(plain.Render(none), 0);
    ASSERT_EQ(mapped.Render(chosen), 0);
    EXPECT_EQ(plain.output.Row<Pixel8>(5)[5].red, plain.input.Row<Pixel8>(5)[5].red);
    EXPECT_EQ(mapped.output.Row<Pixel8>(5)[7].red, 56);
    EXPECT_EQ(mapped.output.Row<Pixel8>(5)[7].alpha, 0);
}

// Collects the first point of every hair: a segment that does not start where the last one ended.
template <typename Pixel>
struct RootRecorder {
    std::vector<std::pair<double, double>> roots;
    // Far outside the frame, so the first segment cannot seem to continue an earlier one and is
    // recorded as a root.
    double lastX = 1e300, lastY = 1e300;
    static void Emit(void* ctx, const StrandSegment& seg, double, const Pixel&) {
        auto& self = *static_cast<RootRecorder*>(ctx);
        // The exact comparison needs each segment to start on the very doubles where the last one
        // ended, and the segments of one hair to arrive without another hair's in between. A gap
        // inside a hair would count as a new root.
        if (seg.x0 != self.lastX || seg.y0 != self.lastY) self.roots.emplace_back(seg.x0, seg.y0);
        self.lastX = seg.x1;
        self.lastY = seg.y1;
    }
};

// Calls GenerateHairField directly, with settings and context built here. The map is an 8-bit
// image made the same way for both depths, so what varies with Pixel is the depth of the input,
// the output and the settings. Density 24 on 48 x 32 gives 24 columns and 16 rows.
template <typename Pixel>
std::vector<std::pair<double, double>> HairRoots() {
    const bool deep = sizeof(Pixel) == 8;
    Frame f(48, 32, deep);
    f.params.density = Raw(24);
    const ScaleInfo scale = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    const HairSettings s = MakeHairSettings(f.params, deep, scale, 48, 32);
    OwnedImage map(48, 32, false);
    const RenderMath math = StandardMath();
    const GrowthContext context{s, scale, SetUpLight(s, math), map.World(), f.output.World(), math};
    RootRecorder<Pixel> recorder;
    const SegmentSink<Pixel> sink{&recorder, &RootRecorder<Pixel>::Emit};
    // Zero lets the field go on; another code would cancel it and cut the list of roots short.
    const ProgressService progress{nullptr, [](void*, int32_t, int32_t) { return int32_t{0}; }};
    GenerateHairField<Pixel>(context, f.input.World(), progress, &sink);
    return recorder.roots;
}

// Hairs start from the same roots at both depths when the input is transparent at the same pixels.
TEST(RenderFrameTest, RootsDoNotDependOnTheDepth) {
    const auto roots8 = HairRoots<Pixel8>();
    // Two empty lists would compare equal as well, so this makes sure there is something to
    // compare.
    EXPECT_FALSE(roots8.empty());
    EXPECT_EQ(roots8, HairRoots<Pixel16>());
}

// Pinned whole renders, kept as PNG files in tests/data/golden and by their hashes. A change here
// changes what users' projects render: update only on purpose, by running the suite with
// TRESSA_WRITE_GOLDEN=1 (it rewrites the files from the plain definition) and pinning the new hashes.
struct GoldenCase {
    const char* name;
    bool deep;
    int32_t width, height;
    void (*setup)(SettingValues&, ScaleRational& dsx, ScaleRational& dsy, ScaleRational& aspect);
    bool mapLayer;
    // One hash per case, shared by both render paths, both thread counts and each vector level.
    uint64_t hash;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// Each case on each vector level the processor has (the plain definition has none).
class GoldenFrameTest : public ::testing::TestWithParam<std::tuple<GoldenCase, SimdLevel>> {};

// The plain definition has to stay the first pass: with TRESSA_WRITE_GOLDEN set, the file is
// written from that pass and then read back as the reference for the others. If the pixels changed
// on purpose, the run still fails on the old hash and prints the new one in hexadecimal.
TEST_P(GoldenFrameTest, MatchesTheStoredFrame) {
    const GoldenCase& c = std::get<0>(GetParam());
    const SimdLevel level = std::get<1>(GetParam());
    TRESSA_SKIP_UNLESS_RUNS(level);
    const std::string path = std::string(TRESSA_GOLDEN_DIR) + "/" + c.name + ".png";
    Frame f(c.width, c.height, c.deep, 8);
    c.setup(f.params, f.dsx, f.dsy, f.aspect);
    OwnedImage layer = TestLayer(c.height, c.width, c.deep);  // another size: the copy stretches it
    OwnedImage golden;
    // The plain definition, then the fast path on one and on many threads.
    for (const auto& [reference, threads] : {std::pair{true, 1}, std::pair{false, 1}, std::pair{false, 8}}) {
        SCOPED_TRACE(std::string(c.name) + (reference ? " plain definition" : " fast path") + " threads " +
                     std::to_string(threads));
        // Each pass starts from fresh copies. Rendering over the previous pass's output could hide
        // a pixel that this pass fails to write.
        OwnedImage input = f.input, output = f.output;
        MemoryServices services(c.mapLayer ? &layer.World() : nullptr);
        RenderServices bound = services.Bind();
        bound.referencePath = reference;
        bound.threads = threads;
        bound.simdLevel = level;
        const RenderJob job{f.dsx, f.dsy, f.aspect, f.params, input.World(), output.World(), bound};
        ASSERT_EQ(RenderFrame(job), 0);
        if (golden.Empty()) {
            if (std::getenv("TRESSA_WRITE_GOLDEN") != nullptr) {
                ASSERT_EQ(WriteGoldenPng(path, output), "");
            }
            std::string error;
            golden = ReadGoldenPng(path, &error);
            ASSERT_EQ(error, "");
            // Tells a wrong stored file from a changed render: the first fails here, the second in
            // the comparisons below.
            EXPECT_EQ(PixelHash(golden), c.hash) << "the stored frame is not the pinned one: " << std::hex
                                                 << PixelHash(golden);
        }
        EXPECT_EQ(FrameDifference(output, golden), "");
        EXPECT_EQ(PixelHash(output), c.hash) << std::hex << PixelHash(output);
    }
}

void Defaults(SettingValues&, ScaleRational&, ScaleRational&, ScaleRational&) {}
// Constant Mass is on, so the negative weight is used as given and not scaled by length and
// thickness.
void Noisy(SettingValues& p, ScaleRational&, ScaleRational&, ScaleRational&) {
    p.addNoise = Raw(0.6);
    p.weight = Raw(-1.5);
    p.constantMass = 1;
    p.mapProperty = kMapHue;
}
// Different scales on the two axes: with this pixel aspect scaleX is (1/2) / (10/11) = 0.55, while
// scaleY is 1/3. Code that mixes up the axes gives another frame.
void Downsampled(SettingValues& p, ScaleRational& dsx, ScaleRational& dsy, ScaleRational& aspect) {
    dsx = {1, 2};
    dsy = {1, 3};
    aspect = {10, 11};
    p.lightDirection = Raw(120);
    p.lightHeight = Raw(-20);
    p.mapStrength = Raw(-80);
}
// The property is a plain choice number, unlike the two fixed-point values after it.
void Mapped(SettingValues& p, ScaleRational&, ScaleRational&, ScaleRational&) {
    p.mapProperty = 4;
    p.thickness = Raw(1.2);
    p.length = Raw(60);
}

// Case names double as the names of the PNG files, so renaming a case means renaming its file as
// well.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenFrameTest,
                         ::testing::Combine(::testing::Values(GoldenCase{"Defaults8", false, 160, 90, Defaults, false, 0xf8e9f5114e622a2d},
                                           GoldenCase{"Defaults16", true, 160, 90, Defaults, false, 0xfe67390e4ede183c},
                                           GoldenCase{"Noisy8", false, 120, 120, Noisy, false, 0xdb34900c042ad70d},
                                           GoldenCase{"Noisy16", true, 120, 120, Noisy, false, 0x11c70f09e7b7fdc9},
                                           GoldenCase{"Downsampled8", false, 97, 61, Downsampled, false, 0x358dfe3539550290},
                                           GoldenCase{"Downsampled16", true, 97, 61, Downsampled, false, 0x672f59562f702c9e},
                                           GoldenCase{"MapLayer8", false, 140, 100, Mapped, true, 0x6973585c80351e4b},
                                           GoldenCase{"MapLayer16", true, 140, 100, Mapped, true, 0xc95860f3afb1c1a4}),
                                            ::testing::ValuesIn(testing::kSimdLevels)),
                         test::NameOf());

}  // namespace
}  // namespace tressa
