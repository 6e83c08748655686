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
    CommandState* s = CommandFor(effectRef, "add parameter");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::AddParam);
    r.index = index;
    if (def != nullptr) r.text.assign(def->name, strnlen(def->name, sizeof(def->name)));
    if (s->faults.Answers(CallKind::AddParam, r)) return r.result;
    if (def == nullptr || !s->declaringParams || index != -1) {
        s->Problem(def == nullptr           ? "add parameter with a null record"
                   : !s->declaringParams ? "add parameter outside Params Setup"
                                           : "add parameter at index " + std::to_string(index) + ", not -1 (append)");
        return r.result = kErrBadCall;
    }
    DeclaredParam p = DeclaredFromRecord(*def, index);
    if (p.label.size() == sizeof(def->name)) s->Problem("parameter " + std::to_string(def->id) + ": unterminated name");
    s->result.declared.push_back(std::move(p));
    return 0;
}

HostError CheckoutParam(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                        HostParamDef* def) {
    CommandState* s = CommandFor(effectRef, "check-out");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::CheckoutParam);
    r.index = index;
    r.time = time;
    r.timeStep = timeStep;
    r.timeScale = timeScale;
    if (s->faults.Answers(CallKind::CheckoutParam, r)) return r.result;
    const bool inRange = index >= 0 && index < static_cast<int32_t>(s->paramArray.size());
    if (def == nullptr || s->render == nullptr || !inRange) {
        s->Problem(def == nullptr         ? "check-out into a null record"
                   : s->render == nullptr ? "check-out outside Render"
                                          : "check-out of parameter " + std::to_string(index) + ", which is not there");
        return r.result = kErrBadCall;
    }
    if (s->borrowed.IsCheckedOut(def)) s->Problem("check-out into a record that is still checked out");
    *def = s->paramArray[static_cast<size_t>(index)];
    if (index > 0 && def->type == static_cast<int32_t>(ParamKind::Layer)) {
        const RenderRequest& q = *s->render;
        const ImageWorld layer = q.mapLayerAt ? q.mapLayerAt(time, timeStep, timeScale) : q.mapLayer;
        def->u.layer.image = layer.pixels != nullptr ? ToHostWorld(layer, q.pixelAspect) : host::HostWorld{};
        s->renderResult->checkoutTimes.push_back(time);
    }
    s->borrowed.CheckOut(def, index);
    return 0;
}

HostError CheckinParam(void* effectRef, HostParamDef* def) {
    CommandState* s = CommandFor(effectRef, "check-in");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::CheckinParam);
    const std::optional<int32_t> index = s->borrowed.CheckIn(def);
    if (index) r.index = *index;
    // A failing check-in still takes the record back: the module counts it as returned.
    if (s->faults.Answers(CallKind::CheckinParam, r)) return r.result;
    if (!index) {
        s->Problem("check-in of a record that is not checked out");
        return r.result = kErrBadCall;
    }
    return 0;
}

HostError Progress(void* effectRef, int32_t current, int32_t total) {
    CommandState* s = CommandFor(effectRef, "progress");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::Progress);
    r.current = current;
    r.total = total;
    if (s->faults.Answers(CallKind::Progress, r)) return r.result;
    const Faults& planned = s->faults.Planned();
    if (planned.cancelAtProgress == s->faults.CallsSoFar(CallKind::Progress)) {
        r.injected = true;
        return r.result = planned.cancelCode;
    }
    if (s->render != nullptr && s->render->progress) r.result = s->render->progress(current, total);
    return r.result;
}

}  // namespace

const host::HostInteractCallbacks kInteractCallbacks{&AddParam, &CheckoutParam, &CheckinParam, &Progress};

}  // namespace tressa::minihost::detail
