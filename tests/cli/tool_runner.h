// Runs the tressa binary as a user would and collects what it said, plus the small files the
// tests feed it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "png_io.h"

namespace tressa::clitest {

struct ToolRun {
    int exitCode = -1;       // -1 when ended by a signal
    int signal = 0;
    std::string out, err;
    // stderr as lines, without the progress bar's carriage-return redraws.
    std::vector<std::string> ErrorLines() const;
};

// Runs the tool with `args` in `cwd`, to the end.
ToolRun RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// A running tool, for tests that interrupt it.
class ToolProcess {
public:
    explicit ToolProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    // Reads stderr until it holds `text`; false if the tool ended first.
    bool WaitForError(const std::string& text);
    // Sends `signal` once the tool has installed its handler for it (waits up to 10 s).
    void Signal(int signal);
    // Stops reading stderr, as `| head` does when it has read enough.
    void CloseError();
    ToolRun Wait();

private:
    int pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    ToolRun run_;
};

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// PNG files byte by byte: a chunk with its CRC, and whole small files.
std::vector<uint8_t> PngChunk(const char type[5], const std::vector<uint8_t>& data);
// Signature, IHDR (8-bit RGBA with the given size), one small IDAT and IEND.
std::vector<uint8_t> PngWithHeader(uint32_t width, uint32_t height);

// Small test images.
void WriteOpaque8(const std::string& path, int32_t width, int32_t height);
void WriteOpaque16(const std::string& path, int32_t width, int32_t height);

}  // namespace tressa::clitest
