// Interact callbacks: add parameter, check-out and check-in, progress.
#include <cstring>
#include <string>

#include "callback_tables.h"
#include "command_state.h"
#include "param_records.h"
#include "parameter_table.h"

namespace tressa::minihost::detail {
namespace {

using host::HostParamDef;

HostError AddParam(void* effectRef, int32_t index, HostParamDef* def) {
    CommandState* command = CommandFor(effectRef, "add parameter");
    // Without a command there is no call log to write to, so the call leaves no record.
    if (command == nullptr) return kErrBadCall;
    CallRecord& call = command->Record(CallKind::AddParam);
    call.index = index;
    // Taken before the fault check, so the log names the parameter even when the call fails. The
    // bound keeps a name without a terminator inside its array.
    if (def != nullptr) call.text.assign(def->name, strnlen(def->name, sizeof(def->name)));
    // A fault answers before the arguments are checked: the parameter is not declared, and no
    // problem is reported for it.
    if (command->faults.Answers(CallKind::AddParam, call)) return call.result;
    if (def == nullptr || !command->declaringParams || index != -1) {
        // Only the first reason that applies is reported, and null comes first because the record
        // cannot be read then.
        command->Problem(def == nullptr                ? "add parameter with a null record"
                         : !command->declaringParams ? "add parameter outside Params Setup"
                                                     : "add parameter at index " + std::to_string(index) +
                                                           ", not -1 (append)");
        return call.result = kErrBadCall;
    }
    DeclaredParam p = DeclaredFromRecord(*def, index);
    // A label as long as the whole array means no terminator was found. It is reported, but the
    // parameter is still declared.
    if (p.label.size() == sizeof(def->name))
        command->Problem("parameter " + std::to_string(def->id) + ": unterminated name");
    command->result.declared.push_back(std::move(p));
    return 0;
}

HostError CheckoutParam(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                        HostParamDef* def) {
    CommandState* command = CommandFor(effectRef, "check-out");
    if (command == nullptr) return kErrBadCall;
    CallRecord& call = command->Record(CallKind::CheckoutParam);
    call.index = index;
    call.time = time;
    call.timeStep = timeStep;
    call.timeScale = timeScale;
    if (command->faults.Answers(CallKind::CheckoutParam, call)) return call.result;
    // With two records, 0 and 1 pass and 2 fails. Outside Render the array is empty, so no index
    // is in range.
    const bool inRange = index >= 0 && index < static_cast<int32_t>(command->paramArray.size());
    if (def == nullptr || command->render == nullptr || !inRange) {
        command->Problem(def == nullptr                ? "check-out into a null record"
                         : command->render == nullptr ? "check-out outside Render"
                                                      : "check-out of parameter " + std::to_string(index) +
                                                            ", which is not there");
        return call.result = kErrBadCall;
    }
    // Reported, but the check-out goes on; the record then has two entries and takes two
    // check-ins.
    if (command->borrowed.IsCheckedOut(def)) command->Problem("check-out into a record that is still checked out");
    *def = command->paramArray[static_cast<size_t>(index)];
    // Stays empty unless a layer with pixels is lent. An empty image always gives the same
    // checksum, so the check-in of a plain value reports no write.
    ImageWorld lent;
    // Index 0 keeps the image it has in paramArray; only later layer parameters get the map layer.
    if (index > 0 && def->type == static_cast<int32_t>(ParamKind::Layer)) {
        const RenderRequest& q = *command->render;
        // mapLayerAt wins over the fixed layer when it is set, and gets the time the module asked
        // for, so the layer can differ from one check-out to the next.
        const ImageWorld layer = q.mapLayerAt ? q.mapLayerAt(time, timeStep, timeScale) : q.mapLayer;
        // A map layer without pixels becomes a zeroed record, which is still a successful
        // check-out, and its time is still logged.
        def->u.layer.image = layer.pixels != nullptr ? ToHostWorld(layer, q.pixelAspect) : host::HostWorld{};
        if (layer.pixels != nullptr) lent = layer;
        command->renderResult->checkoutTimes.push_back(time);
    }
    // The layer is shared by every frame in flight: a module must only read it.
    command->borrowed.CheckOut(def, index, lent);
    return 0;
}

HostError CheckinParam(void* effectRef, HostParamDef* def) {
    CommandState* command = CommandFor(effectRef, "check-in");
    if (command == nullptr) return kErrBadCall;
    CallRecord& call = command->Record(CallKind::CheckinParam);
    // Records are matched by address, so the module must hand back the very record it checked out
    // into, not a copy.
    const std::optional<int32_t> index = command->borrowed.CheckIn(def, command->result.audit);
    if (index) call.index = *index;
    // A failing check-in still takes the record back: the module counts it as returned.
    if (command->faults.Answers(CallKind::CheckinParam, call)) return call.result;
    // Tested after the fault, so an injected failure is returned without this problem.
    if (!index) {
        command->Problem("check-in of a record that is not checked out");
        return call.result = kErrBadCall;
    }
    return 0;
}

HostError Progress(void* effectRef, int32_t current, int32_t total) {
    CommandState* command = CommandFor(effectRef, "progress");
    if (command == nullptr) return kErrBadCall;
    CallRecord& call = command->Record(CallKind::Progress);
    call.current = current;
    call.total = total;
    // Both ends are allowed: 0 of 10 and 10 of 10 pass, 11 of 10 is reported. A bad range alone
    // does not change the answer.
    if (total <= 0 || current < 0 || current > total) {
        command->Problem("progress " + std::to_string(current) + " of " + std::to_string(total) +
                         ": expected 0 <= current <= total and total > 0");
    }
    if (command->faults.Answers(CallKind::Progress, call)) return call.result;
    const Faults& planned = command->faults.Planned();
    // Answers has already counted this call, so a value of 3 cancels the third one. The count is
    // at least 1 here, so 0 never cancels. A failAt fault on the same call wins.
    if (planned.cancelAtProgress == command->faults.CallsSoFar(CallKind::Progress)) {
        call.injected = true;
        return call.result = planned.cancelCode;
    }
    const RenderRequest* render = command->render;
    // The request's own progress function runs only when neither a fault nor a cancel answered,
    // and its return value goes to the module.
    if (render != nullptr && render->progress) call.result = render->progress(current, total);
    return call.result;
}

}  // namespace

// Filled by position, so the order must match the fields of HostInteractCallbacks.
const host::HostInteractCallbacks kInteractCallbacks{&AddParam, &CheckoutParam, &CheckinParam, &Progress};

}  // namespace tressa::minihost::detail
