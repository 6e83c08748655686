// Parameter values as the user writes them ("Length=40", "Opacity=25%", "Color=#ff8800"), turned
// into the host's raw form against the rows of the parameter table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyframes.h"
#include "param_catalog.h"
#include "preset.h"
#include "value_text.h"

namespace tressa {

// Sets one parameter from its text, or from its keyframes as they stand at `frame`; throws
// ToolError (exit 2) naming the origin, the label and the valid range or choices.
void Apply(const ParamCatalog& catalog, const Assignment& assignment, ParamValues& values, int64_t frame = 0);
// Sets one parameter from the constant text of `assignment` (one key's, for keyframes).
void ApplyConstant(const ParamRow& param, const Assignment& assignment, ParamValues& values);
// The parameter named in `assignment`; throws ToolError (exit 2) when none has that label.
const ParamRow& FindParam(const ParamCatalog& catalog, const Assignment& assignment);
// Throws ToolError (exit 2): "ORIGIN: LABEL[ at frame N]: CAUSE".
[[noreturn]] void Refuse(const Assignment& assignment, std::string_view label, const std::string& cause);

// Defaults, then the preset at `frame`, then --set in order (the later one wins).
ParamValues ResolveValues(const ParamCatalog& catalog, const std::vector<Assignment>& preset,
                          const std::vector<Assignment>& sets, int64_t frame = 0);

// The value of one parameter in the form --set accepts.
std::string FormatValue(const ParamRow& param, const ParamValues& values);

}  // namespace tressa
