// The callback tables our host hands a module, one group a file.
#pragma once

#include "host_api.h"

namespace tressa::modulehost::detail {

extern const host::HostInteractCallbacks kInteractCallbacks;  // interact_callbacks.cpp
extern const host::HostUtilCallbacks kUtilCallbacks;          // util_callbacks.cpp
extern const host::HostUtilCallbacks kCountingUtilCallbacks;  // the same, with the math counted
extern const host::HostBasicSuite kBasicSuite;                // suite_callbacks.cpp

}  // namespace tressa::modulehost::detail
