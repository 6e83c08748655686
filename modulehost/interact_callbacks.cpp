// Interact callbacks: add parameter, check-out and check-in, progress.
#include <cstring>
#include <string>

#include "callback_tables.h"
#include "command_state.h"
#include "param_records.h"
#include "parameter_table.h"

namespace tressa::modulehost::detail {
namespace {

using host::HostParamDef;

// Appends a copy of the module's record to the command's result. Load later checks the ids against
// the order of these calls.
HostError AddParam(void* effectRef, int32_t index, HostParamDef* def) {
    CommandState* command = CommandFor(effectRef, "add parameter");
    if (command == nullptr) return kErrBadCall;
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::AddParam;
        call.index = index;
        // The null check on def comes only further down, so the name is guarded here. The hooks
        // hear of the call even when it is then refused.
        if (def != nullptr) call.text.assign(def->name, strnlen(def->name, sizeof(def->name)));
        // An answer from the hooks ends the call: nothing is declared and Leave is not called. An
        // answer of 0 counts too, so the module can see success although no parameter was added.
        if (const auto code = command->Enter(std::move(call))) return *code;
    }
    // When several of these hold, the message names the first in the order null record, wrong
    // command, wrong index.
    if (def == nullptr || !command->declaringParams || index != -1) {
        command->Problem(def == nullptr                ? "add parameter with a null record"
                         : !command->declaringParams ? "add parameter outside Params Setup"
                                                     : "add parameter at index " + std::to_string(index) +
                                                           ", not -1 (append)");
        return command->Leave(kErrBadCall);
    }
    DeclaredParam p = DeclaredFromRecord(*def, index);
    // Reported to the hooks but still accepted, with the label cut at the array's size.
    if (p.label.size() == sizeof(def->name))
        command->Problem("parameter " + std::to_string(def->id) + ": unterminated name");
    command->result.declared.push_back(std::move(p));
    return command->Leave(0);
}

// Copies a parameter's record into the module's own. The time matters for the map layer alone;
// other parameters have one value for the whole render.
HostError CheckoutParam(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                        HostParamDef* def) {
    CommandState* command = CommandFor(effectRef, "check-out");
    if (command == nullptr) return kErrBadCall;
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::CheckoutParam;
        call.index = index;
        call.time = time;
        call.timeStep = timeStep;
        call.timeScale = timeScale;
        if (const auto code = command->Enter(std::move(call), def)) return *code;
    }
    // With five records, 0 to 4 pass and -1 and 5 are refused. Outside Render the array is empty,
    // but the message then names the missing render first.
    const bool inRange = index >= 0 && index < static_cast<int32_t>(command->paramArray.size());
    if (def == nullptr || command->render == nullptr || !inRange) {
        command->Problem(def == nullptr                ? "check-out into a null record"
                         : command->render == nullptr ? "check-out outside Render"
                                                      : "check-out of parameter " + std::to_string(index) +
                                                            ", which is not there");
        return command->Leave(kErrBadCall);
    }
    *def = command->paramArray[static_cast<size_t>(index)];
    // Stays empty unless a layer with pixels is handed out, so the hooks can tell a lent image
    // from a plain value.
    ImageWorld lent;
    // Entry 0 is the input, whose record is passed on just as Render prepared it.
    if (index > 0 && def->type == static_cast<int32_t>(ParamKind::Layer)) {
        const RenderRequest& q = *command->render;
        const ImageWorld layer = q.mapLayerAt ? q.mapLayerAt(time, timeStep, timeScale) : q.mapLayer;
        // No layer chosen is not an error: the module gets a zeroed image and a success code, and
        // the time is recorded all the same.
        def->u.layer.image = layer.pixels != nullptr ? ToHostWorld(layer, q.pixelAspect) : host::HostWorld{};
        if (layer.pixels != nullptr) lent = layer;
        command->renderResult->checkoutTimes.push_back(time);
    }
    // Told only once def is complete, layer image included.
    if (command->hooks != nullptr) command->hooks->Lent(def, index, lent);
    return command->Leave(0);
}

// Records are copies of ours: there is nothing to take back.
HostError CheckinParam(void* effectRef, HostParamDef* def) {
    CommandState* command = CommandFor(effectRef, "check-in");
    if (command == nullptr) return kErrBadCall;
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::CheckinParam;
        // The module's record is not read here; its address goes to the hooks as the subject of
        // the call, as at check-out.
        if (const auto code = command->Enter(std::move(call), def)) return *code;
    }
    return command->Leave(0);
}

HostError Progress(void* effectRef, int32_t current, int32_t total) {
    CommandState* command = CommandFor(effectRef, "progress");
    if (command == nullptr) return kErrBadCall;
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::Progress;
        call.current = current;
        call.total = total;
        if (const auto code = command->Enter(std::move(call))) return *code;
    }
    const RenderRequest* render = command->render;
    // The caller's answer goes back to the module unchanged, and non-zero asks it to stop. Without
    // a render or a progress function the answer is 0.
    return command->Leave(render != nullptr && render->progress ? render->progress(current, total) : 0);
}

}  // namespace

// The order must follow the members of HostInteractCallbacks. The four signatures all differ, so a
// swapped pair would not compile.
const host::HostInteractCallbacks kInteractCallbacks{&AddParam, &CheckoutParam, &CheckinParam, &Progress};

}  // namespace tressa::modulehost::detail
