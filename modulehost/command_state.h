// The state of one command (Send or Render) as the callbacks see it, and how a callback finds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command_hooks.h"
#include "modulehost.h"
#include "render_session.h"

namespace tressa::modulehost::detail {

inline constexpr HostError kErrBadCall = host::kErrInternal;  // what we answer a call we cannot honour

// The temporary worlds a command's World Suite handed out, owned until disposed or the command
// ends. A world's serial sits in the record's reserved bytes, so a dispose finds its creation
// even when the pixel pointer is null.
class LiveWorlds {
public:
    uint64_t NextSerial() { return nextSerial_++; }
    void Add(uint64_t serial, WorldBytes bytes, void* data) { worlds_.push_back({serial, std::move(bytes), data}); }
    // Frees the world of this serial and pixel pointer; false when there is none. With `keep`,
    // its bytes go there instead of being freed.
    bool Remove(uint64_t serial, const void* data, WorldBytes* keep);

private:
    struct World {
        uint64_t serial;
        WorldBytes bytes;
        void* data;  // bytes.data, or null for a world made without pixels
    };
    std::list<World> worlds_;
    uint64_t nextSerial_ = 1;
};

// Everything one command lends. Lives on the stack of Send or Render; its address is the effect
// reference the module gets.
struct CommandState {
    CommandState(CommandHooks* hooks, CommandResult& result);
    ~CommandState();
    CommandState(const CommandState&) = delete;
    CommandState& operator=(const CommandState&) = delete;

    CommandHooks* const hooks;                // null but for an observed command
    CommandResult& result;                    // output record and declared parameters
    bool declaringParams = false;             // Params Setup: add parameter is allowed
    // Render only.
    const RenderRequest* render = nullptr;
    RenderResult* renderResult = nullptr;     // the same object as result
    std::vector<host::HostParamDef> paramArray;  // the records the parameter array points at
    RenderSession* session = nullptr;         // threads and spare bytes kept between frames
    LiveWorlds worlds;

    const std::thread::id thread = std::this_thread::get_id();  // the thread the command came on

    // The threads the threads suite tells: the request's count, or for 0 the processors this
    // process may use.
    int32_t ToldThreads() const {
        const int32_t told = render != nullptr ? render->renderThreads : 0;
        if (told != 0) return told;
        return session != nullptr ? session->usableCpus : UsableCpus();
    }
    // Threads our host's own work in the command may take (the copy, the hooks' shared work).
    int32_t HostThreads() const { return render != nullptr ? std::clamp(ToldThreads(), 1, 64) : 1; }

    // The hooks' answer to a call, if any; callers build the record only when hooks is set.
    std::optional<HostError> Enter(CallRecord call, const void* subject = nullptr) {
        return hooks->Enter(std::move(call), subject);
    }
    HostError Leave(HostError code, std::string_view text = {}) {
        if (hooks != nullptr) hooks->Leave(code, text);
        return code;
    }
    void Problem(std::string text) {
        if (hooks != nullptr) hooks->Problem(std::move(text));
    }
};

// The command running on the calling thread. The callbacks without an effect reference (text,
// math, basic suite) have no other way to find their command.
CommandState* ActiveCommand();
// The calling thread's math counts in its active command; null when they are not counted.
MathCounts* ActiveMathCounts();

// Makes a command the calling thread's active one for its lifetime, with math counts of this
// scope's own when its hooks count them; the previous one after.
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

// The active command, when the effect reference is its own; null for a foreign reference or a
// call with no command running. An observed command hears of a foreign reference, and of its own
// reference used from another thread than the command's.
CommandState* CommandFor(void* effectRef, const char* callback);

}  // namespace tressa::modulehost::detail
