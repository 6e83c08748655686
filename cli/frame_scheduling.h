// The frames of a run on `workers` threads at once through the one module (the calling thread is
// one of them): each takes the next frame not yet begun; a failure stops the others taking more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render_run.h"

namespace tressa::cli {

// How many frames render at once and with how many threads each.
struct Concurrency {
    int32_t frames = 1;
    int32_t threadsPerFrame = 1;
};

// -j and --threads as given (0: not given) over `cores` usable processors. Without -j, frames at
// once are one per core (or cores / --threads), but no more than `memory` holds at `frameBytes`
// each (when both are known) and no more than there are frames.
Concurrency PlanConcurrency(int32_t jobs, int32_t threads, int64_t frameCount, int32_t cores,
                            std::optional<int64_t> memory, int64_t frameBytes);

// The bytes one frame in flight takes beyond what the frames share, at its larger stage: its output,
// the effect's temporary map image, and its own input and map layer when they are read frame by
// frame (a map layer counted at the input's size), with a tenth more for the rest. Sizes after
// --downsample.
int64_t FrameBytes(int32_t width, int32_t height, bool sixteenBit, bool ownInput, bool ownMap);

// Width and height from a PNG file's header, without reading its pixels; none if it is no PNG.
std::optional<std::pair<int32_t, int32_t>> PngSizeOnDisk(const std::string& path);

// Failures and skipped frames end up in `st`; the earliest frame's failure is kept.
void RenderFrames(const RunContext& c, const std::vector<FrameJob>& jobs, int32_t workers, RunState& st);

}  // namespace tressa::cli
