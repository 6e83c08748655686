/*
 * Turns the parameter table into host records and hands them over one by one, in table order.
 * Compile-time checks first prove that the table's texts can be pointed to and its labels fit, so
 * the filling code has no error path. One stack record is refilled for each row and passed to the
 * host's callback, and the slot count is written after the last row succeeds.
 */
#include "param_set.h"

#include <algorithm>
#include <cstring>

#include "parameter_table.h"

namespace tressa::host {
namespace {

// The record keeps pointers to the checkbox text and the popup choices, so they must be
// zero-terminated texts in static storage; the table's literals are.
constexpr bool TextsAreTerminated() {
    for (const ParamRow& row : kParameterTable) {
        // Reads one character past the view, which a literal's terminator makes valid. Empty texts
        // are skipped because their data pointer may be null.
        if (!row.text.empty() && row.text.data()[row.text.size()] != '\0') return false;
    }
    return true;
}
static_assert(TextsAreTerminated());

constexpr bool LabelsFit() {
    for (const ParamRow& row : kParameterTable) {
        if (row.label.size() > sizeof(HostParamDef::name) - 1) return false;
    }
    return true;
}
static_assert(LabelsFit(), "a label keeps at most 31 characters");

void FillParamDef(const ParamRow& row, HostParamDef& def) {
    // Clears what the previous row left in the shared record, union included, so a slider's limits
    // can't leak into the next kind.
    std::memset(&def, 0, sizeof def);
    def.id = row.id;
    // The enum's number itself goes to the host, so renumbering ParamKind changes the declared
    // type.
    def.type = static_cast<int32_t>(row.kind);
    if (!row.label.empty()) std::memcpy(def.name, row.label.data(), std::min(row.label.size(), sizeof def.name));
    def.name[sizeof def.name - 1] = '\0';
    def.flags = row.flags;
    switch (row.kind) {
        case ParamKind::Layer:
            def.u.layer.defaultLayer = row.defaultRaw;
            break;
        case ParamKind::FixedSlider:
            def.u.slider.value = row.defaultRaw;
            def.u.slider.validMin = row.validMin;
            def.u.slider.validMax = row.validMax;
            def.u.slider.sliderMin = row.sliderMin;
            def.u.slider.sliderMax = row.sliderMax;
            def.u.slider.defaultValue = row.defaultRaw;
            def.u.slider.precision = row.precision;
            def.u.slider.displayFlags = row.displayFlags;
            break;
        case ParamKind::Angle:
            def.u.angle.value = row.defaultRaw;
            def.u.angle.defaultValue = row.defaultRaw;
            break;
        case ParamKind::Checkbox:
            def.u.checkbox.value = row.defaultRaw;
            // The default is one byte wide while the value keeps 32 bits: a raw 1 fits both, 256
            // would become 0 here.
            def.u.checkbox.defaultValue = static_cast<uint8_t>(row.defaultRaw);
            def.u.checkbox.text = row.text.data();
            break;
        case ParamKind::Color:
            std::memcpy(def.u.color.value, row.colorDefault, 4);
            std::memcpy(def.u.color.defaultValue, row.colorDefault, 4);
            break;
        case ParamKind::Popup:
            def.u.popup.value = row.defaultRaw;
            def.u.popup.choiceCount = row.choiceCount;
            def.u.popup.defaultValue = static_cast<int16_t>(row.defaultRaw);
            def.u.popup.choices = row.text.data();
            break;
        // Groups carry no value, so the id, type, label and flags set above complete their record.
        case ParamKind::GroupStart:
        case ParamKind::GroupEnd:
            break;
    }
}

}  // namespace

HostError DeclareParams(const HostInData& in, HostOutData& out) {
    // One record serves every call: the host copies what it needs during the call.
    HostParamDef def;
    for (const ParamRow& row : kParameterTable) {
        FillParamDef(row, def);
        if (const HostError err = in.interact->addParam(in.effectRef, -1, &def); err != kErrNone) return err;
    }
    out.paramCount = kParamSlots;  // the declared parameters and the input layer, entry 0
    return kErrNone;
}

}  // namespace tressa::host
