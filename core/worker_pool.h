// Worker threads owned by one render. Work is split into tasks taken in any order; each task's
// own arithmetic is unchanged, so results never depend on the thread count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tressa {

// One round of a wait that watches memory: lets the other hardware thread of the core run.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Takes a lock that is held only for a few bookkeeping steps at a time: tries for a while before
// sleeping on it, since a sleeper is woken only after tens of microseconds, far longer than the
// holder keeps it.
inline void LockBusy(std::unique_lock<std::mutex>& lock) {
    constexpr int32_t kTries = 4000;
    for (int32_t i = 0; i < kTries; ++i) {
        if (lock.try_lock()) return;
        SpinPause();
    }
    lock.lock();
}

// The same for a lock not yet held: returns it held.
inline std::unique_lock<std::mutex> LockBusy(std::mutex& mutex) {
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    LockBusy(lock);
    return lock;
}

// Threads lent by a host that keeps its own between frames. start runs body(argument, i) for i in
// [0, count), each on a thread of its own, and returns at once; false when it cannot (then no body
// runs). join waits until every body started has returned.
struct WorkerSource {
    void* context = nullptr;
    bool (*start)(void* context, int32_t count, void (*body)(void* argument, int32_t index), void* argument) = nullptr;
    void (*join)(void* context) = nullptr;
};

class WorkerPool {
public:
    // threads: total threads including the caller's; 1 runs everything on the caller. Returns
    // before every worker has started; tasks go to the workers already running. With a source
    // that can start them, the workers are the source's threads; else threads of the pool's own.
    explicit WorkerPool(int32_t threads, const WorkerSource& source = WorkerSource{});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int32_t Threads() const { return workerCount_ + 1; }

    // Runs task(i, thread) for i in [0, count) and waits. thread is in [0, Threads()).
    void ParallelFor(int32_t count, const std::function<void(int32_t index, int32_t thread)>& task);

    // Starts the tasks on the workers only and returns; Wait() blocks until they are done.
    // The caller keeps working meanwhile (thread index Threads() - 1 is never used by them).
    void Launch(int32_t count, std::function<void(int32_t index, int32_t thread)> task);
    void Wait();

private:
    bool Start(int32_t thread);
    void WorkerLoop(int32_t thread);
    void RunTasks(int32_t thread);

    std::vector<std::thread> workers_;
    WorkerSource source_;    // set when the workers are the source's
    int32_t workerCount_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void(int32_t, int32_t)> task_;
    int32_t count_ = 0;
    int32_t next_ = 0;
    int32_t active_ = 0;     // workers inside RunTasks
    int32_t sleepers_ = 0;   // workers waiting on wake_
    bool waiting_ = false;   // the caller waits on done_
    std::atomic<int64_t> generation_{0};  // one more for every launch, and for the stop
    bool stop_ = false;
};

}  // namespace tressa
