// The effect's controls, declared to the host at Params Setup.
#pragma once

#include "host_api.h"

namespace tressa::host {

// Declares the rows of params/parameter_table.h in order through the host's add-parameter
// callback. The first non-zero answer ends the declaration and is returned; the output record's
// parameter count (the rows and the input layer) is written only when all succeed.
HostError DeclareParams(const HostInData& in, HostOutData& out);

}  // namespace tressa::host
