// A module that breaks the rules of borrowing on purpose, one way per render time, so the tests
// can show that our host's audit reports each broken balance. Time 0 behaves.
#include <cstring>
#include <stdexcept>
#include <thread>

#include "host_api.h"
#ifdef MISBEHAVING_DECLARES_THE_TABLE
#include "param_set.h"
#include "parameter_table.h"
#endif

using namespace tressa::host;

namespace {

// The tool loads only a module that declares the parameter table; the host's own tests take one layer.
#ifdef MISBEHAVING_DECLARES_THE_TABLE
constexpr int32_t kLayerIndex = tressa::param::kMapLayer;
#else
constexpr int32_t kLayerIndex = 1;
#endif

const HostWorldSuite2* AcquireWorldSuite(const HostInData& in, int32_t version = kWorldSuiteVersion) {
    const void* suite = nullptr;
    if (in.basicSuite->acquireSuite(kWorldSuiteName, version, &suite) != kErrNone) return nullptr;
    return static_cast<const HostWorldSuite2*>(suite);
}

HostError Misbehave(int32_t mode, HostInData& in, HostOutData& out, HostParamDef** params, HostWorld* output) {
    HostParamDef record{};
    HostWorld world{};
    const HostBasicSuite& basic = *in.basicSuite;
    switch (mode) {
        case 0: {  // everything given back
            in.interact->checkoutParam(in.effectRef, kLayerIndex, in.currentTime, in.timeStep, in.timeScale, &record);
            in.interact->checkinParam(in.effectRef, &record);
            const HostWorldSuite2* ws = AcquireWorldSuite(in);
            ws->createWorld(in.effectRef, 4, 4, 0, kPixelFormatArgb32, &world);
            ws->disposeWorld(in.effectRef, &world);
            return basic.releaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        }
        case 1:  // a check-out never checked in
            return in.interact->checkoutParam(in.effectRef, kLayerIndex, in.currentTime, in.timeStep, in.timeScale,
                                              &record);
        case 2: {  // a world never disposed
            const HostWorldSuite2* ws = AcquireWorldSuite(in);
            ws->createWorld(in.effectRef, 4, 4, 0, kPixelFormatArgb32, &world);
            return basic.releaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        }
        case 3:  // a suite never released
            AcquireWorldSuite(in);
            return kErrNone;
        case 4:  // a suite released twice
            AcquireWorldSuite(in);
            basic.releaseSuite(kWorldSuiteName, kWorldSuiteVersion);
            basic.releaseSuite(kWorldSuiteName, kWorldSuiteVersion);
            return kErrNone;
        case 5:  // released under another version
            AcquireWorldSuite(in);
            basic.releaseSuite(kWorldSuiteName, 1);
            return kErrNone;
        case 6: {  // the World Suite released before its world is disposed
            const HostWorldSuite2* ws = AcquireWorldSuite(in);
            ws->createWorld(in.effectRef, 4, 4, 0, kPixelFormatArgb32, &world);
            basic.releaseSuite(kWorldSuiteName, kWorldSuiteVersion);
            return ws->disposeWorld(in.effectRef, &world);
        }
        case 7:  // a check-in of a record never checked out
            return in.interact->checkinParam(in.effectRef, &record);
        case 8: {  // a dispose of a world never created
            const HostWorldSuite2* ws = AcquireWorldSuite(in);
            ws->disposeWorld(in.effectRef, &world);
            return basic.releaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        }
        case 9:  // a callback with another effect reference
            return in.interact->progress(&record, 1, 2);
        case 10:  // text longer than the message buffer
            in.utils->ansi.sprintf(out.message, "%300s", "x");
            return kErrNone;
        case 11:  // the same suite acquired twice in one render
            AcquireWorldSuite(in);
            AcquireWorldSuite(in);
            basic.releaseSuite(kWorldSuiteName, kWorldSuiteVersion);
            return basic.releaseSuite(kWorldSuiteName, kWorldSuiteVersion);
        case 12:  // an exception out of the entry point
            throw std::runtime_error("escaped");
        case 13: {  // the threads suite never released
            const void* suite = nullptr;
            return basic.acquireSuite(kRenderThreadsSuiteName, kRenderThreadsSuiteVersion, &suite);
        }
        case 14: {  // the threads suite asked after its release
            const void* suite = nullptr;
            if (basic.acquireSuite(kRenderThreadsSuiteName, kRenderThreadsSuiteVersion, &suite) != kErrNone)
                return kErrInternal;
            basic.releaseSuite(kRenderThreadsSuiteName, kRenderThreadsSuiteVersion);
            static_cast<const HostRenderThreadsSuite1*>(suite)->threadsForRender(in.effectRef);
            return kErrNone;
        }
        case 15: {  // progress from a thread of its own
            std::thread([&] { in.interact->progress(in.effectRef, 1, 2); }).join();
            return kErrNone;
        }
        case 16: {  // a check-out from a thread of its own
            std::thread([&] {
                in.interact->checkoutParam(in.effectRef, kLayerIndex, in.currentTime, in.timeStep, in.timeScale, &record);
            }).join();
            return kErrNone;
        }
        case 17:  // a write into the input layer
            static_cast<unsigned char*>(params[0]->u.layer.image.data)[5] ^= 1;
            return kErrNone;
        case 18: {  // a write into the checked-out map layer
            in.interact->checkoutParam(in.effectRef, kLayerIndex, in.currentTime, in.timeStep, in.timeScale, &record);
            if (record.u.layer.image.data != nullptr) static_cast<unsigned char*>(record.u.layer.image.data)[2] ^= 1;
            in.interact->checkinParam(in.effectRef, &record);
            return kErrNone;
        }
        case 19:  // progress past its total
            in.interact->progress(in.effectRef, 5, 2);
            return kErrNone;
        case 20:  // progress of nothing, below zero
            in.interact->progress(in.effectRef, -7, 0);
            return kErrNone;
        case 21:  // the output record overwritten
            output->rowBytes += 4;
            return kErrNone;
        default:
            return kErrNone;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HostError MainEntry(int32_t command, HostInData* in,
                                                                      HostOutData* out, HostParamDef* params[],
                                                                      HostWorld* output, void* /*extra*/) {
    switch (command) {
        case kCmdParamsSetup: {
#ifdef MISBEHAVING_DECLARES_THE_TABLE
            return DeclareParams(*in, *out);
#endif
            HostParamDef def{};
            def.id = kLayerIndex;
            def.type = 0;
            std::strcpy(def.name, "Layer");
            def.u.layer.defaultLayer = -1;
            const HostError err = in->interact->addParam(in->effectRef, -1, &def);
            if (err == kErrNone) out->paramCount = 2;
            return err;
        }
        case kCmdRender:
            return Misbehave(in->currentTime, *in, *out, params, output);
        default:
            return kErrNone;
    }
}

extern "C" __attribute__((visibility("default"))) HostError PluginDataEntryFunction2(
    void* hostPointer, HostRegisterCallback callback, void* /*basicSuite*/, const char* /*hostName*/,
    const char* /*hostVersion*/) {
    return callback(hostPointer, "Misbehaving", "Misbehaving", "Tests", "MainEntry", 0x65464B54, 13, 28, 8,
                    "https://example.invalid/");
}
