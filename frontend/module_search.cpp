/*
 * Builds an ordered list of paths to try, picks the first regular file, and words the failure if
 * there is none.
 */
#include "module_search.h"

#include <filesystem>
#include <system_error>

namespace tressa {
namespace fs = std::filesystem;

std::vector<std::string> ModuleCandidates(const ModulePlaces& places) {
    std::vector<std::string> out;
    if (!places.self.empty()) {
        // Resolved as text only: /opt/bin/tool with ../lib/m.so gives /opt/lib/m.so.
        out.push_back((fs::path(places.self).parent_path() / places.fromSelf).lexically_normal().string());
    }
    if (!places.installed.empty()) out.push_back(places.installed);
    std::error_code ec;
    // The error code makes a missing file compare as false instead of throwing, so the build
    // tree's module is simply left out.
    if (!places.self.empty() && !places.buildTreeSelf.empty() && fs::equivalent(places.self, places.buildTreeSelf, ec)) {
        out.push_back(places.buildTreeModule);
    }
    return out;
}

std::string FirstModule(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

std::string ModuleNotFound(const std::vector<std::string>& candidates, const std::string& hint) {
    // Only the preferred place is named, or "?" for an empty list.
    return "cannot find the effect module (looked for " + (candidates.empty() ? std::string("?") : candidates.front()) +
           ")" + (hint.empty() ? std::string() : "; " + hint);
}

}  // namespace tressa
