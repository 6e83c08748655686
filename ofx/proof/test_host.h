// An OpenFX host for the tests, built on the SDK's HostSupport library: it loads the bundles on
// OFX_PLUGIN_PATH, keeps parameter values (constant over time), hands the clips the images a test
// gives them, aborts on request after a number of abort checks, and keeps an audit of every action
// called and of every property call the plug-in made that the host refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// HostSupport's headers need one another in this order.
#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxPixels.h"
#include "ofxhBinary.h"
#include "ofxhPropertySuite.h"
#include "ofxhClip.h"
#include "ofxhParam.h"
#include "ofxhMemory.h"
#include "ofxhImageEffect.h"
#include "ofxhPluginAPICache.h"
#include "ofxhPluginCache.h"
#include "ofxhHost.h"
#include "ofxhImageEffectAPI.h"

namespace tressa::ofxtest {

// An image as a test hands it to a clip: RGBA rows bottom-up, depth kOfxBitDepth*.
struct HostImage {
    std::string depth = kOfxBitDepthByte;
    std::string premult = kOfxImageUnPreMultiplied;
    int32_t width = 0, height = 0;
    std::vector<unsigned char> bytes;
    int32_t PixelBytes() const;
    int32_t RowBytes() const { return width * PixelBytes(); }
};

class TestInstance;

class TestHost : public OFX::Host::ImageEffect::Host {
public:
    TestHost();
    OFX::Host::ImageEffect::Instance* newInstance(void* clientData, OFX::Host::ImageEffect::ImageEffectPlugin* plugin,
                                                  OFX::Host::ImageEffect::Descriptor& desc,
                                                  const std::string& context) override;
    OFX::Host::ImageEffect::Descriptor* makeDescriptor(OFX::Host::ImageEffect::ImageEffectPlugin* plugin) override;
    OFX::Host::ImageEffect::Descriptor* makeDescriptor(const OFX::Host::ImageEffect::Descriptor& rootContext,
                                                       OFX::Host::ImageEffect::ImageEffectPlugin* plug) override;
    OFX::Host::ImageEffect::Descriptor* makeDescriptor(const std::string& bundlePath,
                                                       OFX::Host::ImageEffect::ImageEffectPlugin* plug) override;
    OfxStatus vmessage(const char* type, const char* id, const char* format, va_list args) override;
    OfxStatus setPersistentMessage(const char* type, const char* id, const char* format, va_list args) override;
    OfxStatus clearPersistentMessage() override;
    const void* fetchSuite(const char* suiteName, int suiteVersion) override;

    std::vector<std::string> messages;  // every message, "type: text"
};

// The plug-in cache over OFX_PLUGIN_PATH, loaded once a process.
struct LoadedPlugins {
    TestHost host;
    OFX::Host::ImageEffect::PluginCache cache{host};
    LoadedPlugins();
};
LoadedPlugins& Plugins();

// Property calls the host refused, "propGetInt OfxImageClipPropConnected", across every instance.
std::vector<std::string>& RefusedPropertyCalls();

class TestClip : public OFX::Host::ImageEffect::ClipInstance {
public:
    TestClip(TestInstance* effect, OFX::Host::ImageEffect::ClipDescriptor* desc);
    const std::string& getUnmappedBitDepth() const override { return image.depth; }
    const std::string& getUnmappedComponents() const override;
    const std::string& getPremult() const override;
    double getAspectRatio() const override { return pixelAspect; }
    double getFrameRate() const override { return 25; }
    void getFrameRange(double& start, double& end) const override { start = 0, end = 1; }
    const std::string& getFieldOrder() const override;
    bool getConnected() const override { return connected; }
    double getUnmappedFrameRate() const override { return 25; }
    void getUnmappedFrameRange(double& start, double& end) const override { start = 0, end = 1; }
    bool getContinuousSamples() const override { return false; }
    OFX::Host::ImageEffect::Image* getImage(OfxTime time, const OfxRectD* optionalBounds) override;
    OfxRectD getRegionOfDefinition(OfxTime time) const override;

    HostImage image;          // the input's pixels, or the output's once rendered
    bool connected = false;
    double pixelAspect = 1;
    double renderScale = 1;   // the scale the images are handed at
    bool output = false;
    // After a render: the output's pixels into `image`.
    void TakeOutput();

private:
    TestInstance* effect_;
    std::shared_ptr<std::vector<unsigned char>> outputBytes_;
};

class TestInstance : public OFX::Host::ImageEffect::Instance {
public:
    TestInstance(OFX::Host::ImageEffect::ImageEffectPlugin* plugin, OFX::Host::ImageEffect::Descriptor& desc,
                 const std::string& context);
    const std::string& getDefaultOutputFielding() const override;
    OFX::Host::ImageEffect::ClipInstance* newClipInstance(OFX::Host::ImageEffect::Instance* plugin,
                                                          OFX::Host::ImageEffect::ClipDescriptor* descriptor,
                                                          int index) override;
    OfxStatus vmessage(const char* type, const char* id, const char* format, va_list args) override;
    OfxStatus setPersistentMessage(const char* type, const char* id, const char* format, va_list args) override;
    OfxStatus clearPersistentMessage() override;
    void getProjectSize(double& x, double& y) const override;
    void getProjectOffset(double& x, double& y) const override { x = y = 0; }
    void getProjectExtent(double& x, double& y) const override { getProjectSize(x, y); }
    double getProjectPixelAspectRatio() const override { return 1; }
    double getEffectDuration() const override { return 1; }
    double getFrameRate() const override { return 25; }
    double getFrameRecursive() const override { return 0; }
    void getRenderScaleRecursive(double& x, double& y) const override { x = y = 1; }
    OFX::Host::Param::Instance* newParam(const std::string& name, OFX::Host::Param::Descriptor& descriptor) override;
    OfxStatus editBegin(const std::string&) override { return kOfxStatOK; }
    OfxStatus editEnd() override { return kOfxStatOK; }
    void progressStart(const std::string&, const std::string&) override { ++progressStarts; }
    void progressEnd() override { ++progressEnds; }
    bool progressUpdate(double t) override;
    double timeLineGetTime() override { return 0; }
    void timeLineGotoTime(double) override {}
    void timeLineGetBounds(double& t1, double& t2) override { t1 = 0, t2 = 1; }
    int abort() override;
    OfxStatus mainEntry(const char* action, const void* handle, OFX::Host::Property::Set* inArgs,
                        OFX::Host::Property::Set* outArgs) override;

    TestClip& Clip(const std::string& name) { return *static_cast<TestClip*>(getClip(name)); }
    // Sets a parameter by its script name; the values stay constant over time.
    void SetDouble(const std::string& name, double v);
    void SetInt(const std::string& name, int v);
    void SetRgb(const std::string& name, double r, double g, double b);

    // Renders one frame at render scale `scale` over the Source's whole region; the status.
    OfxStatus RenderFrame(double scale);

    int64_t abortAfter = -1;  // abort checks answered "go on" before the first "stop"; -1 never
    int64_t abortChecks = 0;
    int64_t progressUpdates = 0;
    int32_t progressStarts = 0, progressEnds = 0;
    std::vector<std::string> actions;     // in the order called
    std::vector<std::string> messages;
};

// The order rules the audit applies to `actions`; empty when they hold.
std::vector<std::string> OrderViolations(const std::vector<std::string>& actions);

}  // namespace tressa::ofxtest
