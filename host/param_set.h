// The effect's controls, declared to the host at Params Setup.
#pragma once

#include "host_api.h"

namespace tressa::host {

// Declares the 27 parameters of params/parameter_table.h in order through the host's
// add-parameter callback. The first non-zero answer ends the declaration and is returned; the
// output record's parameter count is written (28, with the input layer) only when all succeed.
HostError DeclareParams(const HostInData& in, HostOutData& out);

}  // namespace tressa::host
