// The state of one command (Send or Render) as the callbacks see it, and how a callback finds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "borrowed_resources.h"
#include "fault_injection.h"
#include "minihost.h"
#include "render_session.h"

namespace tressa::minihost::detail {

inline constexpr HostError kErrBadCall = host::kErrInternal;  // what we answer a call we cannot honour

// Everything one command borrows and records. Lives on the stack of Send or Render; its address
// is the effect reference the module gets.
struct CommandState {
    CommandState(const Faults& faults, CommandResult& result);
    ~CommandState();
    CommandState(const CommandState&) = delete;
    CommandState& operator=(const CommandState&) = delete;

    FaultInjector faults;
    BorrowedResources borrowed;
    CommandResult& result;                    // calls, audit and output record of the command
    bool declaringParams = false;             // Params Setup: add parameter is allowed
    // Render only.
    const RenderRequest* render = nullptr;
    RenderResult* renderResult = nullptr;     // the same object as result
    std::vector<host::HostParamDef> paramArray;  // the records the parameter array points at
    RenderSession* session = nullptr;         // threads and spare bytes kept between frames

    const std::thread::id thread = std::this_thread::get_id();  // the thread the command came on

    // The threads the threads suite tells: the request's count, or for 0 the processors this
    // process may use.
    int32_t ToldThreads() const {
        const int32_t told = render != nullptr ? render->renderThreads : 0;
        if (told != 0) return told;
        return session != nullptr ? session->usableCpus : UsableCpus();
    }
    // Threads our host's own work in the command may take (the copy, the audit's sums).
    int32_t HostThreads() const { return render != nullptr ? std::clamp(ToldThreads(), 1, 64) : 1; }

    void Problem(std::string text) {
        const std::lock_guard<std::mutex> lock(problemMutex);
        result.audit.problems.push_back(std::move(text));
    }
    std::mutex problemMutex;  // a call from another thread reports here too
    // Math counts of one thread in the command, on a cache line of its own: millions of calls
    // from every thread must not contend. Summed into the result once every thread is done.
    struct alignas(64) MathSlot {
        MathCounts counts;
    };
    MathCounts* NewMathSlot() {
        const std::lock_guard<std::mutex> lock(slotsMutex);
        return &mathSlots.emplace_back().counts;
    }
    void SumMathCounts() {
        const std::lock_guard<std::mutex> lock(slotsMutex);
        for (const MathSlot& s : mathSlots) {
            result.math.sin += s.counts.sin;
            result.math.cos += s.counts.cos;
            result.math.sqrt += s.counts.sqrt;
            result.math.pow += s.counts.pow;
        }
        mathSlots.clear();
    }
    std::mutex slotsMutex;
    std::deque<MathSlot> mathSlots;  // stable addresses as slots are added

    // Appends a record of the call. Faults then tell whether a fault answers it.
    CallRecord& Record(CallKind kind) {
        result.calls.emplace_back();
        result.calls.back().kind = kind;
        return result.calls.back();
    }
};

// The command running on the calling thread. The callbacks without an effect reference (text,
// math, basic suite) have no other way to find their command.
CommandState* ActiveCommand();
// The calling thread's math counts in its active command; null with no command active.
MathCounts* ActiveMathCounts();

// Makes a command the calling thread's active one for its lifetime, with math counts of this
// scope's own; the previous one after.
class ActiveCommandScope {
public:
    explicit ActiveCommandScope(CommandState* command);
    ~ActiveCommandScope();
    ActiveCommandScope(const ActiveCommandScope&) = delete;
    ActiveCommandScope& operator=(const ActiveCommandScope&) = delete;

private:
    CommandState* previous_;
    MathCounts* previousCounts_;
};

// The active command, when the effect reference is its own; a foreign reference is an audit
// problem and gives null, as does a call with no command running. A live command's reference
// used from another thread than the command's is a problem of that command, and gives null.
CommandState* CommandFor(void* effectRef, const char* callback);

}  // namespace tressa::minihost::detail
