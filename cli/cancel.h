// Cancelling a run: SIGINT, SIGTERM, SIGHUP (the terminal or the ssh session went away) and SIGPIPE
// (stderr read by a pipe that closed) only raise a flag, which the next progress report answers with
// a stop. The handlers restart no system call, and a signal is passed on to every thread that may
// be waiting in one (opening a FIFO, reading a pipe), so that no wait outlives a cancel.
#pragma once

#include <cstdint>
#include <string>

#include "tool_error.h"

namespace tressa::cli {

// The answer to a progress report that asks the effect to stop; the render returns it.
inline constexpr int32_t kCancelAnswer = 1;

// Installs the handlers once; later calls do nothing.
void InstallCancelHandlers();
// 0, or the first signal that asked to stop.
int CancelSignal();
// 128 + the signal; 130 for Ctrl-C.
ExitCode CancelExitCode(int signal);
// The cancel as the run's outcome, with `what` saying what is on disk.
ToolError Cancelled(const std::string& what);
// Throws Cancelled(what) when a cancel has been asked for.
void ThrowIfCancelled(const std::string& what = "nothing written");

// While one lives, the signals that cancel also reach this thread, so a system call it is blocked
// in returns EINTR. At most kMaxWaitingThreads at once; beyond that a thread is not reached.
class CancelReachesThisThread {
public:
    CancelReachesThisThread();
    ~CancelReachesThisThread();
    CancelReachesThisThread(const CancelReachesThisThread&) = delete;
    CancelReachesThisThread& operator=(const CancelReachesThisThread&) = delete;

    static constexpr int kMaxWaitingThreads = 4200;

private:
    int slot_ = -1;
};

}  // namespace tressa::cli
