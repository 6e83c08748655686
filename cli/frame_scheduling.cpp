#include "frame_scheduling.h"

#include <new>
#include <thread>

#include "frame_to_file.h"

namespace tressa::cli {
namespace {

void RecordFailure(RunState& st, int64_t frame, const ToolError& error) {
    if (!st.failure || frame < st.failure->first) st.failure.emplace(frame, error);
    st.stop = true;
}

void Work(const RunContext& c, const std::vector<FrameJob>& jobs, RunState& st) {
    const CancelReachesThisThread reach;  // a frame's file may be a FIFO or a slow pipe
    while (!st.stop && CancelSignal() == 0) {
        const size_t i = st.next++;
        if (i >= jobs.size()) break;
        const FrameJob& job = jobs[i];
        try {
            RenderFrameToFile(c, job, st);
        } catch (const FrameInputError& e) {
            const std::lock_guard<std::mutex> lock(st.mutex);
            if (c.options->keepGoing) st.skipped.emplace_back(job.frame, e.what());
            else RecordFailure(st, job.frame, e);
        } catch (const ToolError& e) {
            const std::lock_guard<std::mutex> lock(st.mutex);
            RecordFailure(st, job.frame, e);
        } catch (const std::bad_alloc&) {
            const std::lock_guard<std::mutex> lock(st.mutex);
            RecordFailure(st, job.frame, ToolError(kExitRenderFailed, c.Prefix(job.frame) + "out of memory"));
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> lock(st.mutex);
            RecordFailure(st, job.frame, ToolError(kExitRenderFailed, c.Prefix(job.frame) + e.what()));
        }
        const std::lock_guard<std::mutex> lock(st.mutex);
        ++st.done;
        if (st.bar != nullptr) st.bar->Update(st.done, static_cast<int64_t>(jobs.size()));
    }
}

}  // namespace

void RenderFrames(const RunContext& c, const std::vector<FrameJob>& jobs, int32_t workers, RunState& st) {
    std::vector<std::thread> threads;
    for (int32_t i = 1; i < workers; ++i) threads.emplace_back([&] { Work(c, jobs, st); });
    Work(c, jobs, st);
    for (std::thread& t : threads) t.join();
}

}  // namespace tressa::cli
