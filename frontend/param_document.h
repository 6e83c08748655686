// The parameters described for people and programs: `tressa params` prints them, and the Python
// module's params() hands the same document over.
#pragma once

#include <string>

#include "parameter_table.h"

namespace tressa {

// "slider", "percent slider", "angle", "checkbox", "colour", "popup", "layer", "group", ...
std::string ParamKindText(const ParamRow& param);
// The default as the user writes it ("40", "25%", "#FF8800", "Hue", "on").
std::string ParamDefaultText(const ParamRow& param);
// Every parameter of the table as a JSON array (indented by two), in the declared order.
std::string ParamsJson();

}  // namespace tressa
