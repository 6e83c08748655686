// An output written whole or not at all: a temporary file beside the target, renamed over it once
// complete; removed on every other way out.
#pragma once

#include <cstdio>
#include <string>

#include <sys/types.h>

namespace tressa::imageio {

class AtomicFile {
public:
    // Throws ImageError when the temporary file cannot be made. An existing target keeps its
    // permission bits; a new one gets those of open(..., 0666) under the umask.
    explicit AtomicFile(const std::string& target);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    std::FILE* Stream() { return file_; }
    // Flushes, syncs and renames over the target; throws ImageError on failure (nothing is left).
    void Commit();

private:
    std::string target_, path_;
    int fd_ = -1;
    std::FILE* file_ = nullptr;
};

// The permission bits a new file gets from open(..., 0666) under the process's umask.
mode_t NewFileMode();

// The whole of `path` copied to standard output; throws ImageError on a failed write.
void CopyToStandardOutput(const std::string& path);

}  // namespace tressa::imageio
