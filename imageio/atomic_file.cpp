/*
 * Writes an output under a temporary name beside its target, so that a rename can put it in place
 * in one step. Commit flushes, closes and renames; the destructor of an object that was not
 * committed unlinks the temporary. A non-empty path_ marks a temporary still to be removed.
 * CopyToStandardOutput separately streams a finished file to standard output.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "file_screening.h"

namespace tressa::imageio {

// The permission bits a new file gets from open(..., 0666).
mode_t NewFileMode() {
    // Read once per process, so later changes of the mask are not seen. A line with 0022 parses as
    // octal and gives 0666 & ~022 = 0644.
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
        // umask can only be read by setting it, hence the second call that restores the value.
        const mode_t current = umask(022);
        umask(current);
        return current;
    }();
    return 0666 & ~mask;
}
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

std::string SystemMessage(int error) { return std::strerror(error); }


}  // namespace

AtomicFile::AtomicFile(const std::string& target) : target_(target), path_(target + ".tmpXXXXXX") {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) Fail(target, "is a directory");
    // mkstemp fills in the X characters inside path_, which from then on names the real file.
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        path_.clear();
        const std::filesystem::path parent = std::filesystem::path(target).parent_path();
        Fail(target, "cannot create the output in " + (parent.empty() ? std::string(".") : parent.string()) + ": " +
                         SystemMessage(error));
    }
    // mkstemp creates the file for its owner only, so the mode is set explicitly: that of the
    // regular file being replaced, or a new file's.
    const mode_t mode = exists && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777) : NewFileMode();
    if (fchmod(fd_, mode) != 0) Fail(target, "cannot set permissions: " + SystemMessage(errno));
    file_ = fdopen(fd_, "wb");
    if (file_ == nullptr) Fail(target, "cannot write: " + SystemMessage(errno));
}

AtomicFile::~AtomicFile() {
    // fclose also closes fd_, so only one of the two may run.
    if (file_ != nullptr) std::fclose(file_);
    else if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
}

void AtomicFile::Commit() {
    // The data must reach the disk before the rename gives it the target's name.
    if (std::fflush(file_) != 0 || fsync(fd_) != 0) Fail(target_, "cannot write: " + SystemMessage(errno));
    std::FILE* file = file_;
    // Cleared before fclose, which ends the stream even when it fails; the destructor must not
    // close it again.
    file_ = nullptr;
    fd_ = -1;
    if (std::fclose(file) != 0) Fail(target_, "cannot write: " + SystemMessage(errno));
    if (std::rename(path_.c_str(), target_.c_str()) != 0) Fail(target_, "cannot replace the file: " + SystemMessage(errno));
    path_.clear();
}

void CopyToStandardOutput(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("standard output", "cannot read the encoded image back: " + SystemMessage(errno));
    char buffer[1 << 16];
    int error = 0;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = errno;
            break;
        }
        // write may take less than asked: after 40000 of 65536 bytes, the next turn sends the
        // remaining 25536.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                error = errno;
                break;
            }
            done += put;
        }
        if (error != 0) break;
    }
    close(fd);
    if (error != 0) Fail("standard output", "cannot write: " + SystemMessage(error));
}

}  // namespace tressa::imageio
