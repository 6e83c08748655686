/*
 * Refuses a run whose files cannot work out, before time is spent on rendering. CheckOutputFormat
 * settles the file format from the options and the name. CheckOutputs reduces paths to identity
 * keys, gathers the keys of what is read, then tests each output against them and against earlier
 * outputs before looking at its name, folder and permissions. CheckFramesExist looks for the input
 * files of each frame. Problems are thrown as BadInput, and the loops over frames poll for a
 * cancel.
 */
#include "output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <optional>
#include <utility>

#include "atomic_file.h"
#include "tool_error.h"
#include "value_text.h"

namespace tressa {
namespace fs = std::filesystem;
namespace {

using frontend::Printable;

// An empty function means the run cannot be cancelled; otherwise a cancel leaves the checks as
// whatever exception the callback throws.
void Poll(const std::function<void()>& checkCancel) {
    if (checkCancel) checkCancel();
}

// The writer's temporary file is the output's name followed by ".tmpXXXXXX".
constexpr size_t kTemporarySuffix = 10;

// Where a path leads: the file itself (device and inode) when it exists, so that links and other
// spellings of one file meet; else the absolute path with links resolved as far as they exist.
std::string FileKey(const std::string& path) {
    std::string key;
    struct stat st {};
    // stat follows symbolic links, so a link and its target share a key: device 5, inode 12 gives
    // "i5:12". The "i" and "p" prefixes keep inode keys and path keys from ever being equal.
    if (stat(path.c_str(), &st) == 0) {
        key.append("i").append(std::to_string(st.st_dev)).append(":").append(std::to_string(st.st_ino));
    } else {
        std::error_code ec;
        // An output usually does not exist yet, so its key has to come from the path;
        // weakly_canonical accepts a missing tail.
        key.append("p").append(fs::weakly_canonical(fs::absolute(path, ec), ec).string());
    }
    return key;
}

// The temporary file beside the output needs a name the folder can hold.
void CheckNameLength(const std::string& output) {
    const std::string name = fs::path(output).filename().string();
    const fs::path parent = fs::path(output).parent_path();
    // The limit belongs to the file system that holds the folder; a bare name such as out.png has
    // an empty parent and is looked up in the current folder.
    long nameMax = pathconf(parent.empty() ? "." : parent.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 on an error or when there is no fixed limit, and the system constant then
    // stands in.
    if (nameMax <= 0) nameMax = NAME_MAX;
    // With a limit of 255 bytes, a name of 245 passes and one of 246 is refused.
    if (name.size() + kTemporarySuffix > static_cast<size_t>(nameMax)) {
        throw BadInput(Printable(output) + ": the file name is too long (" + std::to_string(name.size()) +
                       " bytes; at most " + std::to_string(nameMax - static_cast<long>(kTemporarySuffix)) +
                       ", since the file is first written under a longer temporary name)");
    }
    // PATH_MAX counts the terminating null, so reaching it exactly is already too long.
    if (output.size() + kTemporarySuffix >= PATH_MAX) {
        throw BadInput(Printable(output) + ": the path is too long (" + std::to_string(output.size()) + " bytes)");
    }
}

// An existing output that is not writable is replaced only when asked, as cp and mv users expect.
void CheckWritable(const std::string& output, bool force) {
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link is not a regular file here and passes
    // whatever its target's permissions.
    if (force || lstat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The mode bits are tested apart from access, because access grants root write permission even
    // on a file with no write bits.
    const bool noWriteBits = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (noWriteBits || access(output.c_str(), W_OK) != 0) {
        throw BadInput(Printable(output) + ": the output exists and is read-only; give --force to replace it");
    }
}

void CheckFolder(const std::string& output) {
    std::error_code ec;
    if (fs::is_directory(output, ec)) throw BadInput(Printable(output) + ": is a directory");
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) {
        throw BadInput(Printable(output) + ": cannot write there: " +
                       (fs::exists(folder, ec) ? "not a directory: " : "no such directory: ") +
                       Printable(folder.string()));
    }
    // Creating or renaming an entry in a folder takes both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw BadInput(Printable(output) + ": cannot write there: " + std::strerror(errno));
    }
}

}  // namespace

imageio::OutputFormat CheckOutputFormat(const std::string& output, const std::string& formatOption, bool floatOutput,
                                       bool over) {
    using imageio::OutputFormat;
    std::optional<OutputFormat> format;
    // An explicit format wins over the file's extension, which is then not looked at.
    if (!formatOption.empty()) {
        format = imageio::ParseOutputFormat(formatOption);
        if (!format) throw BadInput("--format \"" + Printable(formatOption) + "\": expected " + imageio::OutputFormatWords());
    } else if (output == "-") {
        format = OutputFormat::kPng;
    } else {
        format = imageio::FormatOfName(output);
        if (!format) {
            throw BadInput(Printable(output) + ": the format follows the name: " + imageio::OutputFormatPatterns() +
                           ", or give --format");
        }
    }
    if (floatOutput && !imageio::HoldsFloat(*format)) {
        throw BadInput("--float: " + imageio::IntegerSamplesOnly(*format));
    }
    if (!imageio::HoldsAlpha(*format) && !over) {
        throw BadInput(Printable(output) + ": " + imageio::FormatName(*format) +
                       " holds no alpha, and the hair alone is transparent where none grows; add --over to write it "
                       "over an opaque input, or write " + imageio::AlphaFormatTitles());
    }
    return *format;
}

void CheckOutputs(const std::vector<FrameJob>& jobs, const FramePattern& output, const FramePattern& input,
                  const FramePattern& map, const FramePattern& matte, const OutputRules& rules) {
    // Standard input is read once: a second layer from it would find it empty.
    const char* fromStandardInput = nullptr;
    for (const auto& [pattern, role] : {std::pair{&input, "the input"}, std::pair{&map, "--map-layer"},
                                        std::pair{&matte, "--matte"}}) {
        if (pattern->Text() != "-") continue;
        if (fromStandardInput != nullptr) {
            throw BadInput(std::string(role) + " -: standard input can be read only once, and " + fromStandardInput +
                           " reads it; give a file" + (pattern == &matte ? " (or --matte :CHANNEL for a channel of the input itself)" : ""));
        }
        fromStandardInput = role;
    }
    // Standard output has no path to compare or folder to test, so the remaining checks are
    // skipped; the standard input rule above has already been applied.
    if (output.Text() == "-") {
        if (jobs.size() > 1) throw BadInput("-o -: standard output takes one frame, not a sequence");
        return;
    }
    if (jobs.size() > 1 && !output.IsSequence()) {
        throw BadInput(Printable(output.Text()) + ": " + std::to_string(jobs.size()) +
                       " frames would all be written to this one file; put the frame number in its name, e.g. "
                       "out_%04d.png");
    }
    std::unordered_map<std::string, std::string> read;  // file key -> what it is, for messages
    // Still files are entered once here, while the files of a sequence come in frame by frame from
    // the jobs below.
    if (!input.Empty() && !input.IsSequence()) read.emplace(FileKey(input.Text()), "the input");
    if (!map.Empty() && !map.IsSequence()) read.emplace(FileKey(map.Text()), "the map layer");
    if (!matte.Empty() && !matte.IsSequence()) read.emplace(FileKey(matte.Text()), "the matte");
    for (const std::string& path : rules.alsoRead) {
        // emplace keeps an existing entry, so a file read in two roles is described in messages by
        // the first one.
        if (!path.empty()) read.emplace(FileKey(path), Printable(path) + ", which the run reads");
    }
    // The inputs of all frames are gathered before any output is tested, so an output of frame 1
    // that is also the input of frame 9 is caught.
    for (const FrameJob& j : jobs) {
        Poll(rules.checkCancel);
        const std::string frame = std::to_string(j.frame);
        if (!j.input.empty()) read.emplace(FileKey(j.input), "input frame " + frame + " (" + Printable(j.input) + ")");
        if (!j.map.empty()) read.emplace(FileKey(j.map), "map layer frame " + frame + " (" + Printable(j.map) + ")");
        if (!j.matte.empty()) read.emplace(FileKey(j.matte), "matte frame " + frame + " (" + Printable(j.matte) + ")");
    }
    std::unordered_map<std::string, int64_t> written;
    std::unordered_set<std::string> folders;
    for (const FrameJob& j : jobs) {
        Poll(rules.checkCancel);
        const std::string key = FileKey(j.output);
        if (const auto r = read.find(key); r != read.end()) {
            throw BadInput(Printable(j.output) + ": the output would overwrite " + r->second + "; choose another path");
        }
        // A failed insertion means an earlier frame has the same key, and w then points at that
        // frame's number for the message. This comes before the device test, so two frames cannot
        // share a FIFO either.
        if (const auto [w, fresh] = written.emplace(key, j.frame); !fresh) {
            throw BadInput(Printable(j.output) + ": frames " + std::to_string(w->second) + " and " + std::to_string(j.frame) +
                           " would both be written to this file");
        }
        // A device, FIFO or socket is written into: its folder and name do not matter, its permissions do.
        if (imageio::WrittenInto(j.output)) {
            if (access(j.output.c_str(), W_OK) != 0) {
                throw BadInput(Printable(j.output) + ": cannot write: " + std::strerror(errno));
            }
            continue;
        }
        CheckNameLength(j.output);
        // Frames mostly share a folder, so the full folder check runs once for each distinct
        // parent path. Later outputs there still need their own test for being a directory, which
        // CheckFolder made for the first.
        if (folders.insert(fs::path(j.output).parent_path().string()).second) {
            CheckFolder(j.output);
        } else if (std::error_code ec; fs::is_directory(j.output, ec)) {
            throw BadInput(Printable(j.output) + ": is a directory");
        }
        CheckWritable(j.output, rules.force);
    }
}

void CheckFramesExist(const std::vector<FrameJob>& jobs, const std::function<void()>& checkCancel) {
    for (const FrameJob& j : jobs) {
        Poll(checkCancel);
        for (const auto& [path, role] :
             {std::pair{j.input, "input"}, std::pair{j.map, "map layer"}, std::pair{j.matte, "matte"}}) {
            std::error_code ec;
            // An empty path means that the frame has no file of its own in that role. With the
            // error code, a path that cannot be examined counts as missing instead of raising a
            // filesystem exception.
            if (!path.empty() && !fs::exists(path, ec)) {
                throw BadInput("frame " + std::to_string(j.frame) + ": " + role + " " + Printable(path) + ": no such file");
            }
        }
    }
}

}  // namespace tressa
