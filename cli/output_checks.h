// Everything about a run's files that can be known before the render: a render can take long, and
// its result should not be lost to a typing error, nor overwrite what another frame reads.
#pragma once

#include <string>
#include <vector>

#include "frame_sequence.h"
#include "render_run.h"

namespace tressa::cli {

// The output's format: --format, else the name's extension (PNG for standard output); refused when
// it cannot hold what the run writes (--float, or JPEG without --over).
imageio::OutputFormat CheckOutputFormat(const std::string& output, const std::string& formatOption, bool floatOutput,
                                       bool over);
// What else the run reads besides its frames (the preset, the module), and whether a read-only
// output may be replaced.
struct OutputRules {
    std::vector<std::string> alsoRead;
    bool force = false;
};

// One file per frame (or standard output for one frame), none of them a file the run reads, each in a folder
// that can be written, with a name short enough for its temporary file beside it, and none
// read-only unless forced. An output that is a symbolic link is replaced by the new file, as
// rename does; the file it pointed to is left as it was.
void CheckOutputs(const std::vector<FrameJob>& jobs, const FramePattern& output, const FramePattern& input,
                  const FramePattern& map, const FramePattern& matte, const OutputRules& rules);
// Every frame's input, map layer and matte file exists (without --keep-going).
void CheckFramesExist(const std::vector<FrameJob>& jobs);

}  // namespace tressa::cli
