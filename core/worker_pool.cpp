#include "worker_pool.h"

#include <system_error>

namespace tressa {

// The caller starts one worker and each worker starts up to two more, so the caller goes back
// to its own work at once and the pool is complete after a few thread start-ups in a row.
WorkerPool::WorkerPool(int32_t threads, const WorkerSource& source) {
    if (threads <= 1) return;
    if (source.start != nullptr && source.join != nullptr) {
        const auto body = [](void* pool, int32_t index) { static_cast<WorkerPool*>(pool)->WorkerLoop(index); };
        if (source.start(source.context, threads - 1, body, this)) {
            source_ = source;
            workerCount_ = threads - 1;
            return;
        }
    }
    workers_.resize(static_cast<std::size_t>(threads) - 1);
    if (!Start(0)) workers_.clear();
    workerCount_ = static_cast<int32_t>(workers_.size());
}

// A system that refuses more threads gets a smaller pool, never a failed render.
bool WorkerPool::Start(int32_t thread) {
    try {
        workers_[thread] = std::thread([this, thread] {
            const std::size_t first = 2 * static_cast<std::size_t>(thread) + 1;
            for (std::size_t t = first; t < first + 2 && t < workers_.size(); ++t) Start(static_cast<int32_t>(t));
            WorkerLoop(thread);
        });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    if (source_.join != nullptr) {
        source_.join(source_.context);
        return;
    }
    // Index order: a worker's slot is written by its starter, which is joined before it.
    for (std::thread& w : workers_) {
        if (w.joinable()) w.join();
    }
}

void WorkerPool::RunTasks(int32_t thread) {
    for (;;) {
        int32_t index;
        {
            std::unique_lock<std::mutex> lock = LockBusy(mutex_);
            if (next_ >= count_) return;
            index = next_++;
        }
        task_(index, thread);
    }
}

namespace {

// A thread out of work watches for news this many rounds (a few tens of microseconds) before it
// sleeps: waking a sleeper costs a system call and a long delay, and the stages of a render
// follow one another closely.
constexpr int32_t kSpins = 2000;

}  // namespace

void WorkerPool::WorkerLoop(int32_t thread) {
    int64_t seen = 0;
    for (;;) {
        for (int32_t i = 0; i < kSpins && generation_.load(std::memory_order_acquire) == seen; ++i) SpinPause();
        {
            std::unique_lock<std::mutex> lock = LockBusy(mutex_);
            while (!stop_ && generation_.load(std::memory_order_relaxed) == seen) {
                ++sleepers_;
                wake_.wait(lock);
                --sleepers_;
            }
            if (stop_) return;
            seen = generation_.load(std::memory_order_relaxed);
            ++active_;
        }
        RunTasks(thread);
        {
            std::unique_lock<std::mutex> lock = LockBusy(mutex_);
            if (--active_ == 0 && next_ >= count_ && waiting_) done_.notify_all();
        }
    }
}

void WorkerPool::Launch(int32_t count, std::function<void(int32_t, int32_t)> task) {
    if (workerCount_ == 0) {
        for (int32_t i = 0; i < count; ++i) task(i, 0);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    count_ = count;
    next_ = 0;
    generation_.fetch_add(1, std::memory_order_release);
    if (sleepers_ > 0) wake_.notify_all();
}

void WorkerPool::Wait() {
    // Done when every task has been taken and no worker is still inside one. A worker that wakes
    // late finds no task left and leaves at once.
    std::unique_lock<std::mutex> lock(mutex_);
    const auto done = [&] { return next_ >= count_ && active_ == 0; };
    for (int32_t i = 0; i < kSpins / 16 && !done(); ++i) {
        lock.unlock();
        for (int32_t k = 0; k < 16; ++k) SpinPause();
        lock.lock();
    }
    waiting_ = true;
    done_.wait(lock, done);
    waiting_ = false;
}

void WorkerPool::ParallelFor(int32_t count, const std::function<void(int32_t, int32_t)>& task) {
    if (workerCount_ == 0 || count <= 1) {
        for (int32_t i = 0; i < count; ++i) task(i, 0);
        return;
    }
    Launch(count, task);
    RunTasks(Threads() - 1);
    Wait();
}

}  // namespace tressa
