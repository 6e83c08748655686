// Registration of the effect with the host (the exported PluginDataEntryFunction2 is this).
#pragma once

#include "host_api.h"

namespace tressa::host {

// Calls `callback` once with the effect's name, match name, category, entry point, kind,
// interface version, reserved info and support address; returns its answer unchanged.
HostError RegisterEffect(void* hostPointer, HostRegisterCallback callback) noexcept;

}  // namespace tressa::host
