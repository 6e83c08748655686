/*
 * Numbers a command's callback calls separately for each kind and looks each number up among the
 * planned faults.
 */
#include "fault_injection.h"

namespace tressa::hostaudit::detail {

std::optional<HostError> FaultInjector::Take(CallKind kind) {
    const int32_t nth = ++callsByKind_[static_cast<int32_t>(kind)];
    // When two entries name the same call, the earlier one in failAt wins.
    for (const Faults::At& f : planned_.failAt)
        if (f.kind == kind && f.nth == nth) return f.code;
    return std::nullopt;
}

bool FaultInjector::Answers(CallKind kind, CallRecord& record) {
    const std::optional<HostError> code = Take(kind);
    if (!code) return false;
    record.result = *code;
    record.injected = true;
    return true;
}

}  // namespace tressa::hostaudit::detail
