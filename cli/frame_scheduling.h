// The frames of a run on `workers` threads at once through the one module (the calling thread is
// one of them): each takes the next frame not yet begun; a failure stops the others taking more.
#pragma once

#include <cstdint>
#include <vector>

#include "render_run.h"

namespace tressa::cli {

// Failures and skipped frames end up in `st`; the earliest frame's failure is kept.
void RenderFrames(const RunContext& c, const std::vector<FrameJob>& jobs, int32_t workers, RunState& st);

}  // namespace tressa::cli
