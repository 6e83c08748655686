// Whole frames through MainEntry equal the renderer run over memory, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "case_name.h"
#include "module_fixture.h"
#include "parameter_table.h"
#include "params/param_values.h"
#include "setting_case.h"

namespace tressa::hostaudit::testing {
namespace {

// Decides which map layer a case gets. None leaves the request's map layer unset and hands the
// renderer a null pointer, SameSize copies the frame's size, and OtherSize reads mapWidth and
// mapHeight.
enum class MapChoice { None, SameSize, OtherSize };

// One row drives two renders of the same frame, one through the module and one by RenderInMemory,
// so a new field must be passed to both sides or the frames will differ.
struct RenderCase {
    const char* name;
    bool sixteenBit;
    int32_t width, height;
    // The two paddings are separate so that input and output rows can have different strides. In
    // PaddedRows8 a row has 61 * 4 = 244 bytes of pixels, followed by 12 in the input and 20 in
    // the output.
    int32_t inputPadding, outputPadding;  // bytes past each row
    MapChoice map;
    int32_t mapWidth, mapHeight;          // OtherSize only
    host::HostRational downsampleX, downsampleY, pixelAspect;
    void (*adjust)(ParamValues&);         // null: the declared defaults
};
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// Sets many settings at once. The colour has its own field and is not part of raw, which is why it
// is assigned differently from its neighbours.
void OtherSettings(ParamValues& p) {
    p.raw[param::kLength] = Fixed(40);
    p.raw[param::kWeight] = Fixed(-2);
    p.raw[param::kConstantMass] = 1;
    p.raw[param::kDensity] = Fixed(80);
    p.raw[param::kMapStrength] = Fixed(-150);
    p.raw[param::kMapProperty] = 1;  // Red
    p.raw[param::kMapSoftness] = 0;
    p.raw[param::kAddNoise] = 6554;
    p.color = {255, 10, 200, 90};
    p.raw[param::kColorInheritance] = 49152;
    p.raw[param::kOpacity] = 65536;
    p.raw[param::kLightDirection] = Fixed(120);
    p.raw[param::kLightHeight] = Fixed(-30);
    p.raw[param::kRoughness] = 13107;
}

// The raw 500 goes unchanged to both the module and the renderer, so the case passes only if both
// treat an out-of-range value alike.
void SoftnessAboveItsCap(ParamValues& p) { p.raw[param::kMapSoftness] = Fixed(500); }

constexpr host::HostRational kOne{1, 1};

// The two zeros after the map choice are placeholders wherever the choice is not OtherSize. The
// three ratios are downsample x, downsample y and pixel aspect. Downsampled8 uses a different
// ratio for each, so mixing them up would change what one side renders.
const RenderCase kRenderCases[] = {
    {"Defaults8", false, 61, 47, 0, 0, MapChoice::None, 0, 0, kOne, kOne, kOne, nullptr},
    {"Defaults16", true, 61, 47, 0, 0, MapChoice::None, 0, 0, kOne, kOne, kOne, nullptr},
    {"MapLayer8", false, 61, 47, 0, 0, MapChoice::SameSize, 0, 0, kOne, kOne, kOne, nullptr},
    {"MapLayer16", true, 61, 47, 0, 0, MapChoice::SameSize, 0, 0, kOne, kOne, kOne, nullptr},
    {"SmallerMapLayer8", false, 61, 47, 0, 0, MapChoice::OtherSize, 23, 31, kOne, kOne, kOne, nullptr},
    {"LargerMapLayer16", true, 61, 47, 0, 0, MapChoice::OtherSize, 97, 80, kOne, kOne, kOne, nullptr},
    {"PaddedRows8", false, 61, 47, 12, 20, MapChoice::None, 0, 0, kOne, kOne, kOne, nullptr},
    {"PaddedRows16", true, 61, 47, 24, 8, MapChoice::SameSize, 0, 0, kOne, kOne, kOne, nullptr},
    {"Downsampled8", false, 61, 47, 0, 0, MapChoice::None, 0, 0, {1, 2}, {1, 3}, {10, 11}, nullptr},
    {"Downsampled16", true, 61, 47, 0, 0, MapChoice::None, 0, 0, {1, 2}, {1, 2}, {2, 1}, nullptr},
    {"OtherSettings8", false, 61, 47, 0, 0, MapChoice::SameSize, 0, 0, kOne, kOne, kOne, &OtherSettings},
    {"OtherSettings16", true, 61, 47, 0, 0, MapChoice::OtherSize, 40, 30, kOne, kOne, kOne, &OtherSettings},
    {"SoftnessAboveItsCap8", false, 33, 29, 0, 0, MapChoice::None, 0, 0, kOne, kOne, kOne, &SoftnessAboveItsCap},
};

// The host and the renderer have separate ratio types. Numerator and denominator are carried over
// as they are, without reducing the fraction.
ScaleRational ToScale(host::HostRational r) { return {r.num, r.den}; }

// Tells the depth from the pixel size: 8 bytes means four 16-bit channels, otherwise the row is
// read as Pixel8. It stops at the first pixel whose alpha is not zero.
bool AnyAlpha(const OwnedImage& image) {
    // The loops are bounded by the width in pixels, not by rowBytes, so fill bytes in the padding
    // are never taken for alpha.
    for (int32_t y = 0; y < image.World().height; ++y)
        for (int32_t x = 0; x < image.World().width; ++x)
            if (image.PixelBytes() == 8 ? image.Row<Pixel16>(y)[x].alpha != 0 : image.Row<Pixel8>(y)[x].alpha != 0)
                return true;
    return false;
}

// Checks that the bytes past the pixels of each row still hold the fill the image was made with.
// For an image without padding the inner loop has nothing to visit and the result is true.
bool PaddingKept(const OwnedImage& image, unsigned char fill) {
    // Where the padding starts. For the PaddedRows8 output this is 61 * 4 = 244, so bytes 244 to
    // 263 of each row are compared with the fill.
    const int32_t used = image.World().width * image.PixelBytes();
    for (int32_t y = 0; y < image.World().height; ++y)
        for (int32_t i = used; i < image.World().rowBytes; ++i)
            if (image.Row<unsigned char>(y)[i] != fill) return false;
    return true;
}

class RenderThroughTheModule : public ::testing::TestWithParam<RenderCase> {};

// Renders a case through MainEntry and again straight from memory, then compares the frames. It
// also checks what a comparison alone would miss: that something was drawn, that the padding was
// left alone and that the copy took the map.
TEST_P(RenderThroughTheModule, EqualsTheInMemoryRender) {
    const RenderCase& c = GetParam();
    const OwnedImage input = MakeLayer(c.width, c.height, c.sixteenBit, c.inputPadding);
    OwnedImage map;
    // The same-size layer has 4 bytes of padding per row, so its stride is not its width in bytes
    // even when the input's rows are tight. The map always has the depth of the frame.
    if (c.map == MapChoice::SameSize) map = MakeLayer(c.width, c.height, c.sixteenBit, 4, 77);
    if (c.map == MapChoice::OtherSize) map = MakeLayer(c.mapWidth, c.mapHeight, c.sixteenBit, 0, 31);
    constexpr unsigned char kFill = 0x11;
    OwnedImage got(c.width, c.height, c.sixteenBit, c.outputPadding, kFill);
    // Copied before anything is rendered, so both frames start with the same fill and the same row
    // layout.
    OwnedImage want = got;

    RenderRequest request;
    // Changes the request's own parameters. The same record is passed to RenderInMemory below, so
    // both sides work from identical raw values.
    if (c.adjust != nullptr) c.adjust(request.params);
    request.input = input.World();
    // The request refers to the memory of got, so the module's pixels are read back from got
    // itself. The image has to outlive the render.
    request.output = got.World();
    if (c.map != MapChoice::None) request.mapLayer = map.World();
    request.downsampleX = c.downsampleX;
    request.downsampleY = c.downsampleY;
    request.pixelAspect = c.pixelAspect;
    const RenderResult r = TheModule().Render(request);
    // Fatal on purpose: after a failed render the output has no meaningful pixels, and the checks
    // below would only add noise.
    ASSERT_TRUE(r.Succeeded()) << r.Summary();

    // The reference frame. It gets the same worlds, parameters and ratios as the request, and a
    // null map pointer where the request has no map layer.
    const int32_t code = RenderInMemory(input.World(), want.World(), request.params, ToScale(c.downsampleX),
                                        ToScale(c.downsampleY), ToScale(c.pixelAspect),
                                        c.map != MapChoice::None ? &map.World() : nullptr);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(FrameDifference(got, want), "");
    // Two frames without hair would be equal too, so at least one pixel must have nonzero alpha
    // before the equality counts for anything.
    EXPECT_TRUE(AnyAlpha(got)) << "no hair drawn: the comparison proves little";
    EXPECT_TRUE(PaddingKept(got, kFill)) << "the module wrote past a row's pixels";
    if (c.map != MapChoice::None) {
        // Exactly one copy is expected, and its source must be the map layer, not the input. The
        // width tells them apart in the OtherSize cases: SmallerMapLayer8 must show 23, where the
        // input would give 61.
        ASSERT_EQ(r.Count(CallKind::Copy), 1);
        for (const CallRecord& call : r.calls) {
            if (call.kind == CallKind::Copy) {
                EXPECT_EQ(call.sourceWidth, map.World().width);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderThroughTheModule, ::testing::ValuesIn(kRenderCases),
                         test::NameOf());

// Each setting, set by the label the module declared, renders as the renderer does with that
// field of its own record set and nothing else: a setting read from another parameter's slot
// renders differently. Every value changes the frame, so no case passes by drawing the defaults.
const DeclaredParam* DeclaredByLabel(const std::string& label) {
    for (const DeclaredParam& p : TheModule().Params()) {
        // A checkbox is matched by its text field and the other kinds by their label field, so
        // comparing label alone would not find "Constant Mass".
        const bool checkbox = p.Type() == static_cast<int32_t>(ParamKind::Checkbox);
        // The first match wins, so if two parameters shared a label the later one could not be
        // reached here.
        if ((checkbox ? p.text : p.label) == label) return &p;
    }
    // Null means that the module declared no such label. The caller must check before using the
    // pointer.
    return nullptr;
}

class SettingByItsLabel : public ::testing::TestWithParam<SettingCase> {};

// Needs three frames: the module's with one raw slot set, the renderer's with the matching field
// set, and the renderer's with defaults. The first two must be equal and the last two must differ.
TEST_P(SettingByItsLabel, RendersAsItsOwnFieldSet) {
    const SettingCase& c = GetParam();
    const DeclaredParam* declared = DeclaredByLabel(c.label);
    ASSERT_NE(declared, nullptr) << "not declared";
    const OwnedImage input = MakeLayer(45, 39, true);
    OwnedImage got(45, 39, true), want(45, 39, true), defaults(45, 39, true);

    RenderRequest request;
    request.input = input.World();
    request.output = got.World();
    // The slot comes from the id the module declared, not from a constant. The checked access
    // throws for an id outside the record, including a negative one, which becomes huge in the
    // cast, so a bad id fails the test instead of writing elsewhere.
    request.params.raw.at(static_cast<std::size_t>(declared->Id())) = c.value;
    const RenderResult r = TheModule().Render(request);
    ASSERT_TRUE(r.Succeeded()) << r.Summary();

    SettingValues values = ToSettingValues(DefaultParamValues());
    // The defaults frame must be rendered before the field is changed below, since both renders
    // use the same record.
    ASSERT_EQ(RenderInMemory(input.World(), defaults.World(), values), 0);
    // Writes through a pointer to member, so just the field named in the case moves away from its
    // default. For "Weight" this sets values.weight to the same Fixed(-2) that the module got in
    // its slot.
    values.*c.field = c.value;
    ASSERT_EQ(RenderInMemory(input.World(), want.World(), values), 0);
    // If the value did not show in the frame, a module that ignored the slot would still match,
    // and the last comparison would prove nothing.
    ASSERT_NE(FrameDifference(want, defaults), "") << "the value must change the frame";
    EXPECT_EQ(FrameDifference(got, want), "");
}

// A value here must differ visibly from the default or the test stops at its own guard. The
// checkbox and the popup are plain raw numbers like the sliders. The colour is not in this list;
// OtherSettings covers it.
INSTANTIATE_TEST_SUITE_P(
    EverySetting, SettingByItsLabel,
    ::testing::Values(SettingCase{"Length", &SettingValues::length, Fixed(40)},
                      SettingCase{"Thickness", &SettingValues::thickness, Fixed(2)},
                      SettingCase{"Weight", &SettingValues::weight, Fixed(-2)},
                      SettingCase{"Constant Mass", &SettingValues::constantMass, 1},
                      SettingCase{"Density", &SettingValues::density, Fixed(90)},
                      SettingCase{"Map Strength", &SettingValues::mapStrength, Fixed(-150)},
                      SettingCase{"Map Property", &SettingValues::mapProperty, 2},
                      SettingCase{"Map Softness", &SettingValues::mapSoftness, Fixed(4)},
                      SettingCase{"Add Noise", &SettingValues::addNoise, 52429},
                      SettingCase{"Color Inheritance", &SettingValues::colorInheritance, 58982},
                      SettingCase{"Opacity", &SettingValues::opacity, 65536},
                      SettingCase{"Light Height", &SettingValues::lightHeight, Fixed(-30)},
                      SettingCase{"Light Direction", &SettingValues::lightDirection, Fixed(120)},
                      SettingCase{"Ambient", &SettingValues::ambient, Fixed(80)},
                      SettingCase{"Diffuse", &SettingValues::diffuse, Fixed(25)},
                      SettingCase{"Specular", &SettingValues::specular, Fixed(150)},
                      SettingCase{"Roughness", &SettingValues::roughness, 13107}),
    SettingCaseName());

// A map layer with pixels but no area has nothing to steer by: the frame is the one without a layer.
TEST(Render, AMapLayerOfNoAreaIsNoLayer) {
    const OwnedImage input = MakeLayer(23, 19, false);
    const OwnedImage map = MakeLayer(4, 4, false);
    // Zeroes one dimension at a time while the pixel pointer stays valid, so testing the pointer
    // alone would not recognise the empty layer.
    for (const auto& [width, height] : {std::pair{0, 4}, std::pair{4, 0}}) {
        OwnedImage without(23, 19, false), withEmpty(23, 19, false);
        RenderRequest request;
        request.input = input.World();
        request.output = without.World();
        // The render without a layer has to come first, because the same request is given the map
        // layer just below.
        ASSERT_TRUE(TheModule().Render(request).Succeeded());
        request.output = withEmpty.World();
        request.mapLayer = map.World();
        request.mapLayer.width = width;
        request.mapLayer.height = height;
        const RenderResult r = TheModule().Render(request);
        ASSERT_TRUE(r.Succeeded()) << r.Summary();
        // Compares whole buffers. This form of std::equal takes its length from the first range,
        // so it relies on both images having the same size and depth.
        EXPECT_TRUE(std::equal(without.Bytes().begin(), without.Bytes().end(), withEmpty.Bytes().begin()))
            << width << " x " << height;
    }
}

// An input layer without pixel memory has nothing opaque: no hair grows, every lease is taken
// and given back as in any frame, and the output is written whole: with no Map Layer it is
// transparent black (the host's copy is not handed a source without pixels), with one it is that
// layer's colours under zero alpha.
struct InputWithoutPixelsCase {
    const char* name;
    bool sixteenBit;
    bool mapLayer;
};
void PrintTo(const InputWithoutPixelsCase& c, std::ostream* os) { *os << c.name; }

class InputWithoutPixels : public ::testing::TestWithParam<InputWithoutPixelsCase> {};

// Checks the output against expected bytes first and against the renderer afterwards. Agreement
// with the renderer alone would not show that the pixels are the right ones.
TEST_P(InputWithoutPixels, RendersNoHairAndWritesTheOutputWhole) {
    const InputWithoutPixelsCase& c = GetParam();
    constexpr int32_t kWidth = 29, kHeight = 23;
    // Not zero, so that without a map layer a pixel byte the module left unwritten cannot pass for
    // the expected 0.
    constexpr unsigned char kFill = 0x5A;
    // Value initialisation leaves the pixel pointer null and the row size 0. Only the dimensions
    // and the depth flag are filled in, so the frame still has a known size and format.
    ImageWorld input{};
    input.width = kWidth;
    input.height = kHeight;
    input.worldFlags = c.sixteenBit ? kWorldFlag16Bit : 0;
    const OwnedImage map = MakeLayer(kWidth, kHeight, c.sixteenBit, 0, 41);
    OwnedImage got(kWidth, kHeight, c.sixteenBit, 8, kFill);
    OwnedImage want = got;

    RenderRequest request;
    request.input = input;
    request.output = got.World();
    if (c.mapLayer) request.mapLayer = map.World();
    const RenderResult r = TheModule().Render(request);
    ASSERT_TRUE(r.Succeeded()) << r.Summary() << "\n" << r.CallLog();

    std::vector<CallKind> kinds = {CallKind::AcquireSuite, CallKind::RenderThreads, CallKind::CheckoutParam};
    // The copy belongs between checkout and checkin, while the map layer is still on loan, so it
    // must be appended before the remaining kinds.
    if (c.mapLayer) kinds.push_back(CallKind::Copy);
    for (CallKind k : {CallKind::CheckinParam, CallKind::AcquireSuite, CallKind::CreateWorld, CallKind::DisposeWorld,
                       CallKind::ReleaseSuite, CallKind::ReleaseSuite})
        kinds.push_back(k);
    EXPECT_EQ(KindsWithoutProgress(r), kinds) << r.CallLog();
    // The map extraction's report, then one a grid row, as in any frame.
    EXPECT_GT(r.Count(CallKind::Progress), 1);

    const int32_t pixelBytes = got.PixelBytes();
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t i = 0; i < kWidth * pixelBytes; ++i) {
            // Alpha is the first quarter of a pixel: byte 0 of 4 at 8 bits, and bytes 0 and 1 of 8
            // at 16 bits.
            const bool alphaByte = i % pixelBytes < pixelBytes / 4;
            // The same byte index serves both images because they share width and depth. Their
            // strides differ by the 8 bytes of output padding, which Row takes care of.
            const unsigned char expected = c.mapLayer && !alphaByte ? map.Row<unsigned char>(y)[i] : 0;
            ASSERT_EQ(got.Row<unsigned char>(y)[i], expected) << "pixel (" << i / pixelBytes << ", " << y << ")";
        }
    }
    EXPECT_TRUE(PaddingKept(got, kFill)) << "the module wrote past a row's pixels";
    ASSERT_EQ(RenderInMemory(input, want.World(), request.params, {1, 1}, {1, 1}, {1, 1},
                             c.mapLayer ? &map.World() : nullptr),
              0);
    EXPECT_EQ(FrameDifference(got, want), "");
}

INSTANTIATE_TEST_SUITE_P(Layers, InputWithoutPixels,
                         ::testing::Values(InputWithoutPixelsCase{"NoMapLayer8", false, false},
                                           InputWithoutPixelsCase{"NoMapLayer16", true, false},
                                           InputWithoutPixelsCase{"MapLayer8", false, true},
                                           InputWithoutPixelsCase{"MapLayer16", true, true}),
                         test::NameOf());

TEST(Render, BorrowsInTheOrderOfTheStagesAndGivesEverythingBack) {
    const OwnedImage input = MakeLayer(41, 37, false);
    OwnedImage output(41, 37, false);
    RenderRequest request;
    request.input = input.World();
    request.output = output.World();
    // Time, step and scale are three different numbers, so a checkout that swapped two of them
    // would fail the checks below.
    request.currentTime = 48;
    request.timeStep = 2;
    request.timeScale = 24;
    const RenderResult r = TheModule().Render(request);
    ASSERT_TRUE(r.Succeeded()) << r.Summary();

    // No map layer is set, yet the parameter is still checked out and must be checked in. The copy
    // then takes the input. The suite acquired last is released first.
    const std::vector<CallKind> want = {CallKind::AcquireSuite,  CallKind::RenderThreads, CallKind::CheckoutParam,
                                        CallKind::Copy,          CallKind::CheckinParam,  CallKind::AcquireSuite,
                                        CallKind::CreateWorld,   CallKind::DisposeWorld,  CallKind::ReleaseSuite,
                                        CallKind::ReleaseSuite};
    ASSERT_EQ(KindsWithoutProgress(r), want) << r.CallLog();
    // The fixed indices count the raw call list, progress reports included. They hold up to the
    // world's creation because no report comes before it.
    const CallRecord& threadsSuite = r.calls[0];
    EXPECT_EQ(threadsSuite.text, "Tressa Render Threads Suite");
    EXPECT_EQ(threadsSuite.version, 2);
    const CallRecord& checkout = r.calls[2];
    EXPECT_EQ(checkout.index, param::kMapLayer);
    EXPECT_EQ(checkout.time, 48);
    EXPECT_EQ(checkout.timeStep, 2);
    EXPECT_EQ(checkout.timeScale, 24u);
    EXPECT_EQ(r.checkoutTimes, std::vector<int32_t>{48});
    const CallRecord& acquire = r.calls[5];
    EXPECT_EQ(acquire.text, "PF World Suite");
    EXPECT_EQ(acquire.version, 2);
    const CallRecord& create = r.calls[6];
    // The temporary world has the size of the output, and its clear argument is 0.
    EXPECT_EQ(create.width, 41);
    EXPECT_EQ(create.height, 37);
    EXPECT_EQ(create.clear, 0);
    EXPECT_EQ(create.pixelFormat, 0x62677261);
    // Counted from the end, because the number of progress reports in between depends on the
    // frame.
    const CallRecord& release = r.calls[r.calls.size() - 2];
    EXPECT_EQ(release.text, "PF World Suite");
    EXPECT_EQ(release.version, 2);
    EXPECT_EQ(r.calls.back().text, "Tressa Render Threads Suite");
    EXPECT_EQ(r.calls.back().version, 2);

    // The first report follows the map extraction; the row reports stay below their total.
    const CallRecord& first = r.calls[7];
    ASSERT_EQ(first.kind, CallKind::Progress);
    EXPECT_EQ(first.current, 8192);
    EXPECT_EQ(first.total, 65536);
    for (const CallRecord& c : r.calls) {
        // Skips the first report by its address, since it counts on another scale than the row
        // reports.
        if (c.kind != CallKind::Progress || &c == &first) continue;
        EXPECT_EQ(c.total, 3 * 37);
        // With 37 rows the total is 111 and the reports must lie from 74 to 110, so they cover the
        // last third and never reach the total.
        EXPECT_GE(c.current, 2 * 37);
        EXPECT_LT(c.current, c.total);
    }
    // The hairs are computed with the host's math.
    EXPECT_GT(r.math.sqrt, 0);
    // Sine and cosine are added together, so the check holds even if the renderer uses only one of
    // them.
    EXPECT_GT(r.math.sin + r.math.cos, 0);
}

// The map layer is checked out at the frame's time; what the host hands out for that time is
// what steers the hairs.
TEST(Render, TheMapLayerIsTheOneOfTheFramesTime) {
    const OwnedImage input = MakeLayer(45, 39, true);
    const OwnedImage early = MakeLayer(45, 39, true, 0, 11);
    const OwnedImage late = MakeLayer(30, 20, true, 0, 200);
    // One time for each branch of layerAt: 0 gives no layer, 5 the early one and 9 the late one,
    // which is 30 by 20 instead of 45 by 39.
    for (int32_t time : {0, 5, 9}) {
        SCOPED_TRACE("time " + std::to_string(time));
        std::vector<int32_t> asked;
        RenderRequest request;
        request.input = input.World();
        OwnedImage got(45, 39, true);
        OwnedImage want = got;
        request.output = got.World();
        request.currentTime = time;
        // Frames before 3 have no layer chosen; then one layer, then another of another size.
        const auto layerAt = [&](int32_t t) { return t < 3 ? ImageWorld{} : t < 8 ? early.World() : late.World(); };
        // Stands in for the host's lookup by time and notes what it was asked. Step and scale are
        // ignored. The list must end up holding the frame's time exactly once.
        request.mapLayerAt = [&](int32_t t, int32_t, uint32_t) {
            asked.push_back(t);
            return layerAt(t);
        };
        const RenderResult r = TheModule().Render(request);
        ASSERT_TRUE(r.Succeeded()) << r.Summary();
        EXPECT_EQ(asked, std::vector<int32_t>{time});
        EXPECT_EQ(r.checkoutTimes, std::vector<int32_t>{time});
        const ImageWorld chosen = layerAt(time);
        // A world without pixels becomes a null map for the renderer, so time 0 is compared with a
        // frame that has no layer at all.
        ASSERT_EQ(RenderInMemory(input.World(), want.World(), request.params, {1, 1}, {1, 1}, {1, 1},
                                 chosen.pixels != nullptr ? &chosen : nullptr),
                  0);
        EXPECT_EQ(FrameDifference(got, want), "");
    }
}

}  // namespace
}  // namespace tressa::hostaudit::testing
