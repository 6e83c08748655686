// Loading a module: the library, its registration and entry point, Global Setup and Params Setup.
#include <stdexcept>
#include <string>

#include "callback_tables.h"
#include "command_hooks.h"
#include "command_state.h"
#include "parameter_table.h"
#include "shared_library.h"

namespace tressa::modulehost {
namespace {

// One registration in progress. Its address is the host pointer: the module hands it back as
// the callback's first argument, which is how the callback finds where to record.
struct PendingRegistration {
    // The callback fills everything but result, which Register sets once the module's entry point
    // has returned.
    Registration registration;
    CommandHooks* hooks = nullptr;
};

HostError RegisterCallback(void* hostPointer, const char* name, const char* matchName, const char* category,
                           const char* entryPointName, int32_t kind, int32_t interfaceMajor, int32_t interfaceMinor,
                           int32_t reservedInfo, const char* supportUrl) {
    // Without our pointer there is nowhere to record: the call is refused and never counted.
    if (hostPointer == nullptr) return detail::kErrBadCall;
    // The cast holds because Register passes the address of its own PendingRegistration. That
    // object lives on Register's stack, so the pointer is good only until Register returns.
    PendingRegistration& pending = *static_cast<PendingRegistration*>(hostPointer);
    Registration& g = pending.registration;
    // Counted because a second call overwrites the fields of the first; Load accepts exactly one.
    ++g.calls;
    g.hostPointerKept = true;
    // Copies the text, since the module's pointers need not outlive the call, and turns null into
    // an empty string because std::string cannot be built from null.
    auto text = [](const char* t) { return t != nullptr ? std::string(t) : std::string(); };
    g.name = text(name);
    g.matchName = text(matchName);
    g.category = text(category);
    g.entryPointName = text(entryPointName);
    g.kind = kind;
    g.interfaceMajor = interfaceMajor;
    g.interfaceMinor = interfaceMinor;
    g.reservedInfo = reservedInfo;
    g.supportUrl = text(supportUrl);
    if (pending.hooks == nullptr) return 0;
    CallRecord call;
    call.kind = CallKind::Register;
    // Hooks that give no answer let the registration succeed with 0.
    return pending.hooks->Enter(std::move(call), nullptr).value_or(0);
}

}  // namespace

// The order of steps is fixed: registration supplies the name of the entry point, and the setup
// commands need that entry point. A throw at any step destroys the partly loaded module through m.
std::unique_ptr<Module> Module::Load(const std::string& path, Declarations declarations,
                                     const std::function<CommandHooks*(int32_t command)>& hooksFor) {
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<Module> m(new Module);
    m->path_ = path;
    std::string error;
    m->library_ = detail::SharedLibrary::Open(path, &error);
    if (m->library_ == nullptr) throw std::runtime_error("cannot load module " + path + ": " + error);
    m->pluginDataEntry_ = m->library_->Function<host::PluginDataEntryFunction>("PluginDataEntryFunction2");
    if (m->pluginDataEntry_ == nullptr)
        throw std::runtime_error("module " + path + " exports no PluginDataEntryFunction2");
    m->registration_ = m->Register();
    const Registration& g = m->registration_;
    // Both parts are needed: a module that returns 0 without having called the callback has
    // registered nothing, and fails with "0 callback call(s)".
    if (g.result != 0 || g.calls != 1)
        throw std::runtime_error("module " + path + ": registration returned " + std::to_string(g.result) +
                                 " after " + std::to_string(g.calls) + " callback call(s), expected one");
    m->mainEntry_ = m->library_->Function<host::MainEntryFunction>(g.entryPointName.c_str());
    if (m->mainEntry_ == nullptr)
        throw std::runtime_error("module " + path + " exports no entry point \"" + g.entryPointName + "\"");

    // A setup command fails the load on its code, or on what its hooks found.
    const auto setup = [&](int32_t command, const char* name) {
        CommandRequest request;
        request.command = command;
        // The hooks must stay alive until Verdict has been read, after the command has ended.
        CommandHooks* hooks = hooksFor ? hooksFor(command) : nullptr;
        CommandResult r = m->Send(request, hooks);
        const std::string verdict = hooks != nullptr ? hooks->Verdict() : std::string();
        // A non-empty verdict fails the load even when the module returned 0.
        if (!r.Succeeded() || !verdict.empty())
            throw std::runtime_error("module " + path + ": " + name + ": " + r.Summary() + verdict);
        return r;
    };
    m->globalSetup_ = setup(host::kCmdGlobalSetup, "Global Setup");
    m->paramsSetup_ = setup(host::kCmdParamsSetup, "Params Setup");
    const CommandResult& p = m->paramsSetup_;
    // The module's count includes the input at entry 0, so five declared parameters need a count
    // of 6. The count may not exceed kParamSlots either.
    if (p.out.paramCount != static_cast<int32_t>(p.declared.size()) + 1 || p.out.paramCount > kParamSlots)
        throw std::runtime_error("module " + path + ": Params Setup declared " + std::to_string(p.declared.size()) +
                                 " parameters and a count of " + std::to_string(p.out.paramCount));
    for (size_t i = 0; i < p.declared.size(); ++i) {
        // An id has to equal the parameter's index in the render's array, where entry 0 is the
        // input: declared[2] must have id 3.
        if (p.declared[i].Id() != static_cast<int32_t>(i) + 1)
            throw std::runtime_error("module " + path + ": parameter at position " + std::to_string(i + 1) +
                                     " has id " + std::to_string(p.declared[i].Id()));
    }
    if (declarations == Declarations::AsTheTable) {
        // Runs after the count and id checks, so those faults are reported in their own words
        // whichever declarations were asked for.
        if (const std::string difference = DifferenceFromTable(p.declared); !difference.empty())
            throw std::runtime_error("module " + path + ": Params Setup " + difference);
    }
    return m;
}

// Defined here because the header only forward-declares SharedLibrary and RenderSession, and their
// unique_ptr members need the complete types to be destroyed.
Module::Module() = default;
Module::~Module() = default;

// Works on a local record and leaves registration_ alone, so it can be const and called again on a
// loaded module. Load stores the first result itself.
Registration Module::Register(CommandHooks* hooks) const {
    PendingRegistration pending;
    pending.hooks = hooks;
    // Static, so the pointer stays valid if the module keeps it after the call.
    static const char kHostName[] = "Tressa module host";
    pending.registration.result =
        pluginDataEntry_(&pending, &RegisterCallback, const_cast<host::HostBasicSuite*>(&detail::kBasicSuite),
                         kHostName, "1.0");
    return pending.registration;
}

}  // namespace tressa::modulehost
