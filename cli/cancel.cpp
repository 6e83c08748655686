/*
 * Records the first cancel signal in a process-wide flag that is never reset, and wakes threads
 * blocked in system calls. The handler sets the flag, then sends the signal on to the threads
 * registered in a fixed table. Ordinary code reads the flag through CancelSignal or
 * ThrowIfCancelled, which turns it into a ToolError. Nothing here takes effect until
 * InstallCancelHandlers has run.
 */
#include "cancel.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace tressa::cli {
namespace {

constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Lock-free, so that the handler may read and write them; workers read the flag at every report.
std::atomic<int> cancelSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// A slot is claimed through used; id may be read only while ready is true.
struct WaitingThread {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    pthread_t id{};
};
WaitingThread waiting[CancelReachesThisThread::kMaxWaitingThreads];

extern "C" void OnCancelSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    int expected = 0;
    // Swaps only from 0, so SIGINT followed by SIGTERM still reports SIGINT.
    cancelSignal.compare_exchange_strong(expected, signal);
    // A signal we passed on ourselves is not passed on again.
    const bool forwarded = info != nullptr && info->si_code == SI_TKILL && info->si_pid == getpid();
    if (!forwarded) {
        const pthread_t self = pthread_self();
        for (WaitingThread& w : waiting) {
            if (w.ready.load(std::memory_order_acquire) && !pthread_equal(w.id, self)) pthread_kill(w.id, signal);
        }
    }
    errno = savedErrno;
}

}  // namespace

void InstallCancelHandlers() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = OnCancelSignal;
        sigemptyset(&action.sa_mask);
        // Blocks the other cancel signals while the handler runs, so it never nests within a
        // thread.
        for (const int s : kCancelSignals) sigaddset(&action.sa_mask, s);
        action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a blocked open or read returns EINTR
        for (const int s : kCancelSignals) sigaction(s, &action, nullptr);
        return true;
    }();
    (void)installed;
}

int CancelSignal() { return cancelSignal.load(std::memory_order_relaxed); }

ExitCode CancelExitCode(int signal) {
    // SIGTERM (15) gives 143; 0, no signal yet, counts as Ctrl-C.
    return signal == SIGINT || signal == 0 ? kExitCancelled : static_cast<ExitCode>(128 + signal);
}

ToolError Cancelled(const std::string& what) { return ToolError(CancelExitCode(CancelSignal()), "cancelled; " + what); }

void ThrowIfCancelled(const std::string& what) {
    if (CancelSignal() != 0) throw Cancelled(what);
}

CancelReachesThisThread::CancelReachesThisThread() {
    for (int i = 0; i < kMaxWaitingThreads; ++i) {
        bool expected = false;
        if (waiting[i].used.compare_exchange_strong(expected, true)) {
            waiting[i].id = pthread_self();
            waiting[i].ready.store(true, std::memory_order_release);
            slot_ = i;
            return;
        }
    }
}

CancelReachesThisThread::~CancelReachesThisThread() {
    if (slot_ < 0) return;
    // ready must fall before used: otherwise a new owner could claim the slot and then have its
    // ready cleared here.
    waiting[slot_].ready.store(false, std::memory_order_release);
    waiting[slot_].used.store(false, std::memory_order_release);
}

}  // namespace tressa::cli
