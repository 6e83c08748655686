// What the plug-in says of itself and of its clips, and the answers that shape a render
// (regions, clip preferences), apart from the render itself.
#include <memory>
#include <string>

#include "effect_instance.h"
#include "host_suites.h"
#include "ofx_failure.h"
#include "panel_params.h"

namespace tressa::ofx {
namespace {

// The label is given only to the optional clip, which is the Map in DescribeInContext. The other
// clips keep whatever label the host gives them.
void DescribeClip(OfxImageEffectHandle effect, const char* name, bool optional) {
    OfxPropertySetHandle handle = nullptr;
    if (Suites().effects->clipDefine(effect, name, &handle) != kOfxStatOK) {
        throw OfxFailure{kOfxStatFailed, std::string("the host refused the clip ") + name};
    }
    const Props clip(handle);
    clip.SetString(kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA);
    clip.SetInt(kOfxImageEffectPropSupportsTiles, 0);
    clip.SetInt(kOfxImageClipPropOptional, optional ? 1 : 0);
    // Interlaced material is one frame to the hair: both fields at once.
    clip.SetString(kOfxImageClipPropFieldExtraction, kOfxImageFieldBoth);
    if (optional) clip.SetString(kOfxPropLabel, "Map Layer");
}

// Throws when the host has no region, so a zeroed rectangle is never passed on as if it were a
// real one.
OfxRectD ClipRegion(OfxImageClipHandle clip, OfxTime time) {
    OfxRectD rod{};
    if (Suites().effects->clipGetRegionOfDefinition(clip, time, &rod) != kOfxStatOK) {
        throw OfxFailure{kOfxStatFailed, "the host gave no region of definition for a clip"};
    }
    return rod;
}

// The null test must come first: in the filter context the map handle is never fetched, and
// ClipProps would then ask the host for the properties of a null clip.
bool Connected(OfxImageClipHandle clip) { return clip != nullptr && ClipProps(clip).IntOr(kOfxImageClipPropConnected, 0) != 0; }

// A rectangle is one property of four doubles, in the order x1, y1, x2, y2 at indices 0 to 3.
void SetRect(const Props& p, const char* name, const OfxRectD& r) {
    p.SetDouble(name, r.x1, 0);
    p.SetDouble(name, r.y1, 1);
    p.SetDouble(name, r.x2, 2);
    p.SetDouble(name, r.y2, 3);
}

}  // namespace

// Gives access to the object that CreateInstance stored on the effect. The reference is borrowed
// and ends with DestroyInstance, which clears the pointer, so a later call lands in the null test
// and throws.
EffectInstance& InstanceOf(OfxImageEffectHandle effect) {
    auto* instance = static_cast<EffectInstance*>(EffectProps(effect).Pointer(kOfxPropInstanceData));
    if (instance == nullptr) throw OfxFailure{kOfxStatErrBadHandle, "an action on an effect that was not created"};
    return *instance;
}

OfxStatus Describe(OfxImageEffectHandle effect) {
    const Props p = EffectProps(effect);
    p.SetString(kOfxPropLabel, "Tressa Hair");
    p.SetString(kOfxImageEffectPluginPropGrouping, "Stylize");
    p.SetString(kOfxPropPluginDescription,
                "Grows lit, anti-aliased hair strands from the opaque parts of the layer; the Map input steers "
                "them (general context).");
    // The two contexts are elements 0 and 1 of one property. Adding one here also means deciding
    // in DescribeInContext and CreateInstance whether it has a Map clip.
    p.SetString(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0);
    p.SetString(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextGeneral, 1);
    p.SetString(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthByte, 0);
    p.SetString(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthShort, 1);
    p.SetString(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthFloat, 2);
    p.SetInt(kOfxImageEffectPluginPropSingleInstance, 0);
    // The renderer has its own pool sized from the machine: one frame at a time from the host.
    p.SetInt(kOfxImageEffectPluginPropHostFrameThreading, 0);
    p.SetString(kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderInstanceSafe);
    // Hair reaches far beyond its root: the whole frame is rendered at once.
    p.SetInt(kOfxImageEffectPropSupportsTiles, 0);
    p.SetInt(kOfxImageEffectPropSupportsMultiResolution, 1);
    p.SetInt(kOfxImageEffectPropTemporalClipAccess, 0);
    p.SetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0);
    p.SetInt(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
    return kOfxStatOK;
}

// Called for each supported context. The context string decides whether a Map clip exists, and
// CreateInstance makes the same test, so both must change together.
OfxStatus DescribeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
    const std::string context = Props(inArgs).String(kOfxImageEffectPropContext);
    DescribeClip(effect, kOfxImageEffectSimpleSourceClipName, false);
    if (context == kOfxImageEffectContextGeneral) DescribeClip(effect, kMapClipName, true);
    DescribeClip(effect, kOfxImageEffectOutputClipName, false);
    OfxParamSetHandle params = nullptr;
    if (Suites().effects->getParamSet(effect, &params) != kOfxStatOK) {
        throw OfxFailure{kOfxStatFailed, "the host gave no parameter set"};
    }
    DescribeParams(params);
    return kOfxStatOK;
}

// Collects the clip and parameter handles into a new EffectInstance and hands it to the host as
// instance data. Until the last step the unique_ptr owns it, so any throw on the way frees it.
OfxStatus CreateInstance(OfxImageEffectHandle effect) {
    auto instance = std::make_unique<EffectInstance>();
    const OfxImageEffectSuiteV1& suite = *Suites().effects;
    if (suite.clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &instance->source, nullptr) != kOfxStatOK ||
        suite.clipGetHandle(effect, kOfxImageEffectOutputClipName, &instance->output, nullptr) != kOfxStatOK) {
        throw OfxFailure{kOfxStatFailed, "the host gave no Source or Output clip"};
    }
    const Props props = EffectProps(effect);
    // In the filter context no Map was defined, so the handle stays null. Connected and
    // ClipPreferences rely on that null to leave the Map out.
    if (props.String(kOfxImageEffectPropContext) == kOfxImageEffectContextGeneral &&
        suite.clipGetHandle(effect, kMapClipName, &instance->map, nullptr) != kOfxStatOK) {
        throw OfxFailure{kOfxStatFailed, "the host gave no Map clip"};
    }
    OfxParamSetHandle params = nullptr;
    if (suite.getParamSet(effect, &params) != kOfxStatOK) throw OfxFailure{kOfxStatFailed, "no parameter set"};
    instance->panel = FetchHandles(params);
    // Store first, release second: if SetPointer throws, the unique_ptr still owns the object and
    // frees it. From the release on, DestroyInstance is the owner.
    props.SetPointer(kOfxPropInstanceData, instance.get());
    instance.release();
    return kOfxStatOK;
}

// Deleting a null pointer does nothing, so an effect without instance data passes through here
// without harm. The pointer is cleared so that InstanceOf cannot return a freed object.
OfxStatus DestroyInstance(OfxImageEffectHandle effect) {
    const Props props = EffectProps(effect);
    delete static_cast<EffectInstance*>(props.Pointer(kOfxPropInstanceData));
    props.SetPointer(kOfxPropInstanceData, nullptr);
    return kOfxStatOK;
}

// The output covers exactly the Source's region at that time. The Map has no influence on it, and
// strands do not enlarge it.
OfxStatus RegionOfDefinition(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
    const EffectInstance& instance = InstanceOf(effect);
    const OfxTime time = Props(inArgs).Double(kOfxPropTime);
    SetRect(Props(outArgs), kOfxImageEffectPropRegionOfDefinition, ClipRegion(instance.source, time));
    return kOfxStatOK;
}

// Asks for the whole region of each input whatever part of the output the host wants, since a
// strand seen in one place may have its root far away.
OfxStatus RegionsOfInterest(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
    const EffectInstance& instance = InstanceOf(effect);
    const OfxTime time = Props(inArgs).Double(kOfxPropTime);
    const Props out(outArgs);
    // Adjacent string literals are joined when compiling, which works because the clip name is a
    // macro. kMapClipName is a constexpr pointer and cannot be joined this way, so the Map's
    // property names are spelled out and must follow any change to it.
    SetRect(out, "OfxImageClipPropRoI_" kOfxImageEffectSimpleSourceClipName, ClipRegion(instance.source, time));
    if (Connected(instance.map)) SetRect(out, "OfxImageClipPropRoI_Map", ClipRegion(instance.map, time));
    return kOfxStatOK;
}

OfxStatus ClipPreferences(OfxImageEffectHandle effect, OfxPropertySetHandle outArgs) {
    const EffectInstance& instance = InstanceOf(effect);
    const Props source = ClipProps(instance.source);
    const Props out(outArgs);
    // The Map is taken at the Source's depth, and so is the Output.
    const std::string depth = source.StringOr(kOfxImageEffectPropPixelDepth, "");
    // An empty or "none" depth says nothing useful about the Source, so the host is left to its
    // own choice for the other clips.
    if (!depth.empty() && depth != kOfxBitDepthNone) {
        out.SetString("OfxImageClipPropDepth_" kOfxImageEffectOutputClipName, depth);
        // Tests the handle and not the connection: in the general context the Map's depth is set
        // even while nothing is plugged into it.
        if (instance.map != nullptr) out.SetString("OfxImageClipPropDepth_Map", depth);
    }
    // The hair has alpha of its own: an opaque source gives a premultiplied output.
    const std::string premult = source.StringOr(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
    // Only an explicitly unpremultiplied Source keeps the output unpremultiplied. Premultiplied,
    // opaque and unreadable values all end as premultiplied.
    out.SetString(kOfxImageEffectPropPreMultiplication,
                  premult == kOfxImageUnPreMultiplied ? kOfxImageUnPreMultiplied : kOfxImagePreMultiplied);
    return kOfxStatOK;
}

}  // namespace tressa::ofx
