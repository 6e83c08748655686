/*
 * Keeps a pool of parked threads and gives them one batch of work at a time. Start publishes the
 * body, context, command and count under the mutex and raises the generation; each Loop whose
 * index is below the count runs the body once without the lock, and the last to finish wakes Join.
 * A successful Start must be joined before another is accepted. ParallelFor builds on this with a
 * shared task counter and lets the caller work too.
 */
#include "render_session.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "command_state.h"

namespace tressa::modulehost::detail {

RenderSession::~RenderSession() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void RenderSession::Loop(int32_t index) {
    // A thread made inside Start blocks on the mutex until the batch is published, then sees a
    // generation other than 0 and takes part in it.
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        // Tested before the generation, so shutdown drops a batch not yet picked up, while a body
        // already running is waited for.
        if (stop_) return;
        seen = generation_;
        if (index >= count_) continue;
        void (*body)(void*, int32_t) = body_;
        void* context = context_;
        CommandState* command = command_;
        lock.unlock();
        {
            ActiveCommandScope scope(command);
            body(context, index);
        }
        lock.lock();
        if (--running_ == 0) done_.notify_all();
    }
}

bool RenderSession::Start(int32_t count, void (*body)(void*, int32_t), void* context, CommandState* command) {
    if (count <= 0 || body == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return false;
    // Threads are made once, as many as the largest start asked for, and kept.
    try {
        while (static_cast<int32_t>(threads_.size()) < count) {
            const int32_t index = static_cast<int32_t>(threads_.size());
            threads_.emplace_back([this, index] { Loop(index); });
        }
    } catch (const std::system_error&) {
        // Threads made before the failure stay parked for a later start.
        if (static_cast<int32_t>(threads_.size()) < count) return false;
    }
    body_ = body;
    context_ = context;
    command_ = command;
    count_ = count;
    running_ = count;
    started_ = true;
    ++generation_;
    wake_.notify_all();
    return true;
}

void RenderSession::Join() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) return;
    done_.wait(lock, [&] { return running_ == 0; });
    started_ = false;
    // With no bodies left to claim, a thread that wakes after the join skips the finished batch.
    count_ = 0;
}

void RenderSession::ParallelFor(int32_t count, int32_t threads, const std::function<void(int32_t)>& task) {
    struct Shared {
        const std::function<void(int32_t)>& task;
        int32_t count;
        std::atomic<int32_t> next{0};
        void Run() {
            for (int32_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
                 i = next.fetch_add(1, std::memory_order_relaxed))
                task(i);
        }
    };
    // The caller is one of the parts: 8 threads for 3 tasks give 3 parts, so 2 threads are
    // borrowed.
    const int32_t parts = std::clamp(threads, 1, std::max(1, count));
    Shared shared{task, count};
    // Tasks are taken in turn by whoever is free, so a thread that wakes late delays nothing.
    const auto run = [](void* s, int32_t) { static_cast<Shared*>(s)->Run(); };
    const bool lent = parts > 1 && Start(parts - 1, run, &shared, ActiveCommand());
    shared.Run();
    // shared lives in this stack frame, so the borrowed threads must be done with it before
    // returning.
    if (lent) Join();
}

}  // namespace tressa::modulehost::detail
