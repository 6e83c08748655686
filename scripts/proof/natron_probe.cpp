// An OpenFX filter that records what a host hands an effect: the Source image's depth and
// premultiplication state (the image's and the clip's), and its float samples as they arrive, then
// passes them on. natron.sh builds it, puts it where TressaHair is, and compares those samples with
// the tool's reading of the same file. Float RGBA only, as Natron hands.
//
//   TRESSA_PROBE_OUT=FILE: one text line "WIDTH HEIGHT DEPTH IMAGE_PREMULT CLIP_PREMULT", then the
//   rows top first as RGBA float32.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ofxCore.h"
#include "ofxImageEffect.h"

namespace {

// Answers a host's load, describe, describe-in-context and render actions, and on a render writes
// the source image to a file and copies it to the output. The host hands its pointer to SetHost
// first; the load branch of Main then fetches the two suites, and Describe, DescribeInContext and
// Render call through them, so load has to succeed before those actions arrive. These three
// pointers are the state shared between actions; a render keeps nothing for the next one.
OfxHost* gHost = nullptr;
const OfxPropertySuiteV1* gProps = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;

OfxStatus Describe(OfxImageEffectHandle effect) {
    OfxPropertySetHandle props;
    gEffects->getPropertySet(effect, &props);
    gProps->propSetString(props, kOfxPropLabel, 0, "Tressa Probe");
    gProps->propSetString(props, kOfxImageEffectPluginPropGrouping, 0, "Other");
    gProps->propSetString(props, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    // Float here and RGBA in DescribeInContext: Render counts on 16 bytes a pixel and does not
    // look at the depth before copying.
    gProps->propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
    // Without tiles the host hands whole images, so the file holds the full frame and not a part
    // of it.
    gProps->propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 0);
    // Keeps the host from splitting one frame among several render calls, which would each open
    // the same file and truncate it.
    gProps->propSetInt(props, kOfxImageEffectPluginPropHostFrameThreading, 0, 0);
    return kOfxStatOK;
}

OfxStatus DescribeInContext(OfxImageEffectHandle effect) {
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
        OfxPropertySetHandle clip;
        gEffects->clipDefine(effect, name, &clip);
        gProps->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
        gProps->propSetInt(clip, kOfxImageEffectPropSupportsTiles, 0, 0);
    }
    return kOfxStatOK;
}

// Copies the host's string at once; a failed call or a null gives "(none)", which keeps that field
// of the header line filled.
std::string StringOf(OfxPropertySetHandle props, const char* name) {
    char* value = nullptr;
    return gProps->propGetString(props, name, 0, &value) == kOfxStatOK && value ? value : "(none)";
}

OfxStatus Render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
    OfxTime time = 0;
    gProps->propGetDouble(inArgs, kOfxPropTime, 0, &time);
    OfxImageClipHandle source, output;
    gEffects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source, nullptr);
    gEffects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &output, nullptr);
    OfxPropertySetHandle in = nullptr, out = nullptr, sourceClip = nullptr;
    if (gEffects->clipGetImage(source, time, nullptr, &in) != kOfxStatOK) return kOfxStatFailed;
    if (gEffects->clipGetImage(output, time, nullptr, &out) != kOfxStatOK) {
        // The source image is already held here, and a fetched image must be released on this
        // early way out too.
        gEffects->clipReleaseImage(in);
        return kOfxStatFailed;
    }
    gEffects->clipGetPropertySet(source, &sourceClip);
    OfxRectI inBounds, outBounds;
    gProps->propGetIntN(in, kOfxImagePropBounds, 4, &inBounds.x1);
    gProps->propGetIntN(out, kOfxImagePropBounds, 4, &outBounds.x1);
    int inRow = 0, outRow = 0;
    gProps->propGetInt(in, kOfxImagePropRowBytes, 0, &inRow);
    gProps->propGetInt(out, kOfxImagePropRowBytes, 0, &outRow);
    void *inData = nullptr, *outData = nullptr;
    gProps->propGetPointer(in, kOfxImagePropData, 0, &inData);
    gProps->propGetPointer(out, kOfxImagePropData, 0, &outData);
    const int w = inBounds.x2 - inBounds.x1, h = inBounds.y2 - inBounds.y1;

    OfxStatus status = kOfxStatOK;
    const char* path = std::getenv("TRESSA_PROBE_OUT");
    if (FILE* f = path ? std::fopen(path, "wb") : nullptr) {
        std::fprintf(f, "%d %d %s %s %s\n", w, h, StringOf(in, kOfxImageEffectPropPixelDepth).c_str(),
                     StringOf(in, kOfxImageEffectPropPreMultiplication).c_str(),
                     StringOf(sourceClip, kOfxImageEffectPropPreMultiplication).c_str());
        // OpenFX stores the bottom row first, so counting down writes the top one first: with h =
        // 3 the rows go out as 2, 1, 0. The step is inRow, not w * 16, because the host may pad
        // its rows.
        for (int y = h - 1; y >= 0; --y)
            std::fwrite(static_cast<const char*>(inData) + static_cast<std::ptrdiff_t>(y) * inRow, 16, w, f);
        // Closing flushes what is still buffered, so a full disk may show only here.
        if (std::fclose(f) != 0) status = kOfxStatFailed;
    } else {
        status = kOfxStatFailed;
    }
    // The samples passed on where both images have them.
    for (int y = std::max(inBounds.y1, outBounds.y1); y < std::min(inBounds.y2, outBounds.y2); ++y) {
        // Both bounds share one coordinate system, with x2 and y2 exclusive. For a source at 0 to
        // 100 and an output at 10 to 120, columns 10 to 99 are copied, starting at source column
        // 10 and output column 0.
        const int x1 = std::max(inBounds.x1, outBounds.x1), x2 = std::min(inBounds.x2, outBounds.x2);
        // The columns are the same for each row, so an empty overlap ends the loop; a negative
        // width would become a huge size_t.
        if (x1 >= x2) break;
        std::memcpy(static_cast<char*>(outData) + static_cast<std::ptrdiff_t>(y - outBounds.y1) * outRow + (x1 - outBounds.x1) * 16,
                    static_cast<const char*>(inData) + static_cast<std::ptrdiff_t>(y - inBounds.y1) * inRow + (x1 - inBounds.x1) * 16,
                    static_cast<std::size_t>(x2 - x1) * 16);
    }
    gEffects->clipReleaseImage(in);
    gEffects->clipReleaseImage(out);
    return status;
}

OfxStatus Main(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle) {
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    if (std::strcmp(action, kOfxActionLoad) == 0) {
        gProps = static_cast<const OfxPropertySuiteV1*>(gHost->fetchSuite(gHost->host, kOfxPropertySuite, 1));
        gEffects = static_cast<const OfxImageEffectSuiteV1*>(gHost->fetchSuite(gHost->host, kOfxImageEffectSuite, 1));
        return gProps && gEffects ? kOfxStatOK : kOfxStatErrMissingHostFeature;
    }
    if (std::strcmp(action, kOfxActionDescribe) == 0) return Describe(effect);
    if (std::strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) return DescribeInContext(effect);
    if (std::strcmp(action, kOfxImageEffectActionRender) == 0) return Render(effect, inArgs);
    return kOfxStatReplyDefault;
}

void SetHost(OfxHost* host) { gHost = host; }

OfxPlugin gPlugin = {kOfxImageEffectPluginApi, 1, "org.tressa.NatronProbe", 1, 0, SetHost, Main};

}  // namespace

// C linkage and default visibility let the host find both functions by name in the built library.
extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins() { return 1; }
extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int i) { return i == 0 ? &gPlugin : nullptr; }
