// Our host with an audit over it: every callback call recorded, every borrowed resource
// accounted for, what a module must only read summed before and after, temporary worlds padded
// and filled with a pattern, and any callback made to fail on request, so tests, the fuzzer and
// `tressa render --audit` see exactly what the module asked of its host. The renders themselves
// are the production host's (modulehost.h); the audit sees them through its command hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command_hooks.h"
#include "modulehost.h"

namespace tressa::hostaudit {

using host::HostError;
using modulehost::CallKind;
using modulehost::CallRecord;
using modulehost::DeclaredParam;
using modulehost::MapLayerAt;
using modulehost::MathCounts;
using modulehost::Registration;
using modulehost::ToHostWorld;
using modulehost::ToImageWorld;
using modulehost::kCallKindCount;

const char* CallKindName(CallKind kind);

// What went wrong with the module's use of its host. Empty when every resource was given back
// exactly as borrowed.
struct Audit {
    std::vector<std::string> problems;
    bool Clean() const { return problems.empty(); }
};

struct Faults {
    struct At {
        CallKind kind;
        int32_t nth;        // 1-based, counted per kind within one command
        HostError code;     // what the call returns instead of doing its work
    };
    std::vector<At> failAt;
    bool noBasicSuite = false;              // the input record carries a null basic suite
    HostError acquireFails = 0;             // non-zero: every suite acquisition returns it
    bool acquireReturnsNullSuite = false;   // acquisition reports success without a suite
    bool noRenderThreadsSuite = false;      // the threads suite is not offered, as by the compositing host
    bool renderThreadsSuiteVersion1Only = false;  // only its first version, as by a host of that version
    bool createWorldWithoutPixels = false;  // create world reports success with a null pixel pointer
    int32_t cancelAtProgress = 0;           // 1-based progress report answered with cancelCode; 0: never
    HostError cancelCode = 1;
};

// Which parts of the audit run. All of them unless a measurement switches some off.
struct AuditParts {
    bool callLog = true;     // every call recorded, the math counted
    bool faults = true;      // the request's faults answered
    bool borrowed = true;    // check-outs, worlds and suites accounted for; misuse refused
    bool padding = true;     // temporary worlds padded and filled with the request's pattern
    bool checksums = true;   // the input and lent layers summed before and after
};

// The common part of every command's outcome.
struct CommandResult {
    HostError code = 0;           // what MainEntry returned
    host::HostOutData out{};      // the output record after the call
    std::vector<CallRecord> calls;
    MathCounts math;
    Audit audit;
    std::vector<DeclaredParam> declared;  // parameters added during this command, in order

    // True when the module returned 0 and the audit is clean.
    bool Succeeded() const { return code == 0 && audit.Clean(); }
    // One line: the code and the first audit problem, for error messages.
    std::string Summary() const;
    // One line a call, for failure messages.
    std::string CallLog() const;
    int32_t Count(CallKind kind) const;
};

struct CommandRequest : modulehost::CommandRequest {
    Faults faults;
};

struct RenderRequest : modulehost::RenderRequest {
    Faults faults;
    int32_t tempPaddingBytes = 12;  // row padding of created worlds (3 pixels: stride != width * 4)
    unsigned char tempFill = 0xA5;  // fill of worlds created without the clear flag
    AuditParts parts;
};

struct RenderResult : CommandResult {
    std::vector<int32_t> checkoutTimes;  // time of every Map Layer check-out, in order
    int32_t threadsTold = 0;             // the last answer to threadsForRender; 0: never asked
};

// The production host's module, loaded with its setup commands audited.
using Declarations = modulehost::Declarations;

class Module {
public:
    // Throws std::runtime_error with a one-line message when any step fails or its audit is not clean.
    static std::unique_ptr<Module> Load(const std::string& path,
                                        modulehost::Declarations declarations = modulehost::Declarations::AsTheTable);

    const modulehost::Module& Host() const { return *host_; }
    const std::string& Path() const { return host_->Path(); }
    const Registration& GetRegistration() const { return host_->GetRegistration(); }
    const CommandResult& GlobalSetup() const { return globalSetup_; }
    const CommandResult& ParamsSetup() const { return paramsSetup_; }
    const std::vector<DeclaredParam>& Params() const { return host_->Params(); }
    uint32_t Version() const { return host_->Version(); }
    int32_t Flags() const { return host_->Flags(); }
    int32_t Flags2() const { return host_->Flags2(); }
    int32_t ParamCount() const { return host_->ParamCount(); }
    host::MainEntryFunction MainEntry() const { return host_->MainEntry(); }

    // Calls PluginDataEntryFunction2 again, with faults on the registration callback.
    Registration Register(const Faults& faults = {}) const;
    CommandResult Send(const CommandRequest& request) const;
    // The About text; throws std::runtime_error when the command fails or its audit is not clean.
    std::string About() const;
    [[nodiscard]] RenderResult Render(const RenderRequest& request) const;

private:
    std::unique_ptr<modulehost::Module> host_;
    CommandResult globalSetup_;
    CommandResult paramsSetup_;
};

}  // namespace tressa::hostaudit
