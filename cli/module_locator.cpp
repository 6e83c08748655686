/*
 * Works out where the module, its property list and the looks are, starting from the path of the
 * running executable. ToolPath is the anchor: ModuleCandidates passes it to the module search, and
 * DefaultModulePath picks from the resulting list. Where the build defines the build tree's paths,
 * they serve as further places to look.
 */
#include "module_locator.h"

#include <filesystem>
#include <system_error>

#include "module_search.h"

namespace tressa::cli {
namespace fs = std::filesystem;
namespace {

// Compares the files themselves, not their spelling, so a symbolic link matches its target; a path
// that cannot be examined counts as different.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string ToolPath() { return ExecutablePath(); }

std::vector<std::string> ModuleCandidates() {
    ModulePlaces places;
    places.self = ToolPath();
    places.fromSelf = TRESSA_MODULE_FROM_TOOL;
#if defined(TRESSA_BUILD_TREE_TOOL) && defined(TRESSA_BUILD_TREE_MODULE)
    places.buildTreeSelf = TRESSA_BUILD_TREE_TOOL;
    places.buildTreeModule = TRESSA_BUILD_TREE_MODULE;
#endif
    return tressa::ModuleCandidates(places);
}

std::string DefaultModulePath() { return FirstModule(ModuleCandidates()); }

std::string PropertyListPathFor(const std::string& modulePath) {
    std::error_code ec;
    const fs::path beside = fs::path(modulePath).replace_extension(".pipl");
    if (fs::is_regular_file(beside, ec)) return beside.string();
#if defined(TRESSA_BUILD_TREE_MODULE) && defined(TRESSA_BUILD_TREE_PROPERTY_LIST)
    if (SameFile(modulePath, TRESSA_BUILD_TREE_MODULE) && fs::is_regular_file(TRESSA_BUILD_TREE_PROPERTY_LIST, ec)) {
        return TRESSA_BUILD_TREE_PROPERTY_LIST;
    }
#endif
    return {};
}

std::string LooksFolder() {
    const fs::path tool = ToolPath();
#if defined(TRESSA_BUILD_TREE_TOOL) && defined(TRESSA_BUILD_TREE_LOOKS)
    if (SameFile(tool, TRESSA_BUILD_TREE_TOOL)) return TRESSA_BUILD_TREE_LOOKS;
#endif
    // Only the text is tidied here; whether the folder exists is not checked.
    return (tool.parent_path() / TRESSA_LOOKS_FROM_TOOL).lexically_normal().string();
}

}  // namespace tressa::cli
