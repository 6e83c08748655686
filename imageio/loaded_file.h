// Where this process's code lies on disk: the running program, and the program or library that
// holds a given function. The image codec is found beside them, and so is the effect module.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tressa {

// The running program, resolved; empty when the system does not say.
inline std::string ExecutablePath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

// The file of the loaded program or library holding `address`, resolved; empty when unknown.
inline std::string LoadedFileOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : path.string();
}

}  // namespace tressa
