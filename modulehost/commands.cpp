// Sending commands: the input record and the call through MainEntry.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "callback_tables.h"
#include "command_state.h"
#include "param_records.h"
#include "render_session.h"
#include "parameter_table.h"

namespace tressa::modulehost {
namespace {

using detail::CommandState;

// Calls MainEntry with this command active on the thread; nothing thrown escapes.
HostError Dispatch(host::MainEntryFunction entry, CommandState& command, int32_t commandCode, host::HostInData& in,
                   host::HostParamDef** params, host::HostWorld* output) {
    // The scope stands outside the try, so the command is still the active one while the handler
    // below reports, and the previous command is restored on either way out.
    detail::ActiveCommandScope scope(&command);
    try {
        // The module writes straight into the result's output record, so whatever it filled in
        // stays there even when the call fails.
        return entry(commandCode, &in, &command.result.out, params, output, nullptr);
    } catch (...) {
        // An exception turns into an ordinary error code, so Send and Render go on to their
        // CommandEnds and cleanup as after any failed command.
        command.Problem("an exception escaped MainEntry");
        return host::kErrInternal;
    }
}

// Fills what every command needs. The time, scale and quality fields stay zero for Send, and
// Render sets them itself. The record carries the command's address, so the command must stay in
// place until MainEntry has returned.
host::HostInData MakeInData(CommandState& command) {
    host::HostInData in{};
    in.effectRef = &command;
    in.interact = &detail::kInteractCallbacks;
    // The math callbacks are counted only for hooks that ask for it: a render calls them millions of times.
    in.utils = command.hooks != nullptr ? &detail::kCountingUtilCallbacks : &detail::kUtilCallbacks;
    in.basicSuite = command.hooks != nullptr && command.hooks->WithholdsBasicSuite() ? nullptr : &detail::kBasicSuite;
    return in;
}

}  // namespace

RenderRequest::RenderRequest() { FillDefaults(params); }

CommandResult Module::Send(const CommandRequest& request, CommandHooks* hooks) const {
    CommandResult result;
    result.out = request.out;
    // The command keeps a reference to result, which is why result is declared first.
    CommandState command(hooks, result);
    // AddParam refuses its call unless this is set, so a module can append to result.declared
    // during Params Setup alone.
    command.declaringParams = request.command == host::kCmdParamsSetup;
    host::HostInData in = MakeInData(command);
    // With command.render left null, a check-out during this call is refused, and progress reports
    // are answered with 0 unless the hooks answer them.
    result.code = Dispatch(mainEntry_, command, request.command, in, nullptr, nullptr);
    if (hooks != nullptr) hooks->CommandEnds();
    return result;
}

std::string Module::About() const {
    CommandRequest request;
    request.command = host::kCmdAbout;
    const CommandResult r = Send(request);
    if (!r.Succeeded()) throw std::runtime_error("module " + path_ + ": About: " + r.Summary());
    // The length is bounded by the array, so a message that fills it without a terminator comes
    // back whole and nothing past it is read.
    return std::string(r.out.message, strnlen(r.out.message, sizeof(r.out.message)));
}

RenderResult Module::Render(const RenderRequest& request, CommandHooks* hooks) const {
    const ImageWorld& a = request.input;
    const ImageWorld& b = request.output;
    // An input without pixels is a frame the module must render (as a layer with nothing opaque).
    if (b.pixels == nullptr || a.width <= 0 || a.height <= 0)
        throw std::invalid_argument("render needs an output image with pixels and an input of some size");
    // An input without pixels is compared too, so it must still carry the output's size and depth.
    if (a.width != b.width || a.height != b.height || Is16Bit(a) != Is16Bit(b))
        throw std::invalid_argument("render needs an output of the input's size and depth");
    // The map layer may differ in size; only its depth has to match.
    if (request.mapLayer.pixels != nullptr && Is16Bit(request.mapLayer) != Is16Bit(b))
        throw std::invalid_argument("render needs a map layer of the output's depth");

    std::unique_ptr<detail::RenderSession> session;
    {
        // The lock covers only the taking, not the render. Two renders at once with one idle
        // session: the first takes it, the second finds the list empty and makes its own, and both
        // sessions are idle afterwards.
        const std::lock_guard<std::mutex> lock(sessionsMutex_);
        if (!idleSessions_.empty()) {
            session = std::move(idleSessions_.back());
            idleSessions_.pop_back();
        }
    }
    if (!session) session = std::make_unique<detail::RenderSession>();

    RenderResult result;
    {
        // This block ends the command's state before the session goes back on the list, where
        // another render may take it at once.
        CommandState command(hooks, result);
        command.session = session.get();
        command.render = &request;
        command.renderResult = &result;
        command.paramArray = detail::ParamArrayRecords(Params(), request);
        std::vector<host::HostParamDef*> pointers;
        // These point into paramArray's storage, so the vector must not grow or be reassigned
        // until the module has returned.
        for (host::HostParamDef& d : command.paramArray) pointers.push_back(&d);

        host::HostInData in = MakeInData(command);
        in.currentTime = request.currentTime;
        in.timeStep = request.timeStep;
        in.timeScale = request.timeScale;
        in.downsampleX = request.downsampleX;
        in.downsampleY = request.downsampleY;
        in.pixelAspect = request.pixelAspect;
        in.quality = request.quality;
        host::HostWorld output = ToHostWorld(b, request.pixelAspect);
        // The module gets a writable record; this copy shows afterwards whether it changed the
        // record itself, as opposed to the pixels it points at.
        const host::HostWorld outputAsGiven = output;
        if (hooks != nullptr) {
            // The session's threads are idle before and after the module's call.
            detail::RenderSession* s = session.get();
            // Clamped for the host's own work only: a request for 200 threads gives 64 here and
            // one for -3 gives 1, while ToldThreads still answers 200 and -3.
            const int32_t threads = command.HostThreads();
            hooks->RenderStarts(a, [s, threads](int32_t count, const std::function<void(int32_t)>& task) {
                s->ParallelFor(count, threads, task);
            });
        }
        result.code = Dispatch(mainEntry_, command, host::kCmdRender, in, pointers.data(), &output);
        // A module that left its workers running has them joined here, before the command's state goes.
        session->Join();
        if (hooks != nullptr) {
            // Comes after Join, so no worker of the session is still running module code when the
            // hooks close the command.
            hooks->CommandEnds();
            if (std::memcmp(&output, &outputAsGiven, sizeof output) != 0)
                hooks->Problem("the output record was overwritten");
        }
    }
    // Must precede the return to the list, since after that the session may belong to another
    // render. The threads are kept either way.
    if (!request.moreFrames) session->spareWorld = {};
    {
        const std::lock_guard<std::mutex> lock(sessionsMutex_);
        // Reached whatever code the module returned. If something throws earlier, the session is
        // destroyed instead of being reused.
        idleSessions_.push_back(std::move(session));
    }
    return result;
}

}  // namespace tressa::modulehost
