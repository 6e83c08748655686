// The bundle in the SDK's own host library: described, instantiated in both contexts, every
// parameter set, rendered at 8 bits, 16 bits and float at render scale 1 and 1/2 and compared
// byte for byte with what `tressa render` writes for the same settings; cancelled; its errors;
// and the audit: every action in an order the programming guide allows, and no property call the
// host refused (one of a name it does not have, or of another type), in each test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compositing_settings.h"
#include "host_ratios.h"
#include "image_reader.h"
#include "image_writer.h"
#include "panel_params.h"
#include "parameter_table.h"
#include "sample_image.h"
#include "test_host.h"
#include "tool_runner.h"

namespace tressa::ofxtest {
namespace {

constexpr int32_t kBaseW = 96, kBaseH = 54;  // the host's half-scale frame; full scale is twice

OFX::Host::ImageEffect::ImageEffectPlugin* Plugin() {
    return Plugins().cache.getPluginById("org.tressa.TressaHair");
}

std::unique_ptr<TestInstance> Make(const char* context) {
    auto* instance = static_cast<TestInstance*>(Plugin()->createInstance(context, nullptr));
    return std::unique_ptr<TestInstance>(instance);
}

// A picture whose 2 x 2 blocks are single pixels, so that every depth's box reduction by 2
// gives back `base` exactly: the host's proxy frame and the tool's --downsample 1/2 then agree.
std::vector<Pixel8> Doubled(const std::vector<Pixel8>& base, int32_t w, int32_t h) {
    std::vector<Pixel8> out(static_cast<std::size_t>(w) * h * 4);
    for (int32_t y = 0; y < 2 * h; ++y)
        for (int32_t x = 0; x < 2 * w; ++x) out[static_cast<std::size_t>(y) * 2 * w + x] = base[(y / 2) * w + x / 2];
    return out;
}

// The Source with `image` and the Output, connected.
void Connect(TestInstance& instance, HostImage image) {
    TestClip& source = instance.Clip(kOfxImageEffectSimpleSourceClipName);
    source.connected = true;
    source.image = std::move(image);
    instance.Clip(kOfxImageEffectOutputClipName).connected = true;
}

enum class Depth { k8, k16, kFloat };

// Float samples from the bytes, with a few outside 0 to 1 and a NaN for the float rule.
imageio::FloatPixel FloatOf(const Pixel8& p) {
    const float a = p.alpha / 255.0f;
    float r = p.red / 255.0f;
    if (p.green % 37 == 5) r = 1.5f;
    if (p.green % 41 == 7) r = std::numeric_limits<float>::quiet_NaN();
    return {a, r * a, p.green / 255.0f * a, p.blue / 255.0f * a};  // associated, as OpenEXR holds them
}

// Writes the picture as the file the tool reads, and gives the host's image (rows bottom-up).
HostImage WriteLayer(const std::vector<Pixel8>& argb, int32_t w, int32_t h, Depth depth, const std::string& path) {
    HostImage image;
    image.width = w;
    image.height = h;
    imageio::OutputPixels out;
    out.width = w;
    out.height = h;
    std::vector<imageio::FilePixel16> sixteen;
    std::vector<imageio::FloatPixel> floats;
    image.depth = depth == Depth::k8 ? kOfxBitDepthByte : depth == Depth::k16 ? kOfxBitDepthShort : kOfxBitDepthFloat;
    image.premult = depth == Depth::kFloat ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied;
    image.bytes.resize(static_cast<std::size_t>(image.RowBytes()) * h);
    for (int32_t y = 0; y < h; ++y) {
        unsigned char* row = image.bytes.data() + static_cast<std::size_t>(h - 1 - y) * image.RowBytes();
        for (int32_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const Pixel8& p = argb[i];
            if (depth == Depth::k8) {
                const uint8_t rgba[4] = {p.red, p.green, p.blue, p.alpha};
                std::memcpy(row + x * 4, rgba, 4);
            } else if (depth == Depth::k16) {
                // Not a plain widening: the low bytes carry something of their own.
                const auto wide = [](uint8_t v) { return static_cast<uint16_t>(v * 257 ^ v % 13); };
                const imageio::FilePixel16 q{wide(p.alpha), wide(p.red), wide(p.green), wide(p.blue)};
                sixteen.push_back(q);
                const uint16_t rgba[4] = {q.red, q.green, q.blue, q.alpha};
                std::memcpy(row + x * 8, rgba, 8);
            } else {
                const imageio::FloatPixel f = FloatOf(p);
                floats.push_back(f);
                const float rgba[4] = {f.red, f.green, f.blue, f.alpha};
                std::memcpy(row + x * 16, rgba, 16);
            }
        }
    }
    out.bitDepth = depth == Depth::k8 ? 8 : depth == Depth::k16 ? 16 : 32;
    out.argb = depth == Depth::k8 ? static_cast<const void*>(argb.data())
               : depth == Depth::k16 ? static_cast<const void*>(sixteen.data())
                                     : static_cast<const void*>(floats.data());
    out.halfFloat = false;
    imageio::WriteImage(path, *imageio::FormatOfName(path), out, {});
    return image;
}

// Half the picture of a doubled one: what a host hands at render scale 1/2.
HostImage Halved(const HostImage& full) {
    HostImage half = full;
    half.width = full.width / 2;
    half.height = full.height / 2;
    const int32_t px = full.PixelBytes();
    half.bytes.resize(static_cast<std::size_t>(half.RowBytes()) * half.height);
    for (int32_t y = 0; y < half.height; ++y)
        for (int32_t x = 0; x < half.width; ++x)
            std::memcpy(half.bytes.data() + static_cast<std::size_t>(y) * half.RowBytes() + x * px,
                        full.bytes.data() + static_cast<std::size_t>(2 * y) * full.RowBytes() + 2 * x * px, px);
    return half;
}

// The tool's output as the host's image bytes (rows bottom-up, RGBA).
std::vector<unsigned char> ToolPixels(const std::string& path, Depth depth) {
    const imageio::FileImage file = imageio::ReadImage(path);
    const int32_t px = depth == Depth::k8 ? 4 : depth == Depth::k16 ? 8 : 16;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(file.width) * file.height * px);
    for (int32_t y = 0; y < file.height; ++y) {
        unsigned char* row = bytes.data() + static_cast<std::size_t>(file.height - 1 - y) * file.width * px;
        for (int32_t x = 0; x < file.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * file.width + x;
            if (depth == Depth::k8) {
                const Pixel8& p = file.pixels8[i];
                const uint8_t rgba[4] = {p.red, p.green, p.blue, p.alpha};
                std::memcpy(row + x * px, rgba, 4);
            } else if (depth == Depth::k16) {
                const imageio::FilePixel16& p = file.pixels16[i];
                const uint16_t rgba[4] = {p.red, p.green, p.blue, p.alpha};
                std::memcpy(row + x * px, rgba, 8);
            } else {
                const imageio::FloatPixel& p = file.pixelsFloat[i];
                const float rgba[4] = {p.red, p.green, p.blue, p.alpha};
                std::memcpy(row + x * px, rgba, 16);
            }
        }
    }
    return bytes;
}

// One parameter set both ways: the tool's --set text and the panel's value.
struct Setting {
    std::string label, toolText, name;
    double value;
    double g = 0, b = 0;  // the colour's other channels
};

struct RenderCase {
    std::string name;
    Depth depth;
    bool half;
    bool withMap;
    std::vector<Setting> settings;
    bool over = false;
    int32_t growFrom = 0;
    std::string matte;  // the tool's --matte for growFrom; "map:CHANNEL" for the map file's
};

std::ostream& operator<<(std::ostream& os, const RenderCase& c) { return os << c.name; }

// Every parameter away from its default.
const std::vector<Setting> kEvery = {
    {"Length", "40", "length", 40},
    {"Thickness", "0.9", "thickness", 0.9},
    {"Weight", "-0.5", "weight", -0.5},
    {"Constant Mass", "on", "constantMass", 1},
    {"Density", "150", "density", 150},
    {"Map Strength", "-30", "mapStrength", -30},
    {"Map Property", "Hue", "mapProperty", 6},
    {"Map Softness", "12.5", "mapSoftness", 12.5},
    {"Add Noise", "5%", "addNoise", 5},
    {"Color", "200,120,40", "color", 200 / 255.0, 120 / 255.0, 40 / 255.0},
    {"Color Inheritance", "60%", "colorInheritance", 60},
    {"Opacity", "80%", "opacity", 80},
    {"Light Height", "40", "lightHeight", 40},
    {"Light Direction", "120", "lightDirection", 120},
    {"Ambient", "20", "ambient", 20},
    {"Diffuse", "70", "diffuse", 70},
    {"Specular", "45", "specular", 45},
    {"Roughness", "0.1", "roughness", 0.1},
};

class OfxRender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(OfxRender, EqualsTheTool) {
    const RenderCase& c = GetParam();
    clitest::TempDir dir;
    const char* ext = c.depth == Depth::kFloat ? ".exr" : c.depth == Depth::k16 ? ".png" : ".png";
    const std::vector<Pixel8> base = sample::Sample8(kBaseW, kBaseH);
    const HostImage full = WriteLayer(Doubled(base, kBaseW, kBaseH), 2 * kBaseW, 2 * kBaseH, c.depth,
                                      dir / (std::string("input") + ext));
    // The map: another drawing of the sample, of another size, stretched by both.
    const std::vector<Pixel8> mapBase = sample::Sample8(kBaseW / 2 + 7, kBaseH / 2 + 3);
    const int32_t mw = kBaseW / 2 + 7, mh = kBaseH / 2 + 3;
    std::vector<Pixel8> mapFlipped(mapBase.rbegin(), mapBase.rend());
    const HostImage mapFull =
        WriteLayer(Doubled(mapFlipped, mw, mh), 2 * mw, 2 * mh, c.depth, dir / (std::string("map") + ext));

    std::vector<std::string> args = {"render", dir / (std::string("input") + ext), "-o",
                                     dir / (std::string("tool") + ext), "-q"};
    if (c.depth == Depth::kFloat) args.push_back("--float");
    if (c.depth == Depth::k16) args.insert(args.end(), {"--depth", "16"});
    if (c.half) args.insert(args.end(), {"--downsample", "1/2"});
    if (c.withMap) args.insert(args.end(), {"--map-layer", dir / (std::string("map") + ext)});
    if (c.over) args.push_back("--over");
    if (!c.matte.empty()) {
        const bool ofMap = c.matte.rfind("map", 0) == 0;  // "map:red": the map file's channel
        args.insert(args.end(), {"--matte", ofMap ? dir / (std::string("map") + ext) + c.matte.substr(3) : c.matte});
    }
    for (const Setting& s : c.settings) args.insert(args.end(), {"--set", s.label + "=" + s.toolText});
    const clitest::ToolRun tool = clitest::RunTool(args);
    ASSERT_EQ(tool.exitCode, 0) << tool.err;

    auto instance = Make(c.withMap ? kOfxImageEffectContextGeneral : kOfxImageEffectContextFilter);
    ASSERT_NE(instance, nullptr);
    Connect(*instance, c.half ? Halved(full) : full);
    if (c.withMap) {
        TestClip& map = instance->Clip("Map");
        map.connected = true;
        map.image = c.half ? Halved(mapFull) : mapFull;
    }
    ASSERT_EQ(instance->createInstanceAction(), kOfxStatOK);
    for (const Setting& s : c.settings) {
        if (s.name == "color") {
            instance->SetRgb(s.name, s.value, s.g, s.b);
        } else if (s.name == "constantMass" || s.name == "mapProperty") {
            instance->SetInt(s.name, static_cast<int>(s.value));
        } else {
            instance->SetDouble(s.name, s.value);
        }
    }
    instance->SetInt(ofx::kOverName, c.over ? 1 : 0);
    instance->SetInt(ofx::kGrowFromName, c.growFrom);
    ASSERT_EQ(instance->RenderFrame(c.half ? 0.5 : 1.0), kOfxStatOK);
    const TestClip& output = instance->Clip(kOfxImageEffectOutputClipName);
    EXPECT_EQ(output.image.width, c.half ? kBaseW : 2 * kBaseW);
    EXPECT_EQ(output.image.premult, c.depth == Depth::kFloat ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied);
    const std::vector<unsigned char> expected = ToolPixels(dir / (std::string("tool") + ext), c.depth);
    ASSERT_EQ(output.image.bytes.size(), expected.size());
    EXPECT_TRUE(output.image.bytes == expected) << "the plug-in's pixels differ from the tool's";
    EXPECT_GT(instance->progressUpdates, 0);
    EXPECT_EQ(instance->progressStarts, instance->progressEnds);
    EXPECT_EQ(OrderViolations(instance->actions), std::vector<std::string>{});
    EXPECT_EQ(RefusedPropertyCalls(), std::vector<std::string>{}) << "properties the host does not have, or of another type";
}

const std::vector<Setting> kNone;

INSTANTIATE_TEST_SUITE_P(
    Frames, OfxRender,
    ::testing::Values(RenderCase{"Defaults8", Depth::k8, false, false, kNone, false, 0, ""},
                      RenderCase{"Defaults16", Depth::k16, false, false, kNone, false, 0, ""},
                      RenderCase{"DefaultsFloat", Depth::kFloat, false, false, kNone, false, 0, ""},
                      RenderCase{"Half8", Depth::k8, true, false, kNone, false, 0, ""},
                      RenderCase{"Half16", Depth::k16, true, false, kNone, false, 0, ""},
                      RenderCase{"HalfFloat", Depth::kFloat, true, false, kNone, false, 0, ""},
                      RenderCase{"EveryParameterMap8", Depth::k8, false, true, kEvery, false, 0, ""},
                      RenderCase{"EveryParameterMap16Half", Depth::k16, true, true, kEvery, false, 0, ""},
                      RenderCase{"EveryParameterMapFloat", Depth::kFloat, false, true, kEvery, false, 0, ""},
                      RenderCase{"OverInvertedLuminance8", Depth::k8, false, false, kNone, true, 2,
                                 ":inverse-luminance"},
                      RenderCase{"GrowFromMapRed16", Depth::k16, false, true, kNone, false, 6, "map:red"}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

TEST(OfxHost, DescribesThePlugInFromTheTable) {
    OFX::Host::ImageEffect::ImageEffectPlugin* plugin = Plugin();
    ASSERT_NE(plugin, nullptr) << "org.tressa.TressaHair not found on OFX_PLUGIN_PATH";
    const OFX::Host::Property::Set& props = plugin->getDescriptor().getProps();
    EXPECT_EQ(props.getStringProperty(kOfxPropLabel), "Tressa Hair");
    EXPECT_EQ(props.getStringProperty(kOfxImageEffectPluginPropGrouping), "Stylize");
    EXPECT_EQ(plugin->getVersionMajor(), TRESSA_VERSION_MAJOR);
    EXPECT_EQ(plugin->getVersionMinor(), TRESSA_VERSION_MINOR);
    EXPECT_EQ(props.getIntProperty(kOfxImageEffectPropSupportsTiles), 0);
    EXPECT_EQ(props.getIntProperty(kOfxImageEffectPluginPropHostFrameThreading), 0);

    auto general = Make(kOfxImageEffectContextGeneral);
    ASSERT_NE(general, nullptr);
    ASSERT_NE(Make(kOfxImageEffectContextFilter), nullptr);
    EXPECT_TRUE(general->getClip("Map")->isOptional());
    // The parameters in the table's order, then the two front-end settings.
    std::vector<std::string> expected;
    for (const ParamRow& row : kParameterTable) {
        if (row.kind != ParamKind::Layer && row.kind != ParamKind::GroupEnd) expected.push_back(ofx::ParamName(row));
    }
    expected.push_back(ofx::kOverName);
    expected.push_back(ofx::kGrowFromName);
    std::vector<std::string> names;
    for (OFX::Host::Param::Instance* p : general->getParamList()) names.push_back(p->getName());
    EXPECT_EQ(names, expected);

    const auto param = [&](const char* name) -> const OFX::Host::Property::Set& {
        return general->getParam(name)->getProperties();
    };
    EXPECT_EQ(param("density").getIntProperty(kOfxParamPropAnimates), 0);
    EXPECT_EQ(param("length").getIntProperty(kOfxParamPropAnimates), 1);
    EXPECT_EQ(param("length").getDoubleProperty(kOfxParamPropMax), 500);
    EXPECT_EQ(param("length").getDoubleProperty(kOfxParamPropDisplayMax), 100);
    EXPECT_EQ(param("length").getStringProperty(kOfxParamPropParent), "");
    EXPECT_EQ(param("mapStrength").getStringProperty(kOfxParamPropParent), "hairfallMap");
    EXPECT_EQ(param("lightDirection").getStringProperty(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
    EXPECT_EQ(param("lightDirection").getDoubleProperty(kOfxParamPropDefault), -45);
    EXPECT_EQ(param("opacity").getDoubleProperty(kOfxParamPropDefault), 50);  // percent, as the panels show it
    EXPECT_EQ(param("opacity").getDoubleProperty(kOfxParamPropMax), 100);
    EXPECT_EQ(param("mapProperty").getStringProperty(kOfxParamPropChoiceOption, 6), "Hue");
    EXPECT_EQ(param("mapProperty").getIntProperty(kOfxParamPropDefault), 4);
    EXPECT_EQ(param("color").getDoubleProperty(kOfxParamPropDefault, 0), 81 / 255.0);
    EXPECT_EQ(param(ofx::kGrowFromName).getStringProperty(kOfxPropLabel), kGrowFromLabel);
    EXPECT_EQ(param(ofx::kOverName).getStringProperty(kOfxPropLabel), kOverLabel);
    EXPECT_FALSE(param("length").getStringProperty(kOfxParamPropHint).empty());
    EXPECT_EQ(RefusedPropertyCalls(), std::vector<std::string>{});
}

// The panel shows the numbers a person would type, and each reads back as the table's raw value.
TEST(OfxHost, ShowsTheShortestNumbersThatReadBack) {
    auto general = Make(kOfxImageEffectContextGeneral);
    ASSERT_NE(general, nullptr);
    const auto shown = [&](const char* name, const char* property) {
        return general->getParam(name)->getProperties().getDoubleProperty(property);
    };
    EXPECT_EQ(shown("thickness", kOfxParamPropDefault), 0.7);
    EXPECT_EQ(shown("addNoise", kOfxParamPropDefault), 1.999);
    EXPECT_EQ(shown("roughness", kOfxParamPropDefault), 0.075);
    EXPECT_EQ(shown("roughness", kOfxParamPropMin), 0.00099);
    for (const ParamRow& row : kParameterTable) {
        if (row.kind != ParamKind::FixedSlider) continue;
        for (const int32_t raw : {row.defaultRaw, row.validMin, row.validMax, row.sliderMin, row.sliderMax}) {
            EXPECT_EQ(ofx::SliderRaw(row, ofx::SliderShown(row, raw)), raw) << row.label << " raw " << raw;
        }
    }
}

// A render that is told to stop at its third abort check stops there, long before a whole one.
TEST(OfxHost, CancelsThroughTheAbortCheck) {
    const auto run = [](int64_t abortAfter, int64_t* checks) {
        auto instance = Make(kOfxImageEffectContextFilter);
        clitest::TempDir dir;
        Connect(*instance, WriteLayer(sample::Sample8(2 * kBaseW, 2 * kBaseH), 2 * kBaseW, 2 * kBaseH, Depth::k8,
                                      dir / "in.png"));
        instance->createInstanceAction();
        instance->abortAfter = abortAfter;
        const OfxStatus status = instance->RenderFrame(1.0);
        *checks = instance->abortChecks;
        EXPECT_EQ(OrderViolations(instance->actions), std::vector<std::string>{});
        EXPECT_EQ(instance->messages, std::vector<std::string>{}) << "a cancelled render is no error to show";
        return status;
    };
    int64_t whole = 0, cancelled = 0;
    ASSERT_EQ(run(-1, &whole), kOfxStatOK);
    EXPECT_EQ(run(2, &cancelled), kOfxStatFailed);
    EXPECT_EQ(cancelled, 3);
    EXPECT_GT(whole, cancelled);
    EXPECT_EQ(RefusedPropertyCalls(), std::vector<std::string>{});
}

TEST(OfxHost, ShowsWhyARenderFailed) {
    auto instance = Make(kOfxImageEffectContextGeneral);
    clitest::TempDir dir;
    Connect(*instance, WriteLayer(sample::Sample8(kBaseW, kBaseH), kBaseW, kBaseH, Depth::k8, dir / "in.png"));
    instance->createInstanceAction();
    instance->SetInt(ofx::kGrowFromName, 6);  // Map Red, with nothing on the Map input
    EXPECT_EQ(instance->RenderFrame(1.0), kOfxStatFailed);
    EXPECT_EQ(instance->messages,
              std::vector<std::string>{std::string(kOfxMessageError) + ": Tressa Hair: Grow From Map Red needs an image on the Map input"});
}

TEST(OfxHostAudit, FindsActionsOutOfOrder) {
    EXPECT_EQ(OrderViolations({kOfxActionCreateInstance, kOfxImageEffectActionGetClipPreferences,
                               kOfxImageEffectActionBeginSequenceRender, kOfxImageEffectActionRender,
                               kOfxImageEffectActionEndSequenceRender}),
              std::vector<std::string>{});
    EXPECT_EQ(OrderViolations({kOfxImageEffectActionRender}),
              (std::vector<std::string>{std::string(kOfxImageEffectActionRender) + " before create instance",
                                        "render outside a sequence render"}));
    EXPECT_EQ(OrderViolations({kOfxActionCreateInstance, kOfxImageEffectActionBeginSequenceRender,
                               kOfxImageEffectActionEndSequenceRender}),
              std::vector<std::string>{"begin sequence render before the clip preferences"});
}

struct RatioCase {
    std::string name;
    double value;
    int32_t num;
    uint32_t den;
};

class HostRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(HostRatio, IsTheNearestFraction) {
    const ScaleRational r = ofx::NearestRational(GetParam().value, ofx::kMaxAspectDen);
    EXPECT_EQ(r.num, GetParam().num);
    EXPECT_EQ(r.den, GetParam().den);
}

INSTANTIATE_TEST_SUITE_P(Values, HostRatio,
                         ::testing::Values(RatioCase{"One", 1.0, 1, 1}, RatioCase{"Half", 0.5, 1, 2},
                                           RatioCase{"Eighth", 0.125, 1, 8},
                                           RatioCase{"TenElevenths", 10.0 / 11.0, 10, 11},
                                           RatioCase{"Anamorphic", 2.0, 2, 1},
                                           RatioCase{"NaNIsOne", std::nan(""), 1, 1},
                                           RatioCase{"ZeroIsOne", 0.0, 1, 1}),
                         [](const ::testing::TestParamInfo<RatioCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tressa::ofxtest
