// Everything about a run's files that can be known before the render: a render can take long, and
// its result should not be lost to a typing error, nor overwrite what another frame reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame_sequence.h"
#include "image_writer.h"

namespace tressa {

// One frame of a run and the files it reads and writes.
struct FrameJob {
    int64_t frame = 0;
    std::string input;   // empty: the still input or the sample
    std::string map;     // empty: no map layer, or the still one
    std::string matte;   // empty: no matte file, or the still one
    std::string output;
    FrameTime time;
};

// The output's format: --format, else the name's extension (PNG for standard output); refused when
// it cannot hold what the run writes (--float, or JPEG without --over).
imageio::OutputFormat CheckOutputFormat(const std::string& output, const std::string& formatOption, bool floatOutput,
                                       bool over);
// What else the run reads besides its frames (the preset, the module), and whether a read-only
// output may be replaced.
struct OutputRules {
    std::vector<std::string> alsoRead;
    bool force = false;
    // Called now and then on a long run; may throw to stop the checks (a cancel).
    std::function<void()> checkCancel;
};

// One file per frame (or standard output for one frame), none of them a file the run reads, each in a folder
// that can be written, with a name short enough for its temporary file beside it, and none
// read-only unless forced; a device, FIFO or socket that can be written. An output that is a
// symbolic link to a file is replaced by the new file, as rename does; the file it pointed to is
// left as it was. Standard input feeds one layer at most.
void CheckOutputs(const std::vector<FrameJob>& jobs, const FramePattern& output, const FramePattern& input,
                  const FramePattern& map, const FramePattern& matte, const OutputRules& rules);
// Every frame's input, map layer and matte file exists (without --keep-going).
void CheckFramesExist(const std::vector<FrameJob>& jobs, const std::function<void()>& checkCancel = {});

}  // namespace tressa
