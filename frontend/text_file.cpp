/*
 * Reads a whole file into a string through POSIX descriptors and turns failures into one-line
 * BadInput errors. The size is tested twice: fstat refuses a large regular file before any read,
 * and the read loop counts the bytes that actually arrive, which also bounds pipes, devices and
 * files that grow meanwhile.
 */
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool_error.h"
#include "value_text.h"

namespace tressa {
namespace {

// Closes the descriptor on every exit.
struct Descriptor {
    // -1 marks a failed open, so the destructor closes nothing when the error unwinds.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

std::string SizeText(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::string ReadTextFile(const std::string& path, const char* what, size_t limit) {
    const std::string name = frontend::Printable(path);
    Descriptor file;
    if ((file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        // A folder is opened fine for reading on some systems and not on others; say what it is.
        if (errno == EISDIR) throw BadInput(name + ": is a directory, not a " + what + " file");
        throw BadInput(name + ": cannot open the " + what + ": " + std::strerror(errno));
    }
    struct stat st {};
    // A failing fstat is no error in itself, because the loop below still enforces the limit.
    if (fstat(file.fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw BadInput(name + ": is a directory, not a " + what + " file");
        if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) {
            throw BadInput(name + ": the " + what + " is larger than " + SizeText(limit));
        }
    }
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EISDIR) throw BadInput(name + ": is a directory, not a " + what + " file");
            throw BadInput(name + ": cannot read the " + what + ": " + std::strerror(errno));
        }
        if (n == 0) return text;
        // Tested before appending, so text never grows past limit; a file of exactly limit bytes
        // is accepted.
        if (text.size() + static_cast<size_t>(n) > limit) {
            throw BadInput(name + ": the " + what + " is larger than " + SizeText(limit) + " (or never ends)");
        }
        text.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace tressa
