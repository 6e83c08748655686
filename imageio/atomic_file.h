// Where an output's bytes go. A regular file, a new name or a symbolic link is written whole under a
// temporary name beside it and renamed over it, as mv and compilers replace a file (a link is
// replaced by the new file; what it pointed to is left as it was); removed on every other way out.
// "-" (standard output), a character device, a FIFO or a socket, links to them followed, is written
// into as it stands: nothing is renamed over what is not a regular file. The temporary file is
// locked (flock) while its writer has it open, so that one whose writer is gone can be told apart.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/types.h>

namespace tressa::imageio {

class AtomicFile {
public:
    // Throws ImageError when the temporary file cannot be made or the stream cannot be opened. A
    // replaced regular file keeps its mode less the set-user-ID and set-group-ID bits, and its owner
    // and group as far as the process may give them; a new one gets open(..., 0666) under the umask.
    explicit AtomicFile(const std::string& target);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // What messages call the output: its path, or "standard output" for "-".
    const std::string& Name() const { return name_; }
    int Descriptor() const { return fd_; }
    // False for a stream: an encoder that seeks writes into memory first and hands it to Write.
    bool Seekable() const { return !streaming_; }
    // A file's stream (Seekable only).
    std::FILE* Stream();
    // All of `size` bytes at the descriptor; throws ImageError.
    void Write(const void* data, size_t size);
    // Flushes, and for a file syncs and renames it over the target; throws ImageError on failure
    // (no temporary file is left).
    void Commit();

private:
    std::string target_, name_, path_;
    int fd_ = -1;
    bool streaming_ = false, ownsDescriptor_ = true;
    std::FILE* file_ = nullptr;
};

// Whether `target` is written into rather than replaced: "-", or what exists and is neither a
// regular file nor a directory.
bool WrittenInto(const std::string& target);

// The permission bits a new file gets from open(..., 0666) under the process's umask.
mode_t NewFileMode();

}  // namespace tressa::imageio
