/*
 * Builds the input pictures for a fixed list of render cases and runs one case at a time through
 * the in-process test host. LayersOf turns a sample drawing into full-scale source and map images
 * in the host's layout, and RenderInHost feeds them to a new plug-in instance, halving them first
 * for a half-scale case. It then applies the case's settings, renders one frame and copies the
 * results out before the instance goes away. Make returns null when the plug-in was not found, and
 * RenderInHost then reports a failed status.
 */
#include "proof_frames.h"

#include <cstring>
#include <limits>

#include "panel_params.h"
#include "sample_image.h"

namespace tressa::ofxtest {
namespace {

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

const std::vector<Setting> kNone;

// Float samples from the bytes, with a few outside 0 to 1 and a NaN for the float rule: RGBA,
// associated, as OpenEXR holds them.
void FloatOf(const Pixel8& p, float rgba[4]) {
    const float a = p.alpha / 255.0f;
    float r = p.red / 255.0f;
    if (p.green % 37 == 5) r = 1.5f;
    if (p.green % 41 == 7) r = std::numeric_limits<float>::quiet_NaN();
    rgba[0] = r * a;
    rgba[1] = p.green / 255.0f * a;
    rgba[2] = p.blue / 255.0f * a;
    rgba[3] = a;
}

}  // namespace

// The columns follow RenderCase: name, depth, half, withMap, settings, over, growFrom, matte. The
// list is built on the first call and copies kEvery and kNone, so that call must come after this
// file's globals are initialised.
const std::vector<RenderCase>& FrameCases() {
    static const std::vector<RenderCase> cases = {
        {"Defaults8", Depth::k8, false, false, kNone, false, 0, ""},
        {"Defaults16", Depth::k16, false, false, kNone, false, 0, ""},
        {"DefaultsFloat", Depth::kFloat, false, false, kNone, false, 0, ""},
        {"Half8", Depth::k8, true, false, kNone, false, 0, ""},
        {"Half16", Depth::k16, true, false, kNone, false, 0, ""},
        {"HalfFloat", Depth::kFloat, true, false, kNone, false, 0, ""},
        {"EveryParameterMap8", Depth::k8, false, true, kEvery, false, 0, ""},
        {"EveryParameterMap16Half", Depth::k16, true, true, kEvery, false, 0, ""},
        {"EveryParameterMapFloat", Depth::kFloat, false, true, kEvery, false, 0, ""},
        {"OverInvertedLuminance8", Depth::k8, false, false, kNone, true, 2, ":inverse-luminance"},
        {"GrowFromMapRed16", Depth::k16, false, true, kNone, false, 6, "map:red"},
    };
    return cases;
}

OFX::Host::ImageEffect::ImageEffectPlugin* Plugin() {
    return Plugins().cache.getPluginById("org.tressa.TressaHair");
}

// The downcast holds because TestHost::newInstance creates nothing but TestInstance objects. The
// caller owns the result, and the create action has not been sent yet.
std::unique_ptr<TestInstance> Make(const char* context) {
    OFX::Host::ImageEffect::ImageEffectPlugin* plugin = Plugin();
    if (plugin == nullptr) return nullptr;
    return std::unique_ptr<TestInstance>(static_cast<TestInstance*>(plugin->createInstance(context, nullptr)));
}

// Must run before the frame is rendered: the test host takes the output's size and the render
// window from the Source image.
void Connect(TestInstance& instance, HostImage image) {
    TestClip& source = instance.Clip(kOfxImageEffectSimpleSourceClipName);
    source.connected = true;
    source.image = std::move(image);
    instance.Clip(kOfxImageEffectOutputClipName).connected = true;
}

// The result has 2w by 2h pixels, hence the factor 4. With w = 96, the output pixel at x = 3, y =
// 5 comes from base[2 * 96 + 1], and so do its three neighbours in the block.
std::vector<Pixel8> Doubled(const std::vector<Pixel8>& base, int32_t w, int32_t h) {
    std::vector<Pixel8> out(static_cast<std::size_t>(w) * h * 4);
    for (int32_t y = 0; y < 2 * h; ++y)
        for (int32_t x = 0; x < 2 * w; ++x) out[static_cast<std::size_t>(y) * 2 * w + x] = base[(y / 2) * w + x / 2];
    return out;
}

HostImage HostLayer(const std::vector<Pixel8>& argb, int32_t w, int32_t h, Depth depth) {
    HostImage image;
    image.width = w;
    image.height = h;
    image.depth = depth == Depth::k8 ? kOfxBitDepthByte : depth == Depth::k16 ? kOfxBitDepthShort : kOfxBitDepthFloat;
    image.premult = depth == Depth::kFloat ? kOfxImagePreMultiplied : kOfxImageUnPreMultiplied;
    image.bytes.resize(static_cast<std::size_t>(image.RowBytes()) * h);
    for (int32_t y = 0; y < h; ++y) {
        // The input's top row lands in the last row of the buffer: with h = 108, y = 0 is written
        // to row 107 and y = 107 to row 0.
        unsigned char* row = image.bytes.data() + static_cast<std::size_t>(h - 1 - y) * image.RowBytes();
        for (int32_t x = 0; x < w; ++x) {
            const Pixel8& p = argb[static_cast<std::size_t>(y) * w + x];
            if (depth == Depth::k8) {
                const uint8_t rgba[4] = {p.red, p.green, p.blue, p.alpha};
                std::memcpy(row + x * 4, rgba, 4);
            } else if (depth == Depth::k16) {
                // Not a plain widening: the low bytes carry something of their own.
                const auto wide = [](uint8_t v) { return static_cast<uint16_t>(v * 257 ^ v % 13); };
                // Since v % 13 stays below 16, the XOR touches only the low four bits: 200 gives
                // 0xC8C8 ^ 5 = 0xC8CD, and 255 gives 0xFFFF ^ 8 = 0xFFF7. A conversion that merely
                // drops the low byte still gets v back.
                const uint16_t rgba[4] = {wide(p.red), wide(p.green), wide(p.blue), wide(p.alpha)};
                std::memcpy(row + x * 8, rgba, 8);
            } else {
                float rgba[4];
                FloatOf(p, rgba);
                std::memcpy(row + x * 16, rgba, 16);
            }
        }
    }
    return image;
}

// Keeps the first pixel of each 2 x 2 block and averages nothing, which is exact only if the four
// pixels are equal, as Doubled makes them. Pixels are copied as raw bytes, so NaNs and the 16-bit
// low bytes survive. A 192 x 108 image becomes 96 x 54.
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

CaseLayers LayersOf(const RenderCase& c) {
    CaseLayers layers;
    layers.source = HostLayer(Doubled(sample::Sample8(kBaseW, kBaseH), kBaseW, kBaseH), 2 * kBaseW, 2 * kBaseH, c.depth);
    // The map: another drawing of the sample, of another size, upside down.
    const int32_t mw = kBaseW / 2 + 7, mh = kBaseH / 2 + 3;
    const std::vector<Pixel8> mapBase = sample::Sample8(mw, mh);
    // Reversing the whole vector swaps left and right as well as top and bottom: the first pixel
    // becomes the last.
    const std::vector<Pixel8> mapFlipped(mapBase.rbegin(), mapBase.rend());
    // With mw = 55 and mh = 30 the map is 110 x 60, against a source of 192 x 108.
    layers.map = HostLayer(Doubled(mapFlipped, mw, mh), 2 * mw, 2 * mh, c.depth);
    return layers;
}

// If the instance cannot be made or its create action fails, the returned result keeps the
// defaults: a failed status, an empty list of messages and zero progress counts.
CaseRender RenderInHost(const RenderCase& c, const CaseLayers& layers) {
    CaseRender out;
    auto instance = Make(c.withMap ? kOfxImageEffectContextGeneral : kOfxImageEffectContextFilter);
    if (instance == nullptr) return out;
    Connect(*instance, c.half ? Halved(layers.source) : layers.source);
    if (c.withMap) {
        TestClip& map = instance->Clip("Map");
        map.connected = true;
        map.image = c.half ? Halved(layers.map) : layers.map;
    }
    if (instance->createInstanceAction() != kOfxStatOK) return out;
    for (const Setting& s : c.settings) {
        // A colour carries its red in value. The switch and the choice go through SetInt, so the 6
        // of mapProperty is an option index.
        if (s.name == "color") {
            instance->SetRgb(s.name, s.value, s.g, s.b);
        } else if (s.name == "constantMass" || s.name == "mapProperty") {
            instance->SetInt(s.name, static_cast<int>(s.value));
        } else {
            instance->SetDouble(s.name, s.value);
        }
    }
    // Set for every case and after the settings, so the case's own over and growFrom decide, even
    // when they are 0.
    instance->SetInt(ofx::kOverName, c.over ? 1 : 0);
    instance->SetInt(ofx::kGrowFromName, c.growFrom);
    out.status = instance->RenderFrame(c.half ? 0.5 : 1.0);
    // Read only after RenderFrame, which is what moves the rendered bytes into the Output clip's
    // image.
    out.output = instance->Clip(kOfxImageEffectOutputClipName).image;
    out.progressUpdates = instance->progressUpdates;
    out.progressStarts = instance->progressStarts;
    out.progressEnds = instance->progressEnds;
    // The instance is still alive here, so the checked list ends with the render's actions and
    // holds no destroy action.
    out.orderViolations = OrderViolations(instance->actions);
    out.messages = instance->messages;
    return out;
}

}  // namespace tressa::ofxtest
