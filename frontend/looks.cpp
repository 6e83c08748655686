/*
 * Looks are matched by exact name in a linear scan, and the settings text found is parsed by the
 * ordinary preset parser, with the look's name passed along as its source.
 */
#include "looks.h"

#include "tool_error.h"
#include "value_text.h"

namespace tressa {

const Look* FindLook(std::string_view name) {
    for (const Look& look : Looks()) {
        if (look.name == name) return &look;
    }
    // LookAssignments relies on this null to build its list of valid names.
    return nullptr;
}

std::vector<Assignment> LookAssignments(std::string_view name) {
    const Look* look = FindLook(name);
    if (look == nullptr) {
        std::string names;
        for (const Look& l : Looks()) names += (names.empty() ? "" : ", ") + std::string(l.name);
        throw BadInput("look " + frontend::Quoted(name) + ": no such look; the looks are " + names);
    }
    return ParsePreset(look->settings, "look " + std::string(look->name));
}

}  // namespace tressa
