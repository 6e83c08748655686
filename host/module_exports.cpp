// The module's two exported functions; everything else in the module is hidden.
#include <type_traits>

#include "host_api.h"
#include "main_entry.h"
#include "registration.h"

#if defined(_WIN32)
#define TRESSA_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define TRESSA_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace tressa::host;

TRESSA_MODULE_EXPORT HostError MainEntry(int32_t command, HostInData* in, HostOutData* out, HostParamDef* params[],
                                         HostWorld* output, void* extra) {
    return DispatchCommand(command, in, out, params, output, extra);
}

// The host's basic suite, name and version (the last three arguments) are not read.
TRESSA_MODULE_EXPORT HostError PluginDataEntryFunction2(void* hostPointer, HostRegisterCallback callback, void*,
                                                        const char*, const char*) {
    return RegisterEffect(hostPointer, callback);
}

// The exports keep the host's signatures.
static_assert(std::is_same_v<decltype(&MainEntry), MainEntryFunction>);
static_assert(std::is_same_v<decltype(&PluginDataEntryFunction2), PluginDataEntryFunction>);
