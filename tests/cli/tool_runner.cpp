/*
 * Runs the tool as a child process with stdout and stderr on pipes, and offers the file helpers
 * the tests need around it. The ToolProcess constructor forks and execs; WaitForError and Wait
 * collect output through Pump into run_, and Wait then reaps the child and records how it ended.
 * RunTool is the constructor and Wait in one step. A descriptor of -1 means that stream is closed,
 * and a pid_ of -1 that there is no child left to reap.
 */
#include "tool_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tressa::clitest {
namespace fs = std::filesystem;
namespace {

// Reads whatever is ready from the open descriptors; closes each at end of file.
void Pump(int& outFd, int& errFd, std::string& out, std::string& err, int timeoutMs) {
    // Watching both pipes at once keeps the tool from blocking on a full one while the other is
    // being read. A call does at most one read per pipe, so callers loop.
    pollfd fds[2];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (n == 0) return;
    // A timeout or an interrupted poll just returns with nothing read.
    if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return;
    for (int i = 0; i < n; ++i) {
        // A hang-up may come without POLLIN, and the read that follows is what reports end of
        // file.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        // Both references are chosen before the descriptor is set to -1, as the choice compares
        // against it.
        std::string& to = fds[i].fd == outFd ? out : err;
        int& fd = fds[i].fd == outFd ? outFd : errFd;
        if (got > 0) {
            to.append(buffer, static_cast<size_t>(got));
        } else {
            close(fd);
            fd = -1;
        }
    }
}

}  // namespace

// A carriage return drops the text gathered so far, so "10%\r20%\rdone\n" gives just "done". Empty
// lines are left out.
std::vector<std::string> ToolRun::ErrorLines() const {
    std::vector<std::string> lines;
    std::string line;
    for (char c : err) {
        if (c == '\n' || c == '\r') {
            if (c == '\n' && !line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

ToolProcess::ToolProcess(const std::vector<std::string>& args, const fs::path& cwd) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv{TRESSA_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers lead into the strings of argv, so argv must not change from here until execv.
    // The null pointer ends the list as execv requires.
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        // The change of folder comes before execv, so a relative tool path would be looked up from
        // cwd. _exit skips the exit handlers and buffered output copied from the test process.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    // While the parent held a write end, its reads would never see end of file.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

// A child is left here when a test ends without Wait; it is killed and reaped so that it does not
// outlive the test.
ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool ToolProcess::WaitForError(const std::string& text) {
    // Searches all of stderr so far, so text split over two reads, or printed before the call, is
    // found.
    while (run_.err.find(text) == std::string::npos) {
        if (outFd_ < 0 && errFd_ < 0) return false;
        Pump(outFd_, errFd_, run_.out, run_.err, 60000);
    }
    return true;
}

namespace {
// True once the process has a handler for `signal` (its SigCgt mask in /proc), false if it is
// gone. A signal sent before the handler is installed would kill a slow starting tool outright.
bool CatchesSignal(int pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        // The number starts after the 7 characters of "SigCgt:". Signal n is bit n - 1: with mask
        // 4002, SIGINT (2) and SIGTERM (15) are caught.
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        return ((mask >> (signal - 1)) & 1u) != 0;
    }
    return false;
}
}  // namespace

void ToolProcess::Signal(int signal) {
    // Up to 2000 steps of 5 ms; after that the signal is sent anyway. Needs the child, so it must
    // come before Wait.
    for (int waited = 0; waited < 10000 && !CatchesSignal(pid_, signal); waited += 5) usleep(5000);
    kill(pid_, signal);
}

void ToolProcess::CloseError() {
    if (errFd_ >= 0) close(errFd_);
    // Wait no longer waits for this stream, and Pump leaves it out.
    errFd_ = -1;
}

ToolRun ToolProcess::Wait() {
    while (outFd_ >= 0 || errFd_ >= 0) Pump(outFd_, errFd_, run_.out, run_.err, 60000);
    // Reaping comes after both pipes have ended; waiting first could hang with the tool blocked on
    // a full pipe.
    int status = 0;
    waitpid(pid_, &status, 0);
    // Keeps the destructor from killing a process that has since been given the same number.
    pid_ = -1;
    if (WIFEXITED(status)) run_.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run_.signal = WTERMSIG(status);
    return run_;
}

ToolRun RunTool(const std::vector<std::string>& args, const fs::path& cwd) {
    ToolProcess process(args, cwd);
    return process.Wait();
}

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "tressa-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure there and does not throw from the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> PngChunk(const char type[5], const std::vector<uint8_t>& data) {
    // length, type, data, CRC of type and data; numbers big-endian
    std::vector<uint8_t> chunk(12 + data.size());
    auto put32 = [&chunk](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) chunk[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, static_cast<uint32_t>(data.size()));
    std::copy(type, type + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    // The CRC leaves out the length field. For 13 bytes of data it covers 17 bytes from offset 4
    // and is stored at 21, in a chunk of 25.
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(data.size() + 4));
    put32(8 + data.size(), static_cast<uint32_t>(crc));
    return chunk;
}

// IDAT is the same whatever size is asked for, so a header can announce a huge image in a file of
// 65 bytes.
std::vector<uint8_t> PngWithHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(v >> shift));
    }
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filter, no interlace
    for (const auto& chunk : {PngChunk("IHDR", header), PngChunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}),
                              PngChunk("IEND", {})}) {
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

void WriteOpaque8(const std::string& path, int32_t width, int32_t height) {
    std::vector<Pixel8> pixels(static_cast<size_t>(width * height));
    // The factors make neighbouring pixels differ, and the cast wraps: pixel 7 has red 259 - 256 =
    // 3.
    for (int32_t i = 0; i < width * height; ++i) {
        pixels[static_cast<size_t>(i)] = {255, static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11),
                                          static_cast<uint8_t>(200 - i % 50)};
    }
    imageio::WritePng8(path, pixels.data(), width, height);
}

void WriteOpaque16(const std::string& path, int32_t width, int32_t height) {
    std::vector<imageio::FilePixel16> pixels(static_cast<size_t>(width * height));
    for (int32_t i = 0; i < width * height; ++i) {
        pixels[static_cast<size_t>(i)] = {65535, static_cast<uint16_t>(i * 3701), static_cast<uint16_t>(i * 1111),
                                          static_cast<uint16_t>(50000 - i % 5000)};
    }
    imageio::WritePng16(path, pixels.data(), width, height);
}

}  // namespace tressa::clitest
