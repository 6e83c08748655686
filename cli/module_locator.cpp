/*
 * Derives the module's place from the running executable, which Linux names through the link
 * /proc/self/exe. ModuleCandidates builds its list from that path, and DefaultModulePath takes the
 * first entry that is a regular file. Build-tree paths come in as macros and are offered only when
 * the running tool is the build's own file, so a copy installed elsewhere does not pick them up.
 */
#include "module_locator.h"

#include <filesystem>
#include <system_error>

namespace tressa::cli {
namespace fs = std::filesystem;
namespace {

// Compares the files, not the spellings; a path that does not exist gives false, not an exception.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool IsBuildTreeTool() {
#ifdef TRESSA_BUILD_TREE_TOOL
    return SameFile(ToolPath(), TRESSA_BUILD_TREE_TOOL);
#else
    return false;
#endif
}

}  // namespace

std::string ToolPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

std::vector<std::string> ModuleCandidates() {
    std::vector<std::string> out;
    const fs::path tool = ToolPath();
    if (!tool.empty()) out.push_back((tool.parent_path() / TRESSA_MODULE_FROM_TOOL).lexically_normal().string());
#ifdef TRESSA_BUILD_TREE_MODULE
    if (IsBuildTreeTool()) out.push_back(TRESSA_BUILD_TREE_MODULE);
#endif
    return out;
}

std::string DefaultModulePath() {
    for (const std::string& candidate : ModuleCandidates()) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

std::string PropertyListPathFor(const std::string& modulePath) {
    std::error_code ec;
    const fs::path beside = fs::path(modulePath).replace_extension(".pipl");
    if (fs::is_regular_file(beside, ec)) return beside.string();
#if defined(TRESSA_BUILD_TREE_MODULE) && defined(TRESSA_BUILD_TREE_PROPERTY_LIST)
    // The fallback is tied to the build tree's own module, so that another module without a .pipl
    // beside it does not get a list describing something else.
    if (SameFile(modulePath, TRESSA_BUILD_TREE_MODULE) && fs::is_regular_file(TRESSA_BUILD_TREE_PROPERTY_LIST, ec)) {
        return TRESSA_BUILD_TREE_PROPERTY_LIST;
    }
#endif
    return {};
}

}  // namespace tressa::cli
