// The records one `tressa render` run shares between its stages: the frames planned, what every
// frame's render reads, and the tally the workers keep.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "file_image.h"
#include "hostaudit.h"
#include "frame_sequence.h"
#include "image_writer.h"
#include "matte.h"
#include "output_checks.h"
#include "owned_image.h"
#include "png_writer.h"
#include "value_assignment.h"
#include "progress.h"
#include "tool_error.h"

namespace tressa::cli {

// A frame whose input or map layer cannot be read: it stops the run, or with --keep-going is skipped.
class FrameInputError : public ToolError {
public:
    explicit FrameInputError(const std::string& message) : ToolError(kExitBadInput, message) {}
};

// A file read before the frames start, kept for the frame that reads it next, so that it is not
// decoded twice.
class KeptFile {
public:
    void Keep(const std::string& path, imageio::FileImage image) {
        const std::lock_guard<std::mutex> lock(mutex_);
        path_ = path;
        image_ = std::move(image);
    }
    // The image kept for `path`, once; nothing for another path or after it was taken.
    std::optional<imageio::FileImage> Take(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (path != path_) return std::nullopt;
        return std::exchange(image_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::string path_;
    std::optional<imageio::FileImage> image_;
};

// The layers every frame shares, read once.
struct StillLayers {
    OwnedImage input, map, plate, matte, source;
};

// What the first frame to get there changes, once a run; the rest of the run only reads it.
struct RunOnce {
    std::atomic<bool> clipWarned{false};
    KeptFile firstInput;                     // a sequence's first input, read to learn the depth
    // A run of one frame: its still layers, whose input, plate, map and matte are freed once it
    // has rendered and been put over the plate, as its write needs none of them. Null for more frames.
    StillLayers* oneFrameLayers = nullptr;
};

// What every frame's render reads; fixed before the first frame starts.
struct RunContext {
    const RenderOptions* options = nullptr;
    const modulehost::Module* module = nullptr;
    const hostaudit::Module* audited = nullptr;  // --audit: the same module, every frame rendered through the audit
    const ParamCatalog* catalog = nullptr;
    const std::vector<Assignment>* preset = nullptr;
    const std::vector<Assignment>* sets = nullptr;
    std::vector<const ParamRow*> animated;     // keyframed and not overridden by --set, for --verbose
    FramePattern mapPattern;
    std::optional<MatteChoice> matte;          // --matte; its file may be a frame pattern
    bool over = false;
    FrameRate rate;
    bool sequence = false;
    bool sixteenBit = false;
    Downsample factor;
    ScaleRational aspect;  // the layer's pixel aspect ratio
    const OwnedImage* stillInput = nullptr;  // the same input for every frame; null: read each frame's
    const OwnedImage* stillMap = nullptr;
    const OwnedImage* stillPlate = nullptr;  // --over: the still input as read, at the render's size
    const OwnedImage* stillMatte = nullptr;  // the still matte file at the render depth, full size
    const OwnedImage* stillSource = nullptr; // a still input under a matte sequence, as read, full size
    int32_t renderThreads = 0;               // each frame's share of the cores, at least 1
    imageio::OutputFormat outputFormat = imageio::OutputFormat::kPng;
    bool floatOutput = false;                // --float
    imageio::ColorInfo stillColor;           // the still input's colour metadata, for every output
    RunOnce* once = nullptr;
    imageio::PngWriteOptions png;            // the writer's level, filter and threads
    bool frameBar = false;                   // one frame: the bar follows the effect's own reports

    // "frame N: " before a sequence's messages, nothing for a single frame.
    std::string Prefix(int64_t frame) const { return sequence ? "frame " + std::to_string(frame) + ": " : ""; }
};

struct RunState {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards everything below
    int64_t done = 0, written = 0;
    std::optional<std::pair<int64_t, ToolError>> failure;  // the earliest frame's
    std::vector<std::pair<int64_t, std::string>> skipped;
    std::vector<FrameRecord> records;
    SequenceBar* bar = nullptr;
    bool coverageWarned = false;  // the layer's all-opaque or all-transparent warning, once a run
    bool colorReadWarned = false, colorWriteWarned = false;  // colour metadata dropped, once a run each
    int64_t auditedCalls = 0;     // --audit: host calls of the frames written, all audited clean
};

}  // namespace tressa::cli
