#include "command_state.h"

#include <mutex>
#include <unordered_set>

namespace tressa::modulehost::detail {
namespace {

thread_local CommandState* tActiveCommand = nullptr;
// Belongs to the scope that set it, so it never outlives its command.
thread_local MathCounts* tMathCounts = nullptr;

// Every observed command running, on any thread: a callback made from a thread of the module's
// own carries only the effect reference, and must be told from a foreign one without reading it.
// Commands without hooks have no one to tell and are not listed.
std::mutex liveMutex;
std::unordered_set<const CommandState*> live;

}  // namespace

bool LiveWorlds::Remove(uint64_t serial, const void* data, WorldBytes* keep) {
    for (auto it = worlds_.begin(); it != worlds_.end(); ++it) {
        if (it->serial == serial && it->data == data) {
            if (keep != nullptr && it->bytes.data != nullptr) *keep = std::move(it->bytes);
            worlds_.erase(it);
            return true;
        }
    }
    return false;
}

CommandState::CommandState(CommandHooks* hooks, CommandResult& result) : hooks(hooks), result(result) {
    if (hooks == nullptr) return;
    const std::lock_guard<std::mutex> lock(liveMutex);
    live.insert(this);
}

CommandState::~CommandState() {
    if (hooks == nullptr) return;
    const std::lock_guard<std::mutex> lock(liveMutex);
    live.erase(this);
}

CommandState* ActiveCommand() { return tActiveCommand; }

MathCounts* ActiveMathCounts() { return tMathCounts; }

ActiveCommandScope::ActiveCommandScope(CommandState* command)
    : previous_(tActiveCommand), previousCounts_(tMathCounts) {
    tActiveCommand = command;
    tMathCounts = command != nullptr && command->hooks != nullptr ? command->hooks->NewMathSlot() : nullptr;
}

ActiveCommandScope::~ActiveCommandScope() {
    tActiveCommand = previous_;
    tMathCounts = previousCounts_;
}

CommandState* CommandFor(void* effectRef, const char* callback) {
    CommandState* command = tActiveCommand;
    if (command != nullptr && effectRef == command) return command;
    {
        const std::lock_guard<std::mutex> lock(liveMutex);
        if (live.count(static_cast<const CommandState*>(effectRef)) != 0) {
            auto* owner = static_cast<CommandState*>(effectRef);
            if (owner->thread != std::this_thread::get_id()) {
                owner->Problem(std::string(callback) + " called from another thread than the command's");
                return nullptr;
            }
        }
    }
    if (command != nullptr) command->Problem(std::string(callback) + " called with a foreign effect reference");
    return nullptr;
}

}  // namespace tressa::modulehost::detail
