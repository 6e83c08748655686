// `tressa farm ...`: the Python package's farm (python3 -m tressa.farm ...), run by the interpreter
// the package was built for. The tool in the build tree hands it the build tree's package.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "module_locator.h"
#include "tool_error.h"

namespace tressa::cli {

int RunFarm(int argc, char** argv) {
#ifdef TRESSA_PYTHON
    std::vector<std::string> args = {TRESSA_PYTHON, "-m", "tressa.farm"};
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#ifdef TRESSA_BUILD_TREE_PYTHONPATH
    std::error_code ec;
    if (std::filesystem::equivalent(ToolPath(), TRESSA_BUILD_TREE_TOOL, ec)) {
        const char* old = std::getenv("PYTHONPATH");
        const std::string path = std::string(TRESSA_BUILD_TREE_PYTHONPATH) + (old && *old ? std::string(":") + old : "");
        setenv("PYTHONPATH", path.c_str(), 1);
    }
#endif
    std::vector<char*> argvOut;
    for (std::string& a : args) argvOut.push_back(a.data());
    argvOut.push_back(nullptr);
    execv(argvOut[0], argvOut.data());
    throw ToolError(kExitRenderFailed, std::string("farm: cannot run ") + TRESSA_PYTHON + ": " + std::strerror(errno));
#else
    (void)argc;
    (void)argv;
    throw ToolError(kExitRenderFailed, "farm: this tressa was built without the Python module (python3 -m tressa.farm)");
#endif
}

}  // namespace tressa::cli
