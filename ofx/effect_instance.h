// One instance's handles, kept as the effect's instance data from create to destroy.
#pragma once

#include "ofxImageEffect.h"
#include "panel_params.h"

namespace tressa::ofx {

inline constexpr const char* kMapClipName = "Map";

struct EffectInstance {
    OfxImageClipHandle source = nullptr;
    OfxImageClipHandle output = nullptr;
    OfxImageClipHandle map = nullptr;  // general context only
    PanelHandles panel;
};

EffectInstance& InstanceOf(OfxImageEffectHandle effect);

// The actions (each throws OfxFailure).
OfxStatus Describe(OfxImageEffectHandle effect);
OfxStatus DescribeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);
OfxStatus CreateInstance(OfxImageEffectHandle effect);
OfxStatus DestroyInstance(OfxImageEffectHandle effect);
OfxStatus RegionOfDefinition(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus RegionsOfInterest(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
OfxStatus ClipPreferences(OfxImageEffectHandle effect, OfxPropertySetHandle outArgs);
OfxStatus Render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs);

}  // namespace tressa::ofx
