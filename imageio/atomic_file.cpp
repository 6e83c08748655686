#include "atomic_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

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

bool IntoKind(mode_t mode) { return !S_ISREG(mode) && !S_ISDIR(mode); }

// A socket file is written by connecting to it; -1 with errno set when that fails.
int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The replaced file's owner and group on the new one where the process may give them: root gives
// both, anyone else their own file's group when they belong to it. False when the group is not kept.
bool KeepOwner(int fd, const struct stat& old) {
    struct stat now {};
    if (fstat(fd, &now) != 0) return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
    if (fchown(fd, old.st_uid, old.st_gid) == 0) return true;
    return now.st_gid == old.st_gid || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

}  // namespace

bool WrittenInto(const std::string& target) {
    struct stat st {};
    return target == "-" || (::stat(target.c_str(), &st) == 0 && IntoKind(st.st_mode));
}

AtomicFile::AtomicFile(const std::string& target) : target_(target), name_(target == "-" ? "standard output" : target) {
    if (target == "-") {
        fd_ = STDOUT_FILENO;
        streaming_ = true;
        ownsDescriptor_ = false;
        return;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) Fail(target, "is a directory");
    if (exists && IntoKind(existing.st_mode)) {
        streaming_ = true;
        fd_ = S_ISSOCK(existing.st_mode) ? ConnectTo(target) : open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) Fail(target, "cannot open: " + SystemMessage(errno));
        // Swapped for a file since the look: written into, it would be left half old.
        if (fstat(fd_, &existing) != 0 || !IntoKind(existing.st_mode)) Fail(target, "changed while it was opened");
        return;
    }
    path_ = target + ".tmpXXXXXX";
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) {
        const int error = errno;
        path_.clear();
        const std::filesystem::path parent = std::filesystem::path(target).parent_path();
        Fail(target, "cannot create the output in " + (parent.empty() ? std::string(".") : parent.string()) + ": " +
                         SystemMessage(error));
    }
    // Held while the writer lives: a clean-up (the farm's) then removes only what no one writes.
    (void)flock(fd_, LOCK_EX | LOCK_NB);
    // A link is replaced, not what it points to: the new file is a new one.
    struct stat old {};
    const bool replacing = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    mode_t mode = replacing ? old.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID} : NewFileMode();
    // Under another group the group's bits would grant what the old group had: it gets the others' bits.
    if (replacing && !KeepOwner(fd_, old)) mode = (mode & ~mode_t{S_IRWXG}) | ((mode & S_IRWXO) << 3);
    if (fchmod(fd_, mode) != 0) Fail(target, "cannot set permissions: " + SystemMessage(errno));
}

AtomicFile::~AtomicFile() {
    if (file_ != nullptr) std::fclose(file_);
    else if (fd_ >= 0 && ownsDescriptor_) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
}

std::FILE* AtomicFile::Stream() {
    if (file_ == nullptr) {
        file_ = fdopen(fd_, "wb");
        if (file_ == nullptr) Fail(name_, "cannot write: " + SystemMessage(errno));
    }
    return file_;
}

void AtomicFile::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) Fail(name_, "cannot write: " + SystemMessage(put < 0 ? errno : EIO));
        bytes += put;
        size -= static_cast<size_t>(put);
    }
}

void AtomicFile::Commit() {
    if (file_ != nullptr && std::fflush(file_) != 0) Fail(name_, "cannot write: " + SystemMessage(errno));
    // A device or a pipe has nothing to sync.
    if (!streaming_ && fsync(fd_) != 0) Fail(name_, "cannot write: " + SystemMessage(errno));
    std::FILE* file = std::exchange(file_, nullptr);
    const int fd = std::exchange(fd_, -1);
    if (file != nullptr ? std::fclose(file) != 0 : ownsDescriptor_ && close(fd) != 0) {
        Fail(name_, "cannot write: " + SystemMessage(errno));
    }
    if (streaming_) return;
    if (std::rename(path_.c_str(), target_.c_str()) != 0) Fail(target_, "cannot replace the file: " + SystemMessage(errno));
    path_.clear();
}

}  // namespace tressa::imageio
