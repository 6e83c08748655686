#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <vector>

#include "codec.h"
#include "file_screening.h"

namespace tressa::imageio {
namespace {

std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

struct Loaded {
    CodecFunctions functions{};
    std::string error;
};

Loaded Load() {
    Loaded loaded;
    // Installed beside the effect module (bin/../lib/tressa), else the one of the build tree.
    const std::vector<std::string> candidates = {ExecutableFolder() + "/../lib/tressa/" TRESSA_CODEC_FILE_NAME,
                                                 TRESSA_CODEC_BUILD_PATH};
    std::string why;
    for (const std::string& path : candidates) {
        if (access(path.c_str(), R_OK) != 0) continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* e = dlerror();
            why = e != nullptr ? e : "dlopen failed";
            continue;
        }
        loaded.functions.read = reinterpret_cast<decltype(loaded.functions.read)>(dlsym(handle, "tressa_codec_read"));
        loaded.functions.write = reinterpret_cast<decltype(loaded.functions.write)>(dlsym(handle, "tressa_codec_write"));
        if (loaded.functions.read != nullptr && loaded.functions.write != nullptr) return loaded;
        why = path + " lacks the codec's functions";
    }
    loaded.error = "the " + std::string(kOpenImageIO) + " codec (" TRESSA_CODEC_FILE_NAME ") cannot be loaded" +
                   (why.empty() ? std::string(": not installed beside the tool") : ": " + why);
    for (char& c : loaded.error) {
        if (c == '\n') c = ' ';
    }
    return loaded;
}

}  // namespace

const CodecFunctions& Codec() {
    static const Loaded loaded = Load();  // once, thread-safe
    if (loaded.functions.read == nullptr) throw ImageError(loaded.error);
    return loaded.functions;
}

}  // namespace tressa::imageio
