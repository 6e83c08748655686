// The parameter records: what the module declared, and the parameter array a render hands it.
#pragma once

#include <vector>

#include "modulehost.h"

namespace tressa::modulehost::detail {

// The records of a render's parameter array: entry 0 the input layer, then each declared record
// carrying the request's value (layers carry no image: it is given at check-out).
std::vector<host::HostParamDef> ParamArrayRecords(const std::vector<DeclaredParam>& declared,
                                                  const RenderRequest& request);

}  // namespace tressa::modulehost::detail
