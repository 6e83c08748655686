// The named looks shipped with the effect: presets in the tool's own form, made from looks/*.json
// at build time (cmake/embed_looks.cmake). Every front end offers the same looks from here or from
// files generated from the same records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "preset.h"

namespace tressa {

struct Look {
    std::string_view name;         // what --look takes: "short-fur"
    std::string_view title;        // what a menu shows: "Short Fur"
    std::string_view description;  // one line
    std::string_view settings;     // the preset's JSON object of "Label": value
};

// Every look, by name.
const std::vector<Look>& Looks();
// The look called `name` (exactly), or nullptr.
const Look* FindLook(std::string_view name);
// The look's settings as a preset read from "look NAME"; throws ToolError (exit 2) for an unknown
// name, listing the names there are.
std::vector<Assignment> LookAssignments(std::string_view name);

}  // namespace tressa
