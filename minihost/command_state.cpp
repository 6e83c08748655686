#include "command_state.h"

#include <unordered_set>

namespace tressa::minihost::detail {
namespace {

thread_local CommandState* tActiveCommand = nullptr;
// Belongs to the scope that set it, so it never outlives its command.
thread_local MathCounts* tMathCounts = nullptr;

// Every command running, on any thread: a callback made from a thread of the module's own
// carries only the effect reference, and must be told from a foreign one without reading it.
std::mutex liveMutex;
std::unordered_set<const CommandState*> live;

}  // namespace

CommandState::CommandState(const Faults& faults, CommandResult& result) : faults(faults), result(result) {
    const std::lock_guard<std::mutex> lock(liveMutex);
    live.insert(this);
}

CommandState::~CommandState() {
    const std::lock_guard<std::mutex> lock(liveMutex);
    live.erase(this);
}

CommandState* ActiveCommand() { return tActiveCommand; }

MathCounts* ActiveMathCounts() { return tMathCounts; }

ActiveCommandScope::ActiveCommandScope(CommandState* command)
    : previous_(tActiveCommand), previousCounts_(tMathCounts) {
    tActiveCommand = command;
    tMathCounts = command != nullptr ? command->NewMathSlot() : nullptr;
}

ActiveCommandScope::~ActiveCommandScope() {
    tActiveCommand = previous_;
    tMathCounts = previousCounts_;
}

CommandState* CommandFor(void* effectRef, const char* callback) {
    CommandState* command = tActiveCommand;
    if (command == nullptr || effectRef != command) {
        const std::lock_guard<std::mutex> lock(liveMutex);
        if (live.count(static_cast<const CommandState*>(effectRef)) != 0) {
            auto* owner = static_cast<CommandState*>(effectRef);
            if (owner->thread != std::this_thread::get_id()) {
                owner->Problem(std::string(callback) + " called from another thread than the command's");
                return nullptr;
            }
        }
    }
    if (command == nullptr) return nullptr;
    if (effectRef != command) {
        command->Problem(std::string(callback) + " called with a foreign effect reference");
        return nullptr;
    }
    return command;
}

}  // namespace tressa::minihost::detail
