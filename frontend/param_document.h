// The declared parameters described for people and programs: `tressa params` prints them, and the
// Python module's params() hands the same document over.
#pragma once

#include <string>
#include <vector>

#include "declared_param.h"

namespace tressa {

// "slider", "percent slider", "angle", "checkbox", "colour", "popup", "layer", "group", ...
std::string ParamKindText(const DeclaredParam& param);
// A slider shown in percent.
bool IsPercent(const DeclaredParam& param);
// The default as the user writes it ("40", "25%", "#FF8800", "Hue", "on").
std::string ParamDefaultText(const DeclaredParam& param);
// Every parameter as a JSON array (indented by two), in the declared order.
std::string ParamsJson(const std::vector<DeclaredParam>& params);

}  // namespace tressa
