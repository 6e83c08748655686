/*
 * Runs the plug-in inside the test process as an OpenFX host would, on top of HostSupport, with
 * pictures and parameter values held in memory. Plugins() scans for plug-ins once; HostSupport
 * then calls back into TestHost and TestInstance to create the instance, its clips and its
 * parameters. A caller fills the Source clip, sends the create action, sets values and calls
 * RenderFrame, which leaves the result in the Output clip's image. Along the way messages,
 * actions, progress and abort checks are recorded per instance, while refused property calls go
 * into one list for the whole process.
 */
#include "test_host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ofxhPluginAPICache.h"
#include "ofxhPropertySuite.h"

namespace tressa::ofxtest {
namespace {

// Text beyond 1023 characters is cut off, and the result is still terminated. The call uses up
// args, so a caller must not read the same list again.
std::string Format(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

// The property suite with every refused call recorded: a property the plug-in reads with the
// wrong type, out of range, or that the host does not have.
const OfxPropertySuiteV1* gBaseProps = nullptr;
// The plug-in is handed a pointer to this table and keeps calling through it, so it needs static
// storage. fetchSuite has it filled once.
OfxPropertySuiteV1 gAuditedProps;

// Passes the status on unchanged, so the plug-in sees what the base suite answered. An entry is
// the call and the property name, such as "propGetInt" followed by a space and the property.
OfxStatus Audit(OfxStatus status, const char* call, const char* property) {
    if (status != kOfxStatOK) RefusedPropertyCalls().push_back(std::string(call) + " " + property);
    return status;
}

// The body refers to the last two parameters as a and b, so each use must give them those names.
// The lambda captures nothing, because it has to convert to a plain function pointer; that is why
// it reaches the real suite through gBaseProps.
#define TRESSA_AUDITED(name, ...) \
    [](OfxPropertySetHandle h, const char* p, __VA_ARGS__) { return Audit(gBaseProps->name(h, p, a, b), #name, p); }

void MakeAuditedProps() {
    // Copying the whole table first keeps the entries that are not replaced below working; those
    // go straight to the base suite and leave no record.
    gAuditedProps = *gBaseProps;
    gAuditedProps.propSetPointer = TRESSA_AUDITED(propSetPointer, int a, void* b);
    gAuditedProps.propSetString = TRESSA_AUDITED(propSetString, int a, const char* b);
    gAuditedProps.propSetDouble = TRESSA_AUDITED(propSetDouble, int a, double b);
    gAuditedProps.propSetInt = TRESSA_AUDITED(propSetInt, int a, int b);
    gAuditedProps.propGetPointer = TRESSA_AUDITED(propGetPointer, int a, void** b);
    gAuditedProps.propGetString = TRESSA_AUDITED(propGetString, int a, char** b);
    gAuditedProps.propGetDouble = TRESSA_AUDITED(propGetDouble, int a, double* b);
    gAuditedProps.propGetInt = TRESSA_AUDITED(propGetInt, int a, int* b);
    // Written out by hand because this call has one parameter after the name, where the macro
    // expects two.
    gAuditedProps.propGetDimension = [](OfxPropertySetHandle h, const char* p, int* count) {
        return Audit(gBaseProps->propGetDimension(h, p, count), "propGetDimension", p);
    };
}
#undef TRESSA_AUDITED

// An image handed to the plug-in; the pixels outlive it (the output's are read after the render).
class TestImage : public OFX::Host::ImageEffect::Image {
public:
    // The base class is initialised before bytes_, so bytes->data() is read while the pointer is
    // still held. Moving the shared_ptr afterwards leaves the vector and its address as they were.
    // The bounds come from the layout's pixel size, while rod is passed separately.
    TestImage(TestClip& clip, std::shared_ptr<std::vector<unsigned char>> bytes, const HostImage& layout,
              const OfxRectI& rod)
        : Image(clip, clip.renderScale, clip.renderScale, bytes->data(), OfxRectI{0, 0, layout.width, layout.height},
                rod, layout.RowBytes(), kOfxImageFieldNone, "tressa-test"),
          bytes_(std::move(bytes)) {}

private:
    // For an input this is the sole owner of a private copy. For the output the clip holds a
    // second reference, so the pixels remain after the plug-in releases the image.
    std::shared_ptr<std::vector<unsigned char>> bytes_;
};

// Holds one value for all times: the getters ignore the time they are asked for, and setting a
// value at one time replaces it everywhere.
template <typename Base, typename T>
class ValueParam : public Base {
public:
    ValueParam(OFX::Host::Param::Descriptor& d, OFX::Host::Param::SetInstance* set) : Base(d, set) {
        value_ = static_cast<T>(d.getProperties().getDoubleProperty(kOfxParamPropDefault, 0));
    }
    // The comma expression stores the value first and then returns the status; the other accessors
    // work the same way.
    OfxStatus get(T& v) override { return v = value_, kOfxStatOK; }
    OfxStatus get(OfxTime, T& v) override { return v = value_, kOfxStatOK; }
    OfxStatus set(T v) override { return value_ = v, kOfxStatOK; }
    OfxStatus set(OfxTime, T v) override { return value_ = v, kOfxStatOK; }

private:
    T value_{};
};

template <typename Base, typename T>
ValueParam<Base, T>* MakeValueParam(OFX::Host::Param::Descriptor& d, OFX::Host::Param::SetInstance* set) {
    auto* p = new ValueParam<Base, T>(d, set);
    // Integer-valued descriptors keep their defaults as ints.
    if constexpr (!std::is_same_v<T, double>) {
        // Replaces the value the constructor stored, so a bool or choice parameter starts from the
        // descriptor's integer default. A choice's value is the index of its option.
        p->set(static_cast<T>(d.getProperties().getIntProperty(kOfxParamPropDefault, 0)));
    }
    return p;
}

class DoubleParam : public ValueParam<OFX::Host::Param::DoubleInstance, double> {
public:
    using ValueParam::ValueParam;
    // The value is constant over time, so its derivative is zero.
    OfxStatus derive(OfxTime, double& v) override { return v = 0, kOfxStatOK; }
    OfxStatus integrate(OfxTime t1, OfxTime t2, double& v) override {
        double x = 0;
        get(x);
        // The integral of a constant: a value of 40 from time 2 to time 5 gives 40 * 3 = 120, and
        // swapped times give a negative result.
        return v = x * (t2 - t1), kOfxStatOK;
    }
};

// Keeps the three channels in the order red, green, blue, starting from the three elements of the
// descriptor's default. The variants that take a time forward to those without, so a colour cannot
// vary over time either.
class RgbParam : public OFX::Host::Param::RGBInstance {
public:
    RgbParam(OFX::Host::Param::Descriptor& d, OFX::Host::Param::SetInstance* set) : RGBInstance(d, set) {
        for (int i = 0; i < 3; ++i) c_[i] = d.getProperties().getDoubleProperty(kOfxParamPropDefault, i);
    }
    OfxStatus get(double& r, double& g, double& b) override { return r = c_[0], g = c_[1], b = c_[2], kOfxStatOK; }
    OfxStatus get(OfxTime, double& r, double& g, double& b) override { return get(r, g, b); }
    OfxStatus set(double r, double g, double b) override { return c_[0] = r, c_[1] = g, c_[2] = b, kOfxStatOK; }
    OfxStatus set(OfxTime, double r, double g, double b) override { return set(r, g, b); }

private:
    double c_[3] = {};
};

bool Is(const std::string& action, const char* name) { return action == name; }

}  // namespace

// Four channels of 4, 2 or 1 bytes. A depth that is neither float nor short, including an unset
// one, counts as 8 bits.
int32_t HostImage::PixelBytes() const {
    if (depth == kOfxBitDepthFloat) return 16;
    if (depth == kOfxBitDepthShort) return 8;
    return 4;
}

// Created on first use, so a property call made while plug-ins are still loading can already be
// recorded. Entries pile up across instances, and a reader sees the refusals of the whole process
// so far.
std::vector<std::string>& RefusedPropertyCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// These properties are what the plug-in can learn about its host. They promise one depth across
// clips, RGBA only, whole frames instead of tiles, and the filter and general contexts; getImage
// and newParam below have to stay in line with them.
TestHost::TestHost() {
    _properties.setStringProperty(kOfxPropName, "org.tressa.TestHost");
    _properties.setStringProperty(kOfxPropLabel, "Tressa test host");
    _properties.setIntProperty(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
    _properties.setIntProperty(kOfxImageEffectPropSupportsMultiResolution, 1);
    _properties.setIntProperty(kOfxImageEffectPropSupportsTiles, 0);
    _properties.setIntProperty(kOfxImageEffectPropTemporalClipAccess, 0);
    // For the properties that hold several values the last argument is the slot, so the contexts
    // fill slots 0 and 1 and the depths slots 0 to 2.
    _properties.setStringProperty(kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA, 0);
    _properties.setStringProperty(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0);
    _properties.setStringProperty(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextGeneral, 1);
    _properties.setStringProperty(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthByte, 0);
    _properties.setStringProperty(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthShort, 1);
    _properties.setStringProperty(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthFloat, 2);
    _properties.setIntProperty(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
    _properties.setIntProperty(kOfxImageEffectPropSetableFrameRate, 0);
    _properties.setIntProperty(kOfxImageEffectPropSetableFielding, 0);
    _properties.setIntProperty(kOfxParamHostPropSupportsCustomInteract, 0);
    _properties.setIntProperty(kOfxParamHostPropSupportsStringAnimation, 0);
    _properties.setIntProperty(kOfxParamHostPropSupportsChoiceAnimation, 0);
    _properties.setIntProperty(kOfxParamHostPropSupportsBooleanAnimation, 0);
    _properties.setIntProperty(kOfxParamHostPropSupportsCustomAnimation, 0);
    // In OpenFX a value of -1 here means that the number of parameters is not limited.
    _properties.setIntProperty(kOfxParamHostPropMaxParameters, -1);
    _properties.setIntProperty(kOfxParamHostPropMaxPages, 0);
    _properties.setIntProperty(kOfxParamHostPropPageRowColumnCount, 0, 0);
    _properties.setIntProperty(kOfxParamHostPropPageRowColumnCount, 0, 1);
}

// Make relies on this being a TestInstance when it casts the created instance down.
OFX::Host::ImageEffect::Instance* TestHost::newInstance(void*, OFX::Host::ImageEffect::ImageEffectPlugin* plugin,
                                                        OFX::Host::ImageEffect::Descriptor& desc,
                                                        const std::string& context) {
    return new TestInstance(plugin, desc, context);
}

OFX::Host::ImageEffect::Descriptor* TestHost::makeDescriptor(OFX::Host::ImageEffect::ImageEffectPlugin* plugin) {
    return new OFX::Host::ImageEffect::Descriptor(plugin);
}
// Starts from a copy of the root descriptor, so what the plug-in described for all contexts
// carries over into the description of one context.
OFX::Host::ImageEffect::Descriptor* TestHost::makeDescriptor(const OFX::Host::ImageEffect::Descriptor& root,
                                                             OFX::Host::ImageEffect::ImageEffectPlugin* plugin) {
    return new OFX::Host::ImageEffect::Descriptor(root, plugin);
}
OFX::Host::ImageEffect::Descriptor* TestHost::makeDescriptor(const std::string& bundlePath,
                                                             OFX::Host::ImageEffect::ImageEffectPlugin* plugin) {
    return new OFX::Host::ImageEffect::Descriptor(bundlePath, plugin);
}

// Collects messages that are addressed to the host as a whole. Those sent to an effect go to
// TestInstance::vmessage and its own list.
OfxStatus TestHost::vmessage(const char* type, const char* id, const char* format, va_list args) {
    messages.push_back(std::string(type) + ": " + Format(format, args));
    (void)id;
    return kOfxStatOK;
}
OfxStatus TestHost::setPersistentMessage(const char* type, const char* id, const char* format, va_list args) {
    return vmessage(type, id, format, args);
}
OfxStatus TestHost::clearPersistentMessage() { return kOfxStatOK; }

// Swaps in the audited table for the property suite alone; other suites are returned as
// HostSupport gives them. A null result is passed on too, so a missing suite or version still
// looks missing to the plug-in.
const void* TestHost::fetchSuite(const char* suiteName, int suiteVersion) {
    const void* suite = OFX::Host::ImageEffect::Host::fetchSuite(suiteName, suiteVersion);
    if (std::strcmp(suiteName, kOfxPropertySuite) != 0 || suite == nullptr) return suite;
    if (gBaseProps == nullptr) {
        // Has to be set before MakeAuditedProps, which copies through it, and it stays set so that
        // the table is built only once.
        gBaseProps = static_cast<const OfxPropertySuiteV1*>(suite);
        MakeAuditedProps();
    }
    return &gAuditedProps;
}

// The order matters: the image effect cache must be registered before the scan, because the scan
// hands each plug-in it finds to the handler registered for its API.
LoadedPlugins::LoadedPlugins() {
    OFX::Host::PluginCache::getPluginCache()->setCacheVersion("tressaTestHostV1");
    cache.registerInCache(*OFX::Host::PluginCache::getPluginCache());
    OFX::Host::PluginCache::getPluginCache()->scanPluginFiles();
}

// The first call does the scan; later calls return the same object, which lives until the process
// ends.
LoadedPlugins& Plugins() {
    static LoadedPlugins plugins;
    return plugins;
}

// The output flag is set once from the clip's name and decides which branch the premultiplication,
// region and image functions take.
TestClip::TestClip(TestInstance* effect, OFX::Host::ImageEffect::ClipDescriptor* desc)
    : ClipInstance(effect, *desc), effect_(effect) {
    output = getName() == kOfxImageEffectOutputClipName;
}

// A clip that is not connected reports no components, which is how the plug-in can tell that an
// optional input is absent.
const std::string& TestClip::getUnmappedComponents() const {
    static const std::string rgba = kOfxImageComponentRGBA, none = kOfxImageComponentNone;
    return connected ? rgba : none;
}

// The output's is what the plug-in asked for in its clip preferences.
const std::string& TestClip::getPremult() const {
    return output ? effect_->getOutputPreMultiplication() : image.premult;
}

const std::string& TestClip::getFieldOrder() const {
    static const std::string none = kOfxImageFieldNone;
    return none;
}

// An image 96 pixels wide at scale 0.5 and aspect 1 gives 96 / 0.5 = 192, so the region is the
// same as for the full-scale frame. The output borrows the Source's size and aspect, as its own
// image gets its size only in getImage. An empty Source therefore gives an empty region.
OfxRectD TestClip::getRegionOfDefinition(OfxTime) const {
    // Canonical coordinates: the full-resolution frame, x over the pixel aspect ratio.
    const TestClip& source = effect_->Clip(kOfxImageEffectSimpleSourceClipName);
    const TestClip& of = output ? source : *this;
    return {0, 0, of.image.width / of.renderScale * of.pixelAspect, of.image.height / of.renderScale};
}

// Ignores the region asked for and hands out the whole picture. The region of definition is turned
// back into pixels, rounded up: 192 at aspect 1 and scale 0.5 is 96 again.
OFX::Host::ImageEffect::Image* TestClip::getImage(OfxTime time, const OfxRectD*) {
    const OfxRectD rod = getRegionOfDefinition(time);
    const OfxRectI rodPixels{0, 0, static_cast<int>(std::ceil(rod.x2 / pixelAspect * renderScale)),
                             static_cast<int>(std::ceil(rod.y2 * renderScale))};
    if (output) {
        const TestClip& source = effect_->Clip(kOfxImageEffectSimpleSourceClipName);
        // Depth and premultiplication follow the negotiated clip preferences, so these must have
        // been fetched before the plug-in asks for the output. The depth is set before RowBytes is
        // used, since it decides the buffer's size.
        image.depth = getPixelDepth();
        image.premult = getPremult();
        image.width = source.image.width;
        image.height = source.image.height;
        // Filled with a pattern, so that pixels the plug-in leaves show.
        auto bytes = std::make_shared<std::vector<unsigned char>>(
            static_cast<std::size_t>(image.RowBytes()) * image.height, 0xA5);
        // Shares the buffer with the image, so what the plug-in writes can be read after it lets
        // go of the image. Fetching the output again starts a new buffer, and TakeOutput sees the
        // latest one.
        outputBytes_ = bytes;
        return new TestImage(*this, bytes, image, rodPixels);
    }
    // Null is the answer for an input without a picture, whether it is unconnected or merely
    // empty.
    if (!connected || image.bytes.empty()) return nullptr;
    // Each fetch gets its own copy of the bytes, so nothing the plug-in writes into an input
    // reaches the clip's picture or a later fetch.
    return new TestImage(*this, std::make_shared<std::vector<unsigned char>>(image.bytes), image, rodPixels);
}

// Copies the rendered pixels into the clip's image and drops the buffer, so they cannot be taken
// again for a later frame. If the plug-in never fetched the output, the image's bytes stay as they
// were.
void TestClip::TakeOutput() {
    if (outputBytes_) image.bytes = *outputBytes_;
    outputBytes_.reset();
}

TestInstance::TestInstance(OFX::Host::ImageEffect::ImageEffectPlugin* plugin,
                           OFX::Host::ImageEffect::Descriptor& desc, const std::string& context)
    : Instance(plugin, desc, context, false) {}

const std::string& TestInstance::getDefaultOutputFielding() const {
    static const std::string none = kOfxImageFieldNone;
    return none;
}

// The clip gets this instance so that it can look up the Source clip when it is itself the output.
OFX::Host::ImageEffect::ClipInstance* TestInstance::newClipInstance(OFX::Host::ImageEffect::Instance*,
                                                                    OFX::Host::ImageEffect::ClipDescriptor* descriptor,
                                                                    int) {
    return new TestClip(this, descriptor);
}

OfxStatus TestInstance::vmessage(const char* type, const char*, const char* format, va_list args) {
    messages.push_back(std::string(type) + ": " + Format(format, args));
    return kOfxStatOK;
}
OfxStatus TestInstance::setPersistentMessage(const char* type, const char* id, const char* format, va_list args) {
    return vmessage(type, id, format, args);
}
// Accepts the call but keeps the recorded messages, so a test still sees an error that the plug-in
// cleared afterwards.
OfxStatus TestInstance::clearPersistentMessage() { return kOfxStatOK; }

// The project is as large as the Source's region at full scale: a 96 x 54 proxy at scale 0.5 and
// aspect 1 still reports 192 x 108.
void TestInstance::getProjectSize(double& x, double& y) const {
    const OfxRectD rod = const_cast<TestInstance*>(this)->Clip(kOfxImageEffectSimpleSourceClipName)
                             .getRegionOfDefinition(0);
    x = rod.x2, y = rod.y2;
}

// Covers the parameter types listed here; for another type the null result tells HostSupport that
// the parameter could not be made.
OFX::Host::Param::Instance* TestInstance::newParam(const std::string&, OFX::Host::Param::Descriptor& d) {
    namespace P = OFX::Host::Param;
    const std::string& type = d.getType();
    if (type == kOfxParamTypeDouble) return new DoubleParam(d, this);
    if (type == kOfxParamTypeBoolean) return MakeValueParam<P::BooleanInstance, bool>(d, this);
    if (type == kOfxParamTypeChoice) return MakeValueParam<P::ChoiceInstance, int>(d, this);
    if (type == kOfxParamTypeInteger) return MakeValueParam<P::IntegerInstance, int>(d, this);
    if (type == kOfxParamTypeRGB) return new RgbParam(d, this);
    if (type == kOfxParamTypeGroup) return new P::GroupInstance(d, this);
    if (type == kOfxParamTypePage) return new P::PageInstance(d, this);
    return nullptr;
}

// Counts the call and lets the render go on; a test stops a render through abort instead.
bool TestInstance::progressUpdate(double) {
    ++progressUpdates;
    return true;
}

// A negative abortAfter never stops the render. With abortAfter = 2 the first two checks return 0
// and the third returns 1, because the count is compared before it is raised; abortChecks is then
// 3.
int TestInstance::abort() {
    const bool stop = abortAfter >= 0 && abortChecks >= abortAfter;
    ++abortChecks;
    return stop ? 1 : 0;
}

OfxStatus TestInstance::mainEntry(const char* action, const void* handle, OFX::Host::Property::Set* inArgs,
                                  OFX::Host::Property::Set* outArgs) {
    // Recorded before the call is forwarded, so an action that fails is still in the list and the
    // order is the order of sending.
    actions.emplace_back(action);
    return Instance::mainEntry(action, handle, inArgs, outArgs);
}

// The cast is not checked: name must be a double parameter that the plug-in has defined.
void TestInstance::SetDouble(const std::string& name, double v) {
    static_cast<OFX::Host::Param::DoubleInstance*>(getParam(name))->set(v);
}
// Chooses the class by the parameter's type, so one call serves switches, choices and integers. A
// switch is on for any value other than 0, and a choice takes the option's index. The name must
// belong to one of these three types.
void TestInstance::SetInt(const std::string& name, int v) {
    OFX::Host::Param::Instance* p = getParam(name);
    if (p->getType() == kOfxParamTypeBoolean) {
        static_cast<OFX::Host::Param::BooleanInstance*>(p)->set(v != 0);
    } else if (p->getType() == kOfxParamTypeChoice) {
        static_cast<OFX::Host::Param::ChoiceInstance*>(p)->set(v);
    } else {
        static_cast<OFX::Host::Param::IntegerInstance*>(p)->set(v);
    }
}
void TestInstance::SetRgb(const std::string& name, double r, double g, double b) {
    static_cast<OFX::Host::Param::RGBInstance*>(getParam(name))->set(r, g, b);
}

// The Source image must already have the size that fits scale, since nothing is resized here: for
// 0.5 the caller hands in the 96 x 54 picture, and the window is 96 x 54 while the region of
// definition is 192 x 108 at aspect 1.
OfxStatus TestInstance::RenderFrame(double scale) {
    for (auto& [name, clip] : _clips) static_cast<TestClip*>(clip)->renderScale = scale;
    // Comes after the scale is set and before the render, because the output image takes its depth
    // and premultiplication from these preferences.
    if (!getClipPreferences()) return kOfxStatFailed;
    const OfxPointD renderScale{scale, scale};
    OfxStatus status = beginRenderAction(0, 0, 1, false, renderScale, true, false);
    // The default reply only means that the plug-in does not handle the begin action, so the
    // render goes on. After another status the sequence was not begun, and the end action is not
    // sent.
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) return status;
    OfxRectD rod{};
    getRegionOfDefinitionAction(0, renderScale, rod);
    std::map<OFX::Host::ImageEffect::ClipInstance*, OfxRectD> rois;
    // The regions found are not used further, as getImage hands out whole pictures; the call sends
    // the action to the plug-in at its place before the render.
    getRegionOfInterestAction(0, renderScale, rod, rois);
    const TestClip& source = Clip(kOfxImageEffectSimpleSourceClipName);
    const OfxRectI window{0, 0, source.image.width, source.image.height};
    status = renderAction(0, kOfxImageFieldNone, window, renderScale, true, false, false);
    // Sent whatever the render returned, so that each begun sequence is ended. The function still
    // returns the render's own status.
    endRenderAction(0, 0, 1, false, renderScale, true, false);
    // Must follow the render action, when the pixels are complete. It also runs after a failed
    // render, so the image may then hold partly written pixels or the fill pattern.
    Clip(kOfxImageEffectOutputClipName).TakeOutput();
    return status;
}

// Walks the actions once with four flags and returns a text for each broken rule, so one action
// can add several. Create, begin, render and end without a preceding clip preferences action gives
// one entry, for the begin. An empty list of actions gives none.
std::vector<std::string> OrderViolations(const std::vector<std::string>& actions) {
    std::vector<std::string> out;
    bool created = false, prefs = false, inRender = false, destroyed = false;
    for (const std::string& a : actions) {
        // Checked before the flag is set at the end of the loop, so the destroy action itself is
        // accepted and whatever follows it is reported, a second destroy included.
        if (destroyed) out.push_back(a + " after the instance was destroyed");
        if (Is(a, kOfxActionCreateInstance)) {
            if (created) out.push_back("a second create instance");
            created = true;
            continue;
        }
        if (!created) out.push_back(a + " before create instance");
        // Stays set for the rest of the list, so one fetch of the preferences covers later
        // sequences too.
        if (Is(a, kOfxImageEffectActionGetClipPreferences)) prefs = true;
        if (Is(a, kOfxImageEffectActionBeginSequenceRender)) {
            if (inRender) out.push_back("begin sequence render inside another");
            if (!prefs) out.push_back("begin sequence render before the clip preferences");
            inRender = true;
        }
        if (Is(a, kOfxImageEffectActionEndSequenceRender)) {
            if (!inRender) out.push_back("end sequence render without a begin");
            inRender = false;
        }
        // Uses the flag as left by the begin and end checks above, so a render that comes after
        // the end action is reported like one without a begin.
        if (Is(a, kOfxImageEffectActionRender) && !inRender) out.push_back("render outside a sequence render");
        if (Is(a, kOfxActionDestroyInstance)) destroyed = true;
    }
    return out;
}

}  // namespace tressa::ofxtest
