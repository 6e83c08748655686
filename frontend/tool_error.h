// How the tool fails: one line for the user and the exit status that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace tressa {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitRenderFailed = 1,  // the module or our host failed; the message carries the host result
    kExitBadInput = 2,      // bad usage, a bad file, an unknown parameter, a value out of range
    kExitCancelled = 130,   // Ctrl-C (128 + SIGINT)
};

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode Code() const { return code_; }

private:
    ExitCode code_;
};

// Bad usage or bad input: exit 2.
inline ToolError BadInput(const std::string& message) { return ToolError(kExitBadInput, message); }

}  // namespace tressa
