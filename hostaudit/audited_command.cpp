/*
 * Records and judges what a module asks of the host during one command. Enter puts each call on
 * record, checks it against the ledger of borrowed things and may answer it with a code; an empty
 * optional means it has no answer of its own. Leave then writes the outcome onto the call last
 * entered. Lent, Leave and WorldCreated fill the ledger, and later Enter calls and CommandEnds
 * check against it. CommandEnds has to come last, when no thread of the command is still calling.
 */
#include "audited_command.h"

namespace tressa::hostaudit::detail {
namespace {

constexpr HostError kErrBadCall = host::kErrInternal;  // what our host answers a call it cannot honour

}  // namespace

std::string AuditVerdict(const Audit& audit) {
    if (audit.Clean()) return {};
    std::string s = "; audit: " + audit.problems.front();
    // The count leaves out the problem already quoted, so three problems read as the first one
    // followed by "(and 2 more)".
    if (audit.problems.size() > 1) s += " (and " + std::to_string(audit.problems.size() - 1) + " more)";
    return s;
}

AuditedCommand::AuditedCommand(const Faults& faults, CommandResult& result, const RenderRequest* render,
                               AuditParts parts)
    : faults_(faults), result_(result), render_(render), parts_(parts) {}

// Takes the code from the record itself, where Answers has left it, so the log and the module see
// the same value.
std::optional<HostError> AuditedCommand::Fault(CallRecord& call) {
    if (!parts_.faults) return std::nullopt;
    if (faults_.Answers(call.kind, call)) return call.result;
    return std::nullopt;
}

// Unlike a plain Problem, this also answers the call, with the code stored in the record as well
// as returned.
std::optional<HostError> AuditedCommand::Refuse(CallRecord& call, std::string problem) {
    Problem(std::move(problem));
    return call.result = kErrBadCall;
}

std::optional<HostError> AuditedCommand::Enter(CallRecord record, const void* subject) {
    // Counted with or without a log, because WorldCreated derives the call's index from it.
    ++callsEntered_;
    if (parts_.callLog) {
        result_.calls.push_back(std::move(record));
    } else {
        unlogged_ = std::move(record);
    }
    // With a log this reference points into the vector, so it must not be kept past the next
    // Enter.
    CallRecord& call = Current();
    const bool audited = parts_.borrowed;
    switch (call.kind) {
        case CallKind::CheckinParam: {
            const auto* def = static_cast<const host::HostParamDef*>(subject);
            std::optional<int32_t> index;
            if (audited) {
                index = borrowed_.CheckIn(def, result_.audit);
                // The module passes only a record pointer, so the parameter index for the log has
                // to come from the ledger entry made at check-out.
                if (index) call.index = *index;
            }
            // A failing check-in still takes the record back: the module counts it as returned.
            if (const auto code = Fault(call)) return code;
            if (audited && !index) return Refuse(call, "check-in of a record that is not checked out");
            return std::nullopt;
        }
        case CallKind::Progress: {
            // Reported but not refused: 5 of 4 adds a problem, and the call still goes on to the
            // faults below.
            if (call.total <= 0 || call.current < 0 || call.current > call.total) {
                Problem("progress " + std::to_string(call.current) + " of " + std::to_string(call.total) +
                        ": expected 0 <= current <= total and total > 0");
            }
            if (const auto code = Fault(call)) return code;
            const Faults& planned = faults_.Planned();
            // Reached only when no other fault has answered, so an ordinary progress fault wins
            // over the planned cancel.
            if (parts_.faults && planned.cancelAtProgress == faults_.CallsSoFar(CallKind::Progress)) {
                call.injected = true;
                return call.result = planned.cancelCode;
            }
            return std::nullopt;
        }
        case CallKind::CreateWorld:
            if (audited && !borrowed_.HoldsWorldSuite()) Problem("create world without holding the World Suite");
            return Fault(call);
        case CallKind::DisposeWorld:
            if (audited && !borrowed_.HoldsWorldSuite()) Problem("dispose world without holding the World Suite");
            // Struck off before the fault is asked, because a fault returns at once and the world
            // would then be listed as never disposed.
            if (audited && call.world != 0) borrowed_.RemoveWorld(call.world);
            // A failing dispose still frees the world: the module counts it as returned.
            return Fault(call);
        case CallKind::AcquireSuite:
        case CallKind::ReleaseSuite: return EnterSuite(call);
        case CallKind::RenderThreads:
            if (audited && !borrowed_.Holds(host::kRenderThreadsSuiteName, host::kRenderThreadsSuiteVersion) &&
                !borrowed_.Holds(host::kRenderThreadsSuiteName, host::kRenderThreadsSuiteVersion2))
                Problem("threads for render asked without holding the Render Threads Suite");
            return std::nullopt;  // a count, not a code: no fault answers it
        default: return Fault(call);
    }
}

// For a release, the hold is dropped first, then a fault may answer, and only then is an unheld
// suite refused. For an acquisition, general faults come first, then the planned failure, the
// planned success without a suite, and last the withheld threads suite, which is not marked as
// injected. No hold is entered here on acquiring; Leave does that once the result is known.
std::optional<HostError> AuditedCommand::EnterSuite(CallRecord& call) {
    const bool audited = parts_.borrowed;
    if (call.kind == CallKind::ReleaseSuite) {
        const bool held = audited && borrowed_.Release(call.text, call.version);
        if (held && call.text == host::kWorldSuiteName && borrowed_.LiveWorldCount() > 0)
            Problem("World Suite released while " + std::to_string(borrowed_.LiveWorldCount()) +
                    " world(s) not disposed");
        // A failing release still counts as a release.
        if (const auto code = Fault(call)) return code;
        if (audited && !held)
            return Refuse(call, "release of suite \"" + call.text + "\" v" + std::to_string(call.version) +
                                    ", which is not held");
        return std::nullopt;
    }
    if (const auto code = Fault(call)) return code;
    if (!parts_.faults) return std::nullopt;
    const Faults& planned = faults_.Planned();
    if (planned.acquireFails != 0) {
        call.injected = true;
        return call.result = planned.acquireFails;
    }
    if (planned.acquireReturnsNullSuite) {
        call.injected = true;
        // An optional holding 0 is still an answer, unlike nullopt: the module is told of success.
        return call.result = 0;
    }
    // Suites withheld as by the compositing host, or a host of the threads suite's first version.
    if (call.text == host::kRenderThreadsSuiteName &&
        (planned.noRenderThreadsSuite ||
         (call.version == host::kRenderThreadsSuiteVersion2 && planned.renderThreadsSuiteVersion1Only)))
        return call.result = kErrBadCall;
    return std::nullopt;
}

void AuditedCommand::Leave(HostError result, std::string_view text) {
    CallRecord& call = Current();
    call.result = result;
    if (!text.empty() && parts_.callLog) call.text.assign(text);
    // Acquire changes the ledger, so it stands last in the condition and runs only for a
    // successful acquisition. Testing for exactly 2 reports a suite once: a third acquisition
    // returns 3 and adds nothing.
    if (call.kind == CallKind::AcquireSuite && result == 0 && parts_.borrowed &&
        borrowed_.Acquire(call.text, call.version).acquisitions == 2)
        Problem("suite \"" + call.text + "\" acquired more than once in one command");
}

void AuditedCommand::Problem(std::string text) {
    const std::lock_guard<std::mutex> lock(problemMutex_);
    result_.audit.problems.push_back(std::move(text));
}

void AuditedCommand::Lent(const host::HostParamDef* record, int32_t index, const ImageWorld& layer) {
    if (!parts_.borrowed) return;
    // Tested before CheckOut, which enters this same record in the ledger.
    if (borrowed_.IsCheckedOut(record)) Problem("check-out into a record that is still checked out");
    // The layer is shared by every frame in flight: a module must only read it.
    borrowed_.CheckOut(record, index, layer);
}

// Belongs between Enter and Leave of a world's creation, since the injected mark goes to the
// current call. Without the padding part the plan keeps its default padding and fill.
modulehost::WorldPlan AuditedCommand::PlanWorld() {
    modulehost::WorldPlan plan;
    if (parts_.padding) {
        plan.paddingBytes = render_ != nullptr ? render_->tempPaddingBytes : 0;
        plan.fill = render_ != nullptr ? render_->tempFill : 0xA5;
    }
    if (parts_.faults && faults_.Planned().createWorldWithoutPixels) {
        plan.withoutPixels = true;
        Current().injected = true;
    }
    return plan;
}

void AuditedCommand::WorldCreated(uint64_t serial, int32_t width, int32_t height) {
    // Stores a zero-based index: a world made by the third call entered gets 2, and
    // AuditUnreturned adds the 1 back to report call 3. This holds only if no other call is
    // entered in between.
    if (parts_.borrowed) borrowed_.AddWorld({serial, width, height, callsEntered_ - 1});
}

// The slot belongs to the calling thread, which can count in it without a lock. The pointer is
// good until CommandEnds clears the slots.
MathCounts* AuditedCommand::NewMathSlot() {
    if (!parts_.callLog) return nullptr;
    const std::lock_guard<std::mutex> lock(slotsMutex_);
    return &mathSlots_.emplace_back().counts;
}

// Has to run before the module can touch the input, because the sum taken here is what CommandEnds
// compares with. The ledger gets the same work sharing for its layer sums.
void AuditedCommand::RenderStarts(const ImageWorld& input, modulehost::ShareWork share) {
    rendering_ = true;
    input_ = input;
    share_ = std::move(share);
    borrowed_.SumOn(share_, parts_.checksums);
    // The input is shared by every frame in flight: a module must only read it.
    if (parts_.checksums) inputBefore_ = PixelChecksum(input_, share_);
}

void AuditedCommand::CommandEnds() {
    {
        const std::lock_guard<std::mutex> lock(slotsMutex_);
        for (const MathSlot& s : mathSlots_) {
            result_.math.sin += s.counts.sin;
            result_.math.cos += s.counts.cos;
            result_.math.sqrt += s.counts.sqrt;
            result_.math.pow += s.counts.pow;
        }
        // Cleared because the totals are added to, so slots left here would be counted again by
        // another pass.
        mathSlots_.clear();
    }
    if (parts_.borrowed) borrowed_.AuditUnreturned(result_.audit);
    // Commands that never started a render have no input to compare.
    if (rendering_ && parts_.checksums && PixelChecksum(input_, share_) != inputBefore_)
        Problem("the input layer was written");
}

}  // namespace tressa::hostaudit::detail
