// Where the effect module is: beside the tool as installed (bin/tressa, lib/tressa/Tressa.so), or,
// for the tool in the build tree, the module the same build made.
#pragma once

#include <string>
#include <vector>

namespace tressa::cli {

// The tool's own executable, resolved.
std::string ToolPath();
// Candidate paths in order of preference; the first that exists is used.
std::vector<std::string> ModuleCandidates();
// The first existing candidate, or empty.
std::string DefaultModulePath();
// The module's property list file: beside the module, or the build tree's for the build tree's
// module. Empty when there is none.
std::string PropertyListPathFor(const std::string& modulePath);

// The folder of the looks' thumbnails: share/tressa/looks as installed, or for the build tree's
// tool, looks/ of its sources.
std::string LooksFolder();

}  // namespace tressa::cli
