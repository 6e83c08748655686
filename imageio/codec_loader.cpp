#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <mutex>
#include <vector>

#include "codec.h"
#include "file_screening.h"
#include "loaded_file.h"

namespace tressa::imageio {
namespace {

std::string FolderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

// The file this reader is linked into: the tool, the Python module or the GEGL operation.
std::string ReaderFile() { return LoadedFileOf(reinterpret_cast<const void*>(&ReaderFile)); }

// Installed beside the effect module (bin/../lib/tressa of the program), else the build tree's.
// A module of the build tree (the Python module, the GEGL operation) loaded by an installed
// program takes its own tree's codec first: the installed one may be another build's, whose
// records need not match (such a Python module read every float file as "std::bad_alloc").
std::vector<std::string> Candidates() {
    const std::string built = TRESSA_CODEC_BUILD_PATH;
    const std::string buildTree = FolderOf(FolderOf(built));
    const std::string exe = ExecutablePath(), reader = ReaderFile();
    const std::string installed = FolderOf(exe) + "/../lib/tressa/" TRESSA_CODEC_FILE_NAME;
    const bool moduleOfTheBuildTree = !reader.empty() && reader != exe && reader.rfind(buildTree + "/", 0) == 0;
    if (moduleOfTheBuildTree) return {built, installed};
    return {installed, built};
}

struct Loaded {
    CodecFunctions functions{};
    std::string error;
};

Loaded Load() {
    Loaded loaded;
    const std::vector<std::string> candidates = Candidates();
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
