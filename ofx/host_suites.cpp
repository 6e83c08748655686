/*
 * Holds the table of host suites and wraps the property suite in typed calls. FetchSuites fills
 * the table from gHost and must succeed before any Props method, EffectProps or ClipProps is used,
 * because these call through the suite pointers without testing them. The plain accessors turn a
 * failed status into an OfxFailure, while the Or variants return the caller's fallback instead.
 */
#include "host_suites.h"

#include "ofx_failure.h"

namespace tressa::ofx {

OfxHost* gHost = nullptr;

namespace {

HostSuites gSuites;

// The host returns an untyped pointer, so the cast is right only if Suite is the struct that
// belongs to this name and version. A mismatch would call through the wrong function slots.
template <typename Suite>
const Suite* Fetch(const char* name, int version) {
    return static_cast<const Suite*>(gHost->fetchSuite(gHost->host, name, version));
}

// Keeps the host's own status in the failure, so the cause is not flattened to a general error.
void Check(OfxStatus status, const char* what, const char* name) {
    if (status != kOfxStatOK) throw OfxFailure{status, std::string("the host refused ") + what + " " + name};
}

}  // namespace

const HostSuites& Suites() { return gSuites; }

OfxStatus FetchSuites() {
    if (gHost == nullptr) return kOfxStatErrMissingHostFeature;
    gSuites.host = gHost;
    gSuites.props = Fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
    gSuites.params = Fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
    gSuites.effects = Fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
    gSuites.message = Fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
    // Same suite name as the line above but version 2, which has a different struct. A host may
    // offer one without the other.
    gSuites.persistentMessage = Fetch<OfxMessageSuiteV2>(kOfxMessageSuite, 2);
    gSuites.progress = Fetch<OfxProgressSuiteV1>(kOfxProgressSuite, 1);
    // Only these three decide the result. The message and progress pointers may be null after a
    // successful fetch, so test them before use.
    const bool required = gSuites.props != nullptr && gSuites.params != nullptr && gSuites.effects != nullptr;
    return required ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

void Props::SetString(const char* name, const std::string& value, int index) const {
    Check(gSuites.props->propSetString(handle_, name, index, value.c_str()), "to set", name);
}
void Props::SetInt(const char* name, int value, int index) const {
    Check(gSuites.props->propSetInt(handle_, name, index, value), "to set", name);
}
void Props::SetDouble(const char* name, double value, int index) const {
    Check(gSuites.props->propSetDouble(handle_, name, index, value), "to set", name);
}
void Props::SetPointer(const char* name, void* value) const {
    Check(gSuites.props->propSetPointer(handle_, name, 0, value), "to set", name);
}
std::string Props::String(const char* name, int index) const {
    char* value = nullptr;
    Check(gSuites.props->propGetString(handle_, name, index, &value), "to read", name);
    // Copies the text at once, since the host owns the buffer. A null string reads as empty.
    return value != nullptr ? value : "";
}
int Props::Int(const char* name, int index) const {
    int value = 0;
    Check(gSuites.props->propGetInt(handle_, name, index, &value), "to read", name);
    return value;
}
double Props::Double(const char* name, int index) const {
    double value = 0;
    Check(gSuites.props->propGetDouble(handle_, name, index, &value), "to read", name);
    return value;
}
void* Props::Pointer(const char* name) const {
    void* value = nullptr;
    Check(gSuites.props->propGetPointer(handle_, name, 0, &value), "to read", name);
    return value;
}
int Props::IntOr(const char* name, int fallback) const {
    int value = 0;
    return gSuites.props->propGetInt(handle_, name, 0, &value) == kOfxStatOK ? value : fallback;
}
// A null string from a successful read also gives the fallback, unlike String, which makes it
// empty.
std::string Props::StringOr(const char* name, const std::string& fallback) const {
    char* value = nullptr;
    return gSuites.props->propGetString(handle_, name, 0, &value) == kOfxStatOK && value != nullptr ? value
                                                                                                    : fallback;
}
double Props::DoubleOr(const char* name, double fallback, int index) const {
    double value = 0;
    return gSuites.props->propGetDouble(handle_, name, index, &value) == kOfxStatOK ? value : fallback;
}

Props EffectProps(OfxImageEffectHandle effect) {
    OfxPropertySetHandle handle = nullptr;
    Check(gSuites.effects->getPropertySet(effect, &handle), "the property set of", "the effect");
    return Props(handle);
}

Props ClipProps(OfxImageClipHandle clip) {
    OfxPropertySetHandle handle = nullptr;
    Check(gSuites.effects->clipGetPropertySet(clip, &handle), "the property set of", "a clip");
    return Props(handle);
}

}  // namespace tressa::ofx
