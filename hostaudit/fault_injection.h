// Fault injection: the callback calls that answer with a chosen code instead of doing their work.
#pragma once

#include <cstdint>
#include <optional>

#include "hostaudit.h"

namespace tressa::hostaudit::detail {

// Counts one command's calls of each kind and answers those the request's failAt names.
class FaultInjector {
public:
    explicit FaultInjector(const Faults& planned) : planned_(planned) {}

    // The faults as requested, for the ones that are not counted calls (cancel, acquisition).
    const Faults& Planned() const { return planned_; }
    // Counts one call of this kind; the code a fault answers it with, if one does.
    std::optional<HostError> Take(CallKind kind);
    // Take, with the answer kept in the call's record.
    bool Answers(CallKind kind, CallRecord& record);
    // Calls of this kind counted so far in this command.
    int32_t CallsSoFar(CallKind kind) const { return callsByKind_[static_cast<int32_t>(kind)]; }

private:
    const Faults& planned_;  // the request's; it outlives the command
    int32_t callsByKind_[kCallKindCount] = {};
};

}  // namespace tressa::hostaudit::detail
