// The parameters a module declared at Params Setup, looked up by label as the tool and the Python
// module take them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "declared_param.h"
#include "parameter_table.h"
#include "param_values.h"
#include "value_text.h"

namespace tressa {

// The label a user types: the declared label, or for the checkbox (declared without one) the text
// beside its box. Empty for group ends.
std::string UserLabel(const DeclaredParam& param);
ParamKind KindOf(const DeclaredParam& param);
// What the value texts need of the declared record.
frontend::ValueRules RulesOf(const DeclaredParam& param);

// The declared parameters, looked up by label without regard to case.
class ParamCatalog {
public:
    explicit ParamCatalog(const std::vector<DeclaredParam>& declared) : declared_(declared) {}
    const DeclaredParam* Find(std::string_view label) const;
    const std::vector<DeclaredParam>& Params() const { return declared_; }
    // Every value at its declared default.
    ParamValues Defaults() const;

private:
    const std::vector<DeclaredParam>& declared_;
};

}  // namespace tressa
