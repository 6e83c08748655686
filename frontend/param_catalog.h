// The table's parameters looked up by the name a user types, as the tool, the Python module and
// the page take them. Our host checks at Params Setup that the module declared exactly these.
#pragma once

#include <string_view>

#include "parameter_table.h"
#include "param_values.h"

namespace tressa {

// The parameters of params/parameter_table.h, found by their user label without regard to case.
class ParamCatalog {
public:
    const ParamRow* Find(std::string_view label) const;
    const decltype(kParameterTable)& Params() const { return kParameterTable; }
    // Every value at its default.
    ParamValues Defaults() const { return DefaultParamValues(); }
};

}  // namespace tressa
