// The audited commands: each runs on the production host with an AuditedCommand as its hooks.
#include <cstring>
#include <optional>
#include <stdexcept>

#include "audited_command.h"
#include "hostaudit.h"

namespace tressa::hostaudit {
namespace {

// Copies only what the host reports in its own result. The audit, calls and math counts are
// already in place, written by the hooks through their reference.
template <typename Audited, typename Plain>
void TakeCommon(Audited& audited, const Plain& plain) {
    audited.code = plain.code;
    audited.out = plain.out;
    audited.declared = plain.declared;
}

}  // namespace

std::unique_ptr<Module> Module::Load(const std::string& path, modulehost::Declarations declarations) {
    std::unique_ptr<Module> m(new Module);
    const Faults none;
    // Declared outside the callback because the host keeps using the hooks after it returns. Each
    // writes into a result inside the heap-allocated module, whose address does not change when
    // the pointer is returned.
    std::optional<detail::AuditedCommand> global, params;
    m->host_ = modulehost::Module::Load(path, declarations, [&](int32_t command) -> modulehost::CommandHooks* {
        if (command == host::kCmdGlobalSetup) return &global.emplace(none, m->globalSetup_);
        return &params.emplace(none, m->paramsSetup_);
    });
    TakeCommon(m->globalSetup_, m->host_->GlobalSetup());
    TakeCommon(m->paramsSetup_, m->host_->ParamsSetup());
    return m;
}

Registration Module::Register(const Faults& faults) const {
    // Registration has no result to carry an audit, so the log and problems are dropped on return;
    // the hooks still apply the faults.
    CommandResult unused;
    detail::AuditedCommand hooks(faults, unused);
    return host_->Register(&hooks);
}

CommandResult Module::Send(const CommandRequest& request) const {
    CommandResult result;
    detail::AuditedCommand hooks(request.faults, result);
    TakeCommon(result, host_->Send(request, &hooks));
    return result;
}

std::string Module::About() const {
    CommandRequest request;
    request.command = host::kCmdAbout;
    const CommandResult r = Send(request);
    if (!r.Succeeded()) throw std::runtime_error("module " + Path() + ": About: " + r.Summary());
    // The message may fill its array without a terminating zero, so the search for the end stops
    // at the array's size.
    return std::string(r.out.message, strnlen(r.out.message, sizeof(r.out.message)));
}

RenderResult Module::Render(const RenderRequest& request) const {
    RenderResult result;
    // The request goes in twice: as the source of padding and fill for temporary worlds, and for
    // the parts of the audit to run.
    detail::AuditedCommand hooks(request.faults, result, &request, request.parts);
    const modulehost::RenderResult r = host_->Render(request, &hooks);
    TakeCommon(result, r);
    result.checkoutTimes = r.checkoutTimes;
    result.threadsTold = r.threadsTold;
    return result;
}

}  // namespace tressa::hostaudit
