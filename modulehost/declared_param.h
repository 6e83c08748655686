// A parameter record as a module declared it to our host, with the texts behind its pointers
// copied out, and the one check that a module declared exactly the parameter table's rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_api.h"

namespace tressa {

// A parameter record as the module declared it, with the texts behind its pointers copied out.
struct DeclaredParam {
    host::HostParamDef record{};   // as received; its pointers are valid while the module is loaded
    int32_t indexPassed = 0;       // the index argument of add parameter (-1: append)
    std::string label;             // record.name
    std::string text;              // checkbox: the text beside the box; popup: the choice string
    std::vector<std::string> choices;  // popup: the choices split at '|'
    int32_t Id() const { return record.id; }
    int32_t Type() const { return record.type; }
};

// The record as received at add parameter (index: the call's index argument), with the texts
// behind its pointers copied out.
DeclaredParam DeclaredFromRecord(const host::HostParamDef& record, int32_t indexPassed);

// Empty when `declared` are the rows of params/parameter_table.h, in order, each with the fields
// of its kind as the table has them; else one line naming the first difference. The front ends
// read values, ranges and texts from the table, so a module that declares anything else cannot be
// driven by them.
std::string DifferenceFromTable(const std::vector<DeclaredParam>& declared);

}  // namespace tressa
