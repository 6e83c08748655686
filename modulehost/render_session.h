// What our host keeps from one frame to the next of a run: threads that wait for a render's work,
// and the bytes of the last temporary world. One render holds a session at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "machine_budget.h"

namespace tressa::modulehost::detail {

struct CommandState;

// The bytes of a temporary world, left as allocated: our host fills them only when asked to.
struct WorldBytes {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
};

class RenderSession {
public:
    RenderSession() = default;
    ~RenderSession();  // stops and joins the threads
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // Runs body(context, i) for i in [0, count) each on a thread of the session, with `command`
    // active there (its math callbacks count), and returns at once. False while a start is not
    // yet joined, or when no thread can be had.
    bool Start(int32_t count, void (*body)(void* context, int32_t index), void* context, CommandState* command);
    // Waits until every body of the last start has returned; nothing when none runs.
    void Join();
    // task(i) for i in [0, count) on the caller and up to threads - 1 of the session's threads,
    // or on the caller alone while a start is running.
    void ParallelFor(int32_t count, int32_t threads, const std::function<void(int32_t)>& task);

    // The bytes of the last disposed world, kept for the next world of the same size.
    WorldBytes spareWorld;
    // The processors this process may use (CPU affinity, CPU quota), counted once: it reads files.
    const int32_t usableCpus = UsableCpus();

private:
    void Loop(int32_t index);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    uint64_t generation_ = 0;  // one more for every start
    int32_t count_ = 0;        // bodies of the current start
    int32_t running_ = 0;      // bodies not yet returned
    bool started_ = false;     // a start not yet joined
    bool stop_ = false;
    void (*body_)(void*, int32_t) = nullptr;
    void* context_ = nullptr;
    CommandState* command_ = nullptr;
};

}  // namespace tressa::modulehost::detail
