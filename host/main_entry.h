// The command entry point: About, Global Setup, Params Setup and Render, inside one guard that
// turns anything thrown into a host result. The exported MainEntry (module_exports.cpp) is this.
#pragma once

#include <cstdint>
#include <new>

#include "host_api.h"

namespace tressa::host {

// Runs `handler` and maps what it throws: std::bad_alloc to kErrOutOfMemory, a thrown HostError
// to itself, anything else (other integer types included) to kErrInternal.
template <typename Handler>
HostError RunGuarded(Handler&& handler) noexcept {
    try {
        return handler();
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    } catch (HostError err) {
        return err;
    } catch (...) {
        return kErrInternal;
    }
}

// Writes the About text into out.message: banner, name and version, platform, description, then
// whatever the host left in the buffer, cut to 255 characters.
HostError About(const HostInData& in, HostOutData& out);

// Writes the effect's version and ORs its two global flags into what the host put there.
HostError GlobalSetup(HostOutData& out);

// One command, as MainEntry receives it. Commands other than the four handled return 0 and touch
// nothing.
HostError DispatchCommand(int32_t command, HostInData* in, HostOutData* out, HostParamDef* params[],
                          HostWorld* output, void* extra) noexcept;

}  // namespace tressa::host
