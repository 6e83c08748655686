// One frame of a run from its files to its file: read the input (unless still), render through the
// module with the frame's values and time, write the output, and record what was done.
#pragma once

#include "render_run.h"

namespace tressa::cli {

// Throws FrameInputError for an input that cannot be read, ToolError for a failed render or write;
// returns without writing once the run is cancelled.
void RenderFrameToFile(const RunContext& c, const FrameJob& job, RunState& st);

}  // namespace tressa::cli
