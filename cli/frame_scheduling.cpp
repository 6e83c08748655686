/*
 * Plans how many frames render at once and runs them on worker threads. PlanConcurrency is plain
 * arithmetic over processors, memory and the per-frame bytes that FrameBytes estimates;
 * PngSizeOnDisk can supply dimensions before an image is decoded. RenderFrames gives each worker
 * the same Work loop, and the loops meet only in RunState: a shared index hands out jobs, while
 * failures, skipped frames and the bar are touched under its mutex.
 */
#include "frame_scheduling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "frame_to_file.h"

namespace tressa::cli {
namespace {

// The caller holds st.mutex. Frames finish in any order, so the lowest number wins: if frame 12
// fails and then frame 7, 7 is kept. Setting stop only keeps workers from taking more; frames
// already begun run to their end.
void RecordFailure(RunState& st, int64_t frame, const ToolError& error) {
    if (!st.failure || frame < st.failure->first) st.failure.emplace(frame, error);
    st.stop = true;
}

void Work(const RunContext& c, const std::vector<FrameJob>& jobs, RunState& st) {
    const CancelReachesThisThread reach;  // a frame's file may be a FIFO or a slow pipe
    while (!st.stop && CancelSignal() == 0) {
        // Taken without the mutex. Each worker may push the counter past the end once before it
        // leaves, hence >= and not ==.
        const size_t i = st.next++;
        if (i >= jobs.size()) break;
        const FrameJob& job = jobs[i];
        // An exception that left a thread's function would end the process, so failures become
        // entries in st here. FrameInputError comes first because keepGoing applies to it alone.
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
        // Skipped and failed frames count as done too, so the bar still reaches its total when
        // frames are skipped.
        ++st.done;
        if (st.bar != nullptr) st.bar->Update(st.done, static_cast<int64_t>(jobs.size()));
    }
}

}  // namespace

Concurrency PlanConcurrency(int32_t jobs, int32_t threads, int64_t frameCount, int32_t cores,
                            std::optional<int64_t> memory, int64_t frameBytes) {
    cores = std::max(cores, 1);
    // An explicit -j wins over everything. Otherwise 16 cores with --threads 6 give 2 frames, and
    // --threads 32 gives 0, lifted to 1.
    int64_t frames = jobs > 0 ? jobs : threads > 0 ? std::max(1, cores / threads) : cores;
    if (jobs == 0 && memory && frameBytes > 0) frames = std::min(frames, std::max<int64_t>(1, *memory / frameBytes));
    // The inner max matters for an empty run: std::clamp needs its upper bound to be no lower than
    // 1.
    frames = std::clamp<int64_t>(frames, 1, std::max<int64_t>(1, frameCount));
    Concurrency c;
    c.frames = static_cast<int32_t>(frames);
    // Rounded down: 16 cores over 3 frames give 5 threads each. A given --threads is kept even if
    // the total exceeds the cores.
    c.threadsPerFrame = threads > 0 ? threads : std::max(1, cores / c.frames);
    return c;
}

int64_t FrameBytes(int32_t width, int32_t height, bool sixteenBit, bool ownInput, bool ownMap) {
    // For 1920 x 1080 at 8 bits with its own input only, image and own are 8,294,400 each; the
    // rendering stage, 24,883,200, exceeds the reading stage, 16,588,800, and the tenth makes it
    // 27,371,520. At 16 bits with its own input and map, reading is the larger: 32 bytes a pixel
    // against 28.
    const int64_t pixels = int64_t{width} * height;
    const int64_t image = pixels * (sixteenBit ? 8 : 4);
    const int64_t own = (ownInput ? image : 0) + (ownMap ? image : 0);
    // Reading a layer holds the file's pixels and the converted image; rendering holds the layers,
    // the output and the map. A frame is in one stage at a time.
    const int64_t bytes = std::max(2 * own, own + image + pixels * 4);
    return bytes + bytes / 10;
}

std::optional<std::pair<int32_t, int32_t>> PngSizeOnDisk(const std::string& path) {
    // Regular files only, opened without waiting: a FIFO is read when its frame's turn comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    unsigned char head[24] = {};
    struct stat st {};
    // The file type is tested before the read, so no bytes are taken from a pipe that a later read
    // needs.
    const bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, sizeof head) == sizeof head;
    ::close(fd);
    if (!read) return std::nullopt;
    // The PNG signature, then the first chunk's length, 13, and its type. Width and height follow
    // at bytes 16 and 20, highest byte first.
    static const unsigned char kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (std::memcmp(head, kStart, sizeof kStart) != 0) return std::nullopt;
    const auto word = [&head](int at) {
        return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 | head[at + 3];
    };
    const uint32_t width = word(16), height = word(20);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    return std::make_pair(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

void RenderFrames(const RunContext& c, const std::vector<FrameJob>& jobs, int32_t workers, RunState& st) {
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too: 4 workers mean 3 new threads. They
    // borrow c, jobs and st by reference, so all must be joined before this returns.
    for (int32_t i = 1; i < workers; ++i) threads.emplace_back([&] { Work(c, jobs, st); });
    Work(c, jobs, st);
    for (std::thread& t : threads) t.join();
}

}  // namespace tressa::cli
