// The two functions an OpenFX host looks up, and the one entry every action comes through: the
// actions' failures become statuses and, for the user, persistent error messages.
#include <cstring>
#include <new>
#include <string>

#include "effect_instance.h"
#include "host_suites.h"
#include "ofx_failure.h"

#if defined(_WIN32)
// extern "C" keeps the two names unmangled, because a host looks them up in the loaded library by
// their plain names.
#define TRESSA_OFX_EXPORT extern "C" __declspec(dllexport)
#else
#define TRESSA_OFX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace tressa::ofx {
namespace {

// OpenFX hosts call this before sending any action, so gHost is set by the time the load action
// reaches FetchSuites.
void SetHost(OfxHost* host) { gHost = host; }

// Does nothing without a text or an effect to attach it to. The persistent message is preferred,
// the one-time message is the fallback, and with neither suite the error shows only as a status.
void ShowError(OfxImageEffectHandle effect, const std::string& text) {
    if (text.empty() || effect == nullptr) return;
    const std::string line = "Tressa Hair: " + text;
    if (Suites().persistentMessage != nullptr) {
        // The text goes in as an argument to "%s", so a percent sign inside it is not read as a
        // conversion.
        Suites().persistentMessage->setPersistentMessage(effect, kOfxMessageError, "", "%s", line.c_str());
    } else if (Suites().message != nullptr) {
        Suites().message->message(effect, kOfxMessageError, "", "%s", line.c_str());
    }
}

void ClearError(OfxImageEffectHandle effect) {
    if (Suites().persistentMessage != nullptr) Suites().persistentMessage->clearPersistentMessage(effect);
}

// Compares action names by content, since the host's string need not share an address with the
// constant here. Failures thrown by the handlers pass through to MainEntry.
OfxStatus Dispatch(const char* action, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs) {
    const auto is = [action](const char* name) { return std::strcmp(action, name) == 0; };
    if (is(kOfxActionLoad)) return FetchSuites();
    if (is(kOfxActionUnload)) return kOfxStatOK;
    if (is(kOfxActionDescribe)) return Describe(effect);
    if (is(kOfxImageEffectActionDescribeInContext)) return DescribeInContext(effect, inArgs);
    if (is(kOfxActionCreateInstance)) return CreateInstance(effect);
    if (is(kOfxActionDestroyInstance)) return DestroyInstance(effect);
    if (is(kOfxImageEffectActionGetRegionOfDefinition)) return RegionOfDefinition(effect, inArgs, outArgs);
    if (is(kOfxImageEffectActionGetRegionsOfInterest)) return RegionsOfInterest(effect, inArgs, outArgs);
    if (is(kOfxImageEffectActionGetClipPreferences)) return ClipPreferences(effect, outArgs);
    if (is(kOfxImageEffectActionRender)) {
        const OfxStatus status = Render(effect, inArgs);
        // Reached only when Render returns instead of throwing, so a message MainEntry shows for a
        // failed frame stays up until a later render returns.
        ClearError(effect);
        return status;
    }
    // Tells the host that the action is not handled here and that its default behaviour applies.
    return kOfxStatReplyDefault;
}

// No exception may cross into the host through this C interface, so each one ends here as a
// status. Messages are shown for the render action alone, and an OfxFailure with an empty text
// returns its status silently.
OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
    auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    const bool rendering = std::strcmp(action, kOfxImageEffectActionRender) == 0;
    try {
        return Dispatch(action, effect, inArgs, outArgs);
    } catch (const OfxFailure& failure) {
        if (rendering) ShowError(effect, failure.message);
        return failure.status;
    } catch (const std::bad_alloc&) {
        if (rendering) ShowError(effect, "render failed: not enough memory for the frame's images");
        return kOfxStatErrMemory;
    } catch (...) {
        if (rendering) ShowError(effect, "render failed");
        return kOfxStatFailed;
    }
}

// Has static storage because the host keeps using the pointer it gets from OfxGetPlugin.
OfxPlugin gPlugin{kOfxImageEffectPluginApi, 1, "org.tressa.TressaHair", TRESSA_VERSION_MAJOR, TRESSA_VERSION_MINOR,
                  &SetHost, &MainEntry};

}  // namespace
}  // namespace tressa::ofx

TRESSA_OFX_EXPORT int OfxGetNumberOfPlugins(void) { return 1; }

// Index 0 is the only valid one, matching the count of 1 above.
TRESSA_OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &tressa::ofx::gPlugin : nullptr; }
