// The tool's commands. Each returns the exit status or throws ToolError with a one-line message.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "host_api.h"
#include "minihost.h"

namespace tressa::cli {

struct RenderOptions {
    std::string input;                 // empty: the built-in sample
    std::string output;
    std::string mapLayer;              // empty: the effect's own layer
    int32_t depth = 0;                 // 8 or 16; 0: 16 for a 16-bit input, else 8
    std::vector<std::string> sets;     // "LABEL=VALUE", later ones win
    std::string preset;                // JSON file; --set wins over it
    std::string downsample;            // "N/D" or "N/D,N/D"
    std::string pixelAspect;           // "N/D"
    bool quiet = false;
    bool forceProgress = false;        // draw the bar even when stderr is not a terminal
    bool verbose = false;              // print the settings used
};

// Whole factors of --downsample "1/2" or "1/2,1/4": 1 to 8 each way.
struct Downsample {
    int32_t x = 1, y = 1;
};
Downsample ParseDownsample(const std::string& text);
// A positive ratio N/D (or N).
host::HostRational ParsePixelAspect(const std::string& text);

// Loads the module: `pluginPath`, or the one beside the tool when empty.
std::unique_ptr<minihost::Module> LoadModule(const std::string& pluginPath);

int RunRender(const RenderOptions& options, const std::string& pluginPath);
int RunParams(const minihost::Module& module, bool json, std::ostream& out);
int RunAbout(const minihost::Module& module, std::ostream& out);
int RunInfo(const minihost::Module& module, std::ostream& out);

}  // namespace tressa::cli
