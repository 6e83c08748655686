#include "command_state.h"

namespace tressa::minihost::detail {
namespace {

thread_local CommandState* tActiveCommand = nullptr;

}  // namespace

CommandState* ActiveCommand() { return tActiveCommand; }

ActiveCommandScope::ActiveCommandScope(CommandState* command) : previous_(tActiveCommand) {
    tActiveCommand = command;
}

ActiveCommandScope::~ActiveCommandScope() { tActiveCommand = previous_; }

CommandState* CommandFor(void* effectRef, const char* callback) {
    CommandState* command = tActiveCommand;
    if (command == nullptr) return nullptr;
    if (effectRef != command) {
        command->Problem(std::string(callback) + " called with a foreign effect reference");
        return nullptr;
    }
    return command;
}

}  // namespace tressa::minihost::detail
