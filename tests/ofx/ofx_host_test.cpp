// The bundle in the SDK's own host library: described, instantiated in both contexts, every
// parameter set, rendered at 8 bits, 16 bits and float at render scale 1 and 1/2 and compared
// byte for byte with what `tressa render` writes for the same settings; cancelled; its errors;
// and the audit: every action in an order the programming guide allows, and no property call the
// host refused (one of a name it does not have, or of another type), in each test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compositing_settings.h"
#include "host_ratios.h"
#include "image_reader.h"
#include "image_writer.h"
#include "panel_params.h"
#include "parameter_table.h"
#include "proof_frames.h"
#include "sample_image.h"
#include "test_host.h"
#include "tool_runner.h"

namespace tressa::ofxtest {

// Test names in gtest's output.
std::ostream& operator<<(std::ostream& os, const RenderCase& c) { return os << c.name; }

namespace {

// Writes the host's image as the file the tool reads (rows top-down, ARGB).
void WriteLayer(const HostImage& image, const std::string& path) {
    const int32_t w = image.width, h = image.height;
    std::vector<Pixel8> eight;
    std::vector<imageio::FilePixel16> sixteen;
    std::vector<imageio::FloatPixel> floats;
    for (int32_t y = 0; y < h; ++y) {
        // The host stores its bottom row first, so file row y is read from host row h - 1 - y.
        // With h = 4, file row 0 comes from host row 3.
        const unsigned char* row = image.bytes.data() + static_cast<std::size_t>(h - 1 - y) * image.RowBytes();
        for (int32_t x = 0; x < w; ++x) {
            if (image.depth == kOfxBitDepthByte) {
                const unsigned char* q = row + x * 4;
                // The host's pixel is RGBA and the file's is ARGB, so the fourth value goes first.
                eight.push_back({q[3], q[0], q[1], q[2]});
            } else if (image.depth == kOfxBitDepthShort) {
                uint16_t q[4];
                // Copied into a local array because the image is a plain byte buffer, which must
                // not be read through a pointer to a wider type.
                std::memcpy(q, row + x * 8, 8);
                sixteen.push_back({q[3], q[0], q[1], q[2]});
            } else {
                float q[4];
                std::memcpy(q, row + x * 16, 16);
                floats.push_back({q[3], q[0], q[1], q[2]});
            }
        }
    }
    imageio::OutputPixels out;
    out.width = w;
    out.height = h;
    out.bitDepth = image.depth == kOfxBitDepthByte ? 8 : image.depth == kOfxBitDepthShort ? 16 : 32;
    // Points into whichever vector was filled above. The vectors are locals of this function, so
    // the pointer is good only until it returns.
    out.argb = out.bitDepth == 8    ? static_cast<const void*>(eight.data())
               : out.bitDepth == 16 ? static_cast<const void*>(sixteen.data())
                                    : static_cast<const void*>(floats.data());
    // Float layers are written at full 32 bits, so the tool reads the very values the host holds.
    out.halfFloat = false;
    // The format follows from the file name, and the result is dereferenced unchecked, so the path
    // must end in an extension the writer knows.
    imageio::WriteImage(path, *imageio::FormatOfName(path), out, {});
}

// The tool's output as the host's image bytes (rows bottom-up, RGBA).
std::vector<unsigned char> ToolPixels(const std::string& path, Depth depth) {
    const imageio::FileImage file = imageio::ReadImage(path);
    // Bytes in one RGBA pixel: four channels of 1, 2 or 4 bytes.
    const int32_t px = depth == Depth::k8 ? 4 : depth == Depth::k16 ? 8 : 16;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(file.width) * file.height * px);
    for (int32_t y = 0; y < file.height; ++y) {
        // The reverse of the flip in WriteLayer: the file's top row lands in the last row of the
        // buffer. Rows are packed without padding, so the result can be compared with the host's
        // bytes directly.
        unsigned char* row = bytes.data() + static_cast<std::size_t>(file.height - 1 - y) * file.width * px;
        for (int32_t x = 0; x < file.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * file.width + x;
            // The depth must be the one the file was written with, because it selects which of the
            // file's pixel arrays is read.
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

class OfxRender : public ::testing::TestWithParam<RenderCase> {};

// Writes the case's layers to files for the tool and hands the same layers to the host, then
// compares the two results byte for byte. The tool runs first, and if it fails the plug-in is not
// tried.
TEST_P(OfxRender, EqualsTheTool) {
    const RenderCase& c = GetParam();
    clitest::TempDir dir;
    // Float frames travel as EXR, 8 and 16 bit frames as PNG.
    const char* ext = c.depth == Depth::kFloat ? ".exr" : c.depth == Depth::k16 ? ".png" : ".png";
    const CaseLayers layers = LayersOf(c);
    WriteLayer(layers.source, dir / (std::string("input") + ext));
    // Written in every case, because a matte can name the map file even when --map-layer is not
    // passed.
    WriteLayer(layers.map, dir / (std::string("map") + ext));

    std::vector<std::string> args = {"render", dir / (std::string("input") + ext), "-o",
                                     dir / (std::string("tool") + ext), "-q"};
    if (c.depth == Depth::kFloat) args.push_back("--float");
    if (c.depth == Depth::k16) args.insert(args.end(), {"--depth", "16"});
    if (c.half) args.insert(args.end(), {"--downsample", "1/2"});
    if (c.withMap) args.insert(args.end(), {"--map-layer", dir / (std::string("map") + ext)});
    if (c.over) args.push_back("--over");
    if (!c.matte.empty()) {
        // A matte beginning with "map" stands for a channel of the map file. "map:red" loses its
        // first three characters and ":red" is appended to the path, giving map.png:red. Other
        // mattes are passed on unchanged.
        const bool ofMap = c.matte.rfind("map", 0) == 0;  // "map:red": the map file's channel
        args.insert(args.end(), {"--matte", ofMap ? dir / (std::string("map") + ext) + c.matte.substr(3) : c.matte});
    }
    for (const Setting& s : c.settings) args.insert(args.end(), {"--set", s.label + "=" + s.toolText});
    const clitest::ToolRun tool = clitest::RunTool(args);
    ASSERT_EQ(tool.exitCode, 0) << tool.err;

    ASSERT_NE(Plugin(), nullptr) << "org.tressa.TressaHair not found on OFX_PLUGIN_PATH";
    const CaseRender render = RenderInHost(c, layers);
    ASSERT_EQ(render.status, kOfxStatOK);
    const HostImage& output = render.output;
    // The layers are twice the base size, so rendering at half scale gives exactly kBaseW.
    EXPECT_EQ(output.width, c.half ? kBaseW : 2 * kBaseW);
    // Float output is labelled premultiplied, while 8 and 16 bit output is labelled
    // unpremultiplied.
    EXPECT_EQ(output.premult, c.depth == Depth::kFloat ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied);
    const std::vector<unsigned char> expected = ToolPixels(dir / (std::string("tool") + ext), c.depth);
    ASSERT_EQ(output.bytes.size(), expected.size());
    EXPECT_TRUE(output.bytes == expected) << "the plug-in's pixels differ from the tool's";
    EXPECT_GT(render.progressUpdates, 0);
    // A progress display that was started has to be ended, or the host would be left showing it.
    EXPECT_EQ(render.progressStarts, render.progressEnds);
    EXPECT_EQ(render.orderViolations, std::vector<std::string>{});
    EXPECT_EQ(RefusedPropertyCalls(), std::vector<std::string>{}) << "properties the host does not have, or of another type";
}

INSTANTIATE_TEST_SUITE_P(Frames, OfxRender, ::testing::ValuesIn(FrameCases()),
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
    // Layer and group-end rows produce no parameter here, so they are left out of the expected
    // list.
    for (const ParamRow& row : kParameterTable) {
        if (row.kind != ParamKind::Layer && row.kind != ParamKind::GroupEnd) expected.push_back(ofx::ParamName(row));
    }
    // The order counts: the names are compared as a sequence, with the over switch before the
    // grow-from choice.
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
    // The maximum is the hard limit of the value, while the display maximum only sets the range of
    // the slider. Length can therefore be typed up to 500 although its slider stops at 100.
    EXPECT_EQ(param("length").getDoubleProperty(kOfxParamPropMax), 500);
    EXPECT_EQ(param("length").getDoubleProperty(kOfxParamPropDisplayMax), 100);
    // An empty parent means that the parameter sits at the top level and not in a group.
    EXPECT_EQ(param("length").getStringProperty(kOfxParamPropParent), "");
    EXPECT_EQ(param("mapStrength").getStringProperty(kOfxParamPropParent), "hairfallMap");
    EXPECT_EQ(param("lightDirection").getStringProperty(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
    EXPECT_EQ(param("lightDirection").getDoubleProperty(kOfxParamPropDefault), -45);
    EXPECT_EQ(param("opacity").getDoubleProperty(kOfxParamPropDefault), 50);  // percent, as the panels show it
    EXPECT_EQ(param("opacity").getDoubleProperty(kOfxParamPropMax), 100);
    // Choice options count from 0, so this is the seventh entry, and the default of 4 below is the
    // fifth.
    EXPECT_EQ(param("mapProperty").getStringProperty(kOfxParamPropChoiceOption, 6), "Hue");
    EXPECT_EQ(param("mapProperty").getIntProperty(kOfxParamPropDefault), 4);
    // OFX colours run from 0 to 1, so a channel byte of 81 has to appear as 81 / 255.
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
    // Compared as exact doubles: the shown value must be the very number 0.7, not merely something
    // close to it.
    EXPECT_EQ(shown("thickness", kOfxParamPropDefault), 0.7);
    EXPECT_EQ(shown("addNoise", kOfxParamPropDefault), 1.999);
    EXPECT_EQ(shown("roughness", kOfxParamPropDefault), 0.075);
    EXPECT_EQ(shown("roughness", kOfxParamPropMin), 0.00099);
    for (const ParamRow& row : kParameterTable) {
        if (row.kind != ParamKind::FixedSlider) continue;
        // Takes the default and both pairs of limits from raw to shown and back. The shortened
        // number must give the same raw value, or opening the panel could alter a setting.
        for (const int32_t raw : {row.defaultRaw, row.validMin, row.validMax, row.sliderMin, row.sliderMax}) {
            EXPECT_EQ(ofx::SliderRaw(row, ofx::SliderShown(row, raw)), raw) << row.label << " raw " << raw;
        }
    }
}

// A render that is told to stop at its third abort check stops there, long before a whole one.
TEST(OfxHost, CancelsThroughTheAbortCheck) {
    // Renders one frame in a fresh instance and reports its status and how often it asked whether
    // to stop. An abortAfter of -1 lets the render run to its end.
    const auto run = [](int64_t abortAfter, int64_t* checks) {
        auto instance = Make(kOfxImageEffectContextFilter);
        Connect(*instance, HostLayer(sample::Sample8(2 * kBaseW, 2 * kBaseH), 2 * kBaseW, 2 * kBaseH, Depth::k8));
        instance->createInstanceAction();
        instance->abortAfter = abortAfter;
        const OfxStatus status = instance->RenderFrame(1.0);
        *checks = instance->abortChecks;
        // Holds for the cancelled run as well: stopping early must not leave the sequence of
        // actions broken.
        EXPECT_EQ(OrderViolations(instance->actions), std::vector<std::string>{});
        EXPECT_EQ(instance->messages, std::vector<std::string>{}) << "a cancelled render is no error to show";
        return status;
    };
    int64_t whole = 0, cancelled = 0;
    ASSERT_EQ(run(-1, &whole), kOfxStatOK);
    EXPECT_EQ(run(2, &cancelled), kOfxStatFailed);
    // With abortAfter at 2 the first two checks let the render go on and the third stops it. A
    // count above 3 would mean that work continued after the answer.
    EXPECT_EQ(cancelled, 3);
    // The full render must check more often than that, or the cancelled one would not have been
    // cut short.
    EXPECT_GT(whole, cancelled);
    EXPECT_EQ(RefusedPropertyCalls(), std::vector<std::string>{});
}

TEST(OfxHost, ShowsWhyARenderFailed) {
    auto instance = Make(kOfxImageEffectContextGeneral);
    // Only the source is connected. The Map input stays empty, which is what makes the setting
    // below fail.
    Connect(*instance, HostLayer(sample::Sample8(kBaseW, kBaseH), kBaseW, kBaseH, Depth::k8));
    instance->createInstanceAction();
    instance->SetInt(ofx::kGrowFromName, 6);  // Map Red, with nothing on the Map input
    EXPECT_EQ(instance->RenderFrame(1.0), kOfxStatFailed);
    // Exactly one message is expected, made of the message type, a colon and the text. The text
    // names both the setting and the missing input, so a change of wording must be repeated here.
    EXPECT_EQ(instance->messages,
              std::vector<std::string>{std::string(kOfxMessageError) + ": Tressa Hair: Grow From Map Red needs an image on the Map input"});
}

// Tests the order check that the other tests rely on. If it reported nothing whatever it was
// given, their empty lists would mean nothing.
TEST(OfxHostAudit, FindsActionsOutOfOrder) {
    EXPECT_EQ(OrderViolations({kOfxActionCreateInstance, kOfxImageEffectActionGetClipPreferences,
                               kOfxImageEffectActionBeginSequenceRender, kOfxImageEffectActionRender,
                               kOfxImageEffectActionEndSequenceRender}),
              std::vector<std::string>{});
    // A lone render breaks two rules at once, and both must be reported, in this order.
    EXPECT_EQ(OrderViolations({kOfxImageEffectActionRender}),
              (std::vector<std::string>{std::string(kOfxImageEffectActionRender) + " before create instance",
                                        "render outside a sequence render"}));
    // Only the clip preferences are missing here. The instance exists and the sequence is properly
    // closed, so a single violation is expected.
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
    // The second argument bounds the denominator of the result.
    const ScaleRational r = ofx::NearestRational(GetParam().value, ofx::kMaxAspectDen);
    EXPECT_EQ(r.num, GetParam().num);
    EXPECT_EQ(r.den, GetParam().den);
}

// 10.0 / 11.0 is not exact as a double, yet it must come back as 10/11. NaN and 0 cannot serve as
// a ratio and fall back to 1/1.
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
