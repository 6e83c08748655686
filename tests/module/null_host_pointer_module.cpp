// A module that registers without handing back the host pointer it was given.
#include "host_api.h"

using namespace tressa::host;

extern "C" __attribute__((visibility("default"))) HostError MainEntry(int32_t, HostInData*, HostOutData*,
                                                                      HostParamDef**, HostWorld*, void*) {
    return kErrNone;
}

extern "C" __attribute__((visibility("default"))) HostError PluginDataEntryFunction2(
    void* /*hostPointer*/, HostRegisterCallback callback, void* /*basicSuite*/, const char* /*hostName*/,
    const char* /*hostVersion*/) {
    return callback(nullptr, "Pointerless", "Pointerless", "Tests", "MainEntry", 0x65464B54, 13, 28, 8,
                    "https://example.invalid/");
}
