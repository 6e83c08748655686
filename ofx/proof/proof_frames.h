// The frames the bundle is proved on, shared by the host tests (each compared with the tool's file)
// and by tressa_ofx_proof (the Windows bundle's frames compared with the Linux bundle's): the
// layers as a host hands them, the cases, and one case rendered through the test host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pixel.h"
#include "test_host.h"

namespace tressa::ofxtest {

inline constexpr int32_t kBaseW = 96, kBaseH = 54;  // the host's half-scale frame; full scale is twice

enum class Depth { k8, k16, kFloat };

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

// Every case both proofs render.
const std::vector<RenderCase>& FrameCases();

OFX::Host::ImageEffect::ImageEffectPlugin* Plugin();
std::unique_ptr<TestInstance> Make(const char* context);

// The Source with `image` and the Output, connected.
void Connect(TestInstance& instance, HostImage image);

// A picture whose 2 x 2 blocks are single pixels, so that every depth's box reduction by 2
// gives back `base` exactly: the host's proxy frame and the tool's --downsample 1/2 then agree.
std::vector<Pixel8> Doubled(const std::vector<Pixel8>& base, int32_t w, int32_t h);

// The picture (top-down ARGB) as a host hands it at `depth`: rows bottom-up, RGBA; 16 bits with
// low bytes of their own, float premultiplied with a few values above 1 and NaNs.
HostImage HostLayer(const std::vector<Pixel8>& argb, int32_t w, int32_t h, Depth depth);

// Half the picture of a doubled one: what a host hands at render scale 1/2.
HostImage Halved(const HostImage& full);

// A case's layer and map at full scale.
struct CaseLayers {
    HostImage source, map;
};
CaseLayers LayersOf(const RenderCase& c);

struct CaseRender {
    OfxStatus status = kOfxStatFailed;
    HostImage output;
    int64_t progressUpdates = 0;
    int32_t progressStarts = 0, progressEnds = 0;
    std::vector<std::string> orderViolations, messages;
};

// The case in a fresh instance of its context: the layers (halved for a half-scale case), every
// setting, rendered once.
CaseRender RenderInHost(const RenderCase& c, const CaseLayers& layers);

}  // namespace tressa::ofxtest
