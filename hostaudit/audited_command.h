// The audit of one command, as the hooks our host calls: the call log, the faults, what the
// module borrowed and gave back, the sums of what it must only read, the plan of its worlds.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "borrowed_resources.h"
#include "command_hooks.h"
#include "fault_injection.h"
#include "hostaudit.h"

namespace tressa::hostaudit::detail {

// "; audit: <first problem> (and N more)", or empty for a clean audit.
std::string AuditVerdict(const Audit& audit);

class AuditedCommand final : public modulehost::CommandHooks {
public:
    // `render`: the request of a render, for its worlds' padding and fill; null for other commands.
    AuditedCommand(const Faults& faults, CommandResult& result, const RenderRequest* render = nullptr,
                   AuditParts parts = {});

    std::optional<HostError> Enter(CallRecord call, const void* subject) override;
    void Leave(HostError result, std::string_view text) override;
    void Problem(std::string text) override;
    void Lent(const host::HostParamDef* record, int32_t index, const ImageWorld& layer) override;
    modulehost::WorldPlan PlanWorld() override;
    void WorldCreated(uint64_t serial, int32_t width, int32_t height) override;
    bool WithholdsBasicSuite() const override { return parts_.faults && faults_.Planned().noBasicSuite; }
    MathCounts* NewMathSlot() override;
    void RenderStarts(const ImageWorld& input, modulehost::ShareWork share) override;
    void CommandEnds() override;
    std::string Verdict() const override { return AuditVerdict(result_.audit); }

private:
    // The call last entered: the last of the log, or the one kept apart when there is no log.
    CallRecord& Current() { return parts_.callLog ? result_.calls.back() : unlogged_; }
    // The fault that answers this call, if one does.
    std::optional<HostError> Fault(CallRecord& call);
    std::optional<HostError> Refuse(CallRecord& call, std::string problem);
    std::optional<HostError> EnterSuite(CallRecord& call);

    FaultInjector faults_;
    BorrowedResources borrowed_;
    CommandResult& result_;
    const RenderRequest* render_;
    const AuditParts parts_;
    CallRecord unlogged_;
    size_t callsEntered_ = 0;

    bool rendering_ = false;
    ImageWorld input_;
    uint64_t inputBefore_ = 0;
    modulehost::ShareWork share_;

    std::mutex problemMutex_;  // a call from another thread reports here too
    // Math counts of one thread in the command, on a cache line of its own: millions of calls
    // from every thread must not contend. Summed into the result once every thread is done.
    struct alignas(64) MathSlot {
        MathCounts counts;
    };
    std::mutex slotsMutex_;
    std::deque<MathSlot> mathSlots_;  // stable addresses as slots are added
};

}  // namespace tressa::hostaudit::detail
