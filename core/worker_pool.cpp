#include "worker_pool.h"

#include <system_error>

namespace tressa {

WorkerPool::WorkerPool(int32_t threads) {
    // A system that refuses more threads gets a smaller pool, never a failed render.
    try {
        for (int32_t t = 0; t + 1 < threads; ++t) workers_.emplace_back([this, t] { WorkerLoop(t); });
    } catch (const std::system_error&) {
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
}

void WorkerPool::RunTasks(int32_t thread) {
    for (;;) {
        int32_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= count_) return;
            index = next_++;
        }
        task_(index, thread);
    }
}

void WorkerPool::WorkerLoop(int32_t thread) {
    int64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            ++active_;
        }
        RunTasks(thread);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --active_;
        }
        done_.notify_all();
    }
}

void WorkerPool::Launch(int32_t count, std::function<void(int32_t, int32_t)> task) {
    if (workers_.empty()) {
        for (int32_t i = 0; i < count; ++i) task(i, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = std::move(task);
        count_ = count;
        next_ = 0;
        ++generation_;
    }
    wake_.notify_all();
}

void WorkerPool::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Done when every task has been taken and no worker is still inside one. A worker that wakes
    // late finds no task left and leaves at once.
    done_.wait(lock, [&] { return next_ >= count_ && active_ == 0; });
}

void WorkerPool::Help() {
    if (!workers_.empty()) RunTasks(Threads() - 1);
    Wait();
}

void WorkerPool::ParallelFor(int32_t count, const std::function<void(int32_t, int32_t)>& task) {
    if (workers_.empty() || count <= 1) {
        for (int32_t i = 0; i < count; ++i) task(i, 0);
        return;
    }
    Launch(count, task);
    RunTasks(Threads() - 1);
    Wait();
}

}  // namespace tressa
