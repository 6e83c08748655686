/*
 * Scans the parameter table in order for a trimmed label: the first match wins, blank or unknown
 * gives null.
 */
#include "param_catalog.h"

#include "value_text.h"

namespace tressa {

const ParamRow* ParamCatalog::Find(std::string_view label) const {
    label = frontend::Trim(label);
    if (label.empty()) return nullptr;
    for (const ParamRow& row : kParameterTable) {
        if (frontend::SameText(UserLabel(row), label)) return &row;
    }
    return nullptr;
}

}  // namespace tressa
