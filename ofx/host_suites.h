// The host's suites the plug-in speaks through, fetched once at load, and small typed accessors
// over property sets (a property that cannot be read or written throws OfxFailure).
#pragma once

#include <string>

#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxMessage.h"
#include "ofxParam.h"
#include "ofxProgress.h"
#include "ofxProperty.h"

namespace tressa::ofx {

struct HostSuites {
    OfxHost* host = nullptr;
    const OfxPropertySuiteV1* props = nullptr;
    const OfxParameterSuiteV1* params = nullptr;
    const OfxImageEffectSuiteV1* effects = nullptr;
    const OfxMessageSuiteV1* message = nullptr;
    const OfxMessageSuiteV2* persistentMessage = nullptr;  // optional
    const OfxProgressSuiteV1* progress = nullptr;          // optional
};

// Set by the host before kOfxActionLoad.
extern OfxHost* gHost;
// The suites; Fetch fails unless the required ones are there.
const HostSuites& Suites();
OfxStatus FetchSuites();

// A property set seen through the property suite.
class Props {
public:
    explicit Props(OfxPropertySetHandle handle) : handle_(handle) {}
    OfxPropertySetHandle Handle() const { return handle_; }

    void SetString(const char* name, const std::string& value, int index = 0) const;
    void SetInt(const char* name, int value, int index = 0) const;
    void SetDouble(const char* name, double value, int index = 0) const;
    void SetPointer(const char* name, void* value) const;
    std::string String(const char* name, int index = 0) const;
    int Int(const char* name, int index = 0) const;
    double Double(const char* name, int index = 0) const;
    void* Pointer(const char* name) const;
    // Defaults for properties a host may not have.
    int IntOr(const char* name, int fallback) const;
    std::string StringOr(const char* name, const std::string& fallback) const;
    double DoubleOr(const char* name, double fallback, int index = 0) const;

private:
    OfxPropertySetHandle handle_;
};

// The effect's own property set and its clips'.
Props EffectProps(OfxImageEffectHandle effect);
Props ClipProps(OfxImageClipHandle clip);

}  // namespace tressa::ofx
