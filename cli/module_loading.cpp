// The effect module a command renders through: the one given, else the one beside the tool.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "module_locator.h"
#include "module_search.h"
#include "tool_error.h"

namespace tressa::cli {
namespace fs = std::filesystem;

namespace {

// The path to load: the one given, else the one beside the tool; the loader's errors as the tool's.
template <typename Loaded>
Loaded LoadFrom(const std::string& pluginPath, Loaded (*load)(const std::string&)) {
    std::string path = pluginPath;
    if (path.empty()) {
        path = DefaultModulePath();
        if (path.empty()) {
            throw ToolError(kExitRenderFailed, ModuleNotFound(ModuleCandidates(), "give its path with --plugin PATH"));
        }
    } else {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            throw BadInput(path + ": --plugin: " + (fs::exists(path, ec) ? "not a file" : "no such file"));
        }
    }
    try {
        return load(path);
    } catch (const std::exception& e) {
        throw ToolError(kExitRenderFailed, e.what());
    }
}

std::unique_ptr<modulehost::Module> LoadPlain(const std::string& path) { return modulehost::Module::Load(path); }
std::unique_ptr<hostaudit::Module> LoadAudited(const std::string& path) { return hostaudit::Module::Load(path); }

}  // namespace

std::unique_ptr<modulehost::Module> LoadModule(const std::string& pluginPath) { return LoadFrom(pluginPath, &LoadPlain); }

std::unique_ptr<hostaudit::Module> LoadAuditedModule(const std::string& pluginPath) {
    return LoadFrom(pluginPath, &LoadAudited);
}

}  // namespace tressa::cli
