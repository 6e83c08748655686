/*
 * Refuses a run whose files cannot work out, by throwing BadInput with the cause.
 * CheckOutputFormat settles the format. CheckOutputs gives each file an identity through FileKey,
 * gathers the files the run reads, then holds each output against those and against the outputs
 * before it. CheckFramesExist looks for the files the frames read. Nothing is created or changed
 * here.
 */
#include "output_checks.h"

#include <sys/stat.h>
#include <unistd.h>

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

namespace tressa::cli {
namespace fs = std::filesystem;
namespace {

// Where a path leads: the file itself (device and inode) when it exists, so that links and other
// spellings of one file meet; else the absolute path with links resolved as far as they exist.
std::string FileKey(const std::string& path) {
    std::string key;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        // The prefixes i and p keep the two kinds of key apart, so that no path can equal a device
        // and inode pair.
        key.append("i").append(std::to_string(st.st_dev)).append(":").append(std::to_string(st.st_ino));
    } else {
        std::error_code ec;
        // The part of the path that does not exist is tidied as text, so new/../a.png and a.png
        // get the same key before either is written.
        key.append("p").append(fs::weakly_canonical(fs::absolute(path, ec), ec).string());
    }
    return key;
}

void CheckFolder(const std::string& output) {
    std::error_code ec;
    if (fs::is_directory(output, ec)) throw BadInput(output + ": is a directory");
    fs::path folder = fs::path(output).parent_path();
    // A bare name such as out.png has no parent path; its folder is the current one.
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) {
        throw BadInput(output + ": cannot write there: " +
                       (fs::exists(folder, ec) ? "not a directory: " : "no such directory: ") + folder.string());
    }
    // Creating a file takes write and search permission on the folder itself. access leaves the
    // cause in errno for the message.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw BadInput(output + ": cannot write there: " + std::strerror(errno));
    }
}

}  // namespace

// The option wins even over a known extension: out.png with --format tiff gives TIFF. The two
// refusals further down test the format settled here, whichever way it was found.
imageio::OutputFormat CheckOutputFormat(const std::string& output, const std::string& formatOption, bool floatOutput,
                                       bool over) {
    using imageio::OutputFormat;
    std::optional<OutputFormat> format;
    if (!formatOption.empty()) {
        format = imageio::ParseOutputFormat(formatOption);
        if (!format) throw BadInput("--format \"" + formatOption + "\": expected png, tiff, exr, dpx or jpeg");
    } else if (output == "-") {
        format = OutputFormat::kPng;
    } else {
        format = imageio::FormatOfName(output);
        if (!format) {
            throw BadInput(output + ": the format follows the name: *.png, *.tif, *.exr, *.dpx or *.jpg, or give "
                                    "--format");
        }
    }
    if (floatOutput && !imageio::HoldsFloat(*format)) {
        throw BadInput(std::string("--float: ") + imageio::FormatName(*format) +
                       " holds integer samples only; write OpenEXR (.exr) or TIFF (.tif)");
    }
    if (*format == OutputFormat::kJpeg && !over) {
        throw BadInput(output + ": JPEG holds no alpha, and the hair alone is transparent where none grows; add "
                                "--over to write it over an opaque input, or write PNG, TIFF, OpenEXR or DPX");
    }
    return *format;
}

void CheckOutputs(const std::vector<FrameJob>& jobs, const FramePattern& output, const FramePattern& input,
                  const FramePattern& map, const FramePattern& matte) {
    // A single frame sent to standard output touches no file or folder, so the checks below do not
    // apply.
    if (output.Text() == "-") {
        if (jobs.size() > 1) throw BadInput("-o -: standard output takes one frame, not a sequence");
        return;
    }
    if (jobs.size() > 1 && !output.IsSequence()) {
        throw BadInput(output.Text() + ": " + std::to_string(jobs.size()) +
                       " frames would all be written to this one file; put the frame number in its name, e.g. "
                       "out_%04d.png");
    }
    // Filled completely before the first output is tested, so that the output of frame 1 is also
    // held against what frame 50 reads. emplace keeps the first entry of a key: a file that is
    // both the input and the map layer is called the input, and a plain file named again by a job
    // keeps its wording without a frame number.
    std::unordered_map<std::string, std::string> read;  // file key -> what it is, for messages
    if (!input.Empty() && !input.IsSequence()) read.emplace(FileKey(input.Text()), "the input");
    if (!map.Empty() && !map.IsSequence()) read.emplace(FileKey(map.Text()), "the map layer");
    if (!matte.Empty() && !matte.IsSequence()) read.emplace(FileKey(matte.Text()), "the matte");
    for (const FrameJob& j : jobs) {
        const std::string frame = std::to_string(j.frame);
        if (!j.input.empty()) read.emplace(FileKey(j.input), "input frame " + frame + " (" + j.input + ")");
        if (!j.map.empty()) read.emplace(FileKey(j.map), "map layer frame " + frame + " (" + j.map + ")");
        if (!j.matte.empty()) read.emplace(FileKey(j.matte), "matte frame " + frame + " (" + j.matte + ")");
    }
    std::unordered_map<std::string, int64_t> written;
    std::unordered_set<std::string> folders;
    for (const FrameJob& j : jobs) {
        const std::string key = FileKey(j.output);
        if (const auto r = read.find(key); r != read.end()) {
            throw BadInput(j.output + ": the output would overwrite " + r->second + "; choose another path");
        }
        // Remembers which frame writes to each key first. Two different names can still meet here,
        // when one is a link to the other.
        if (const auto [w, fresh] = written.emplace(key, j.frame); !fresh) {
            throw BadInput(j.output + ": frames " + std::to_string(w->second) + " and " + std::to_string(j.frame) +
                           " would both be written to this file");
        }
        // insert reports true the first time a folder is seen, so a long sequence tests each
        // folder once. Later outputs in it still need the test that their own name is not a
        // directory.
        if (folders.insert(fs::path(j.output).parent_path().string()).second) {
            CheckFolder(j.output);
        } else if (std::error_code ec; fs::is_directory(j.output, ec)) {
            throw BadInput(j.output + ": is a directory");
        }
    }
}

// An empty path means that the frame has no such file and is passed over. The first missing file
// ends the check.
void CheckFramesExist(const std::vector<FrameJob>& jobs) {
    for (const FrameJob& j : jobs) {
        for (const auto& [path, role] :
             {std::pair{j.input, "input"}, std::pair{j.map, "map layer"}, std::pair{j.matte, "matte"}}) {
            std::error_code ec;
            if (!path.empty() && !fs::exists(path, ec)) {
                throw BadInput("frame " + std::to_string(j.frame) + ": " + role + " " + path + ": no such file");
            }
        }
    }
}

}  // namespace tressa::cli
