/*
 * Reads names, kinds, value rules and defaults out of declared parameters. KindOf comes first in
 * most answers, because the kind decides which part of the record may be read. ParamCatalog walks
 * the caller's vector by reference, so that vector must outlive it.
 */
#include "param_catalog.h"

#include "param_fields.h"

namespace tressa {

std::string UserLabel(const DeclaredParam& param) {
    if (KindOf(param) == ParamKind::Checkbox && param.label.empty()) return param.text;
    return param.label;
}

// The number is cast unchecked, so a type without an enumerator comes through as it is.
ParamKind KindOf(const DeclaredParam& param) { return static_cast<ParamKind>(param.Type()); }

frontend::ValueRules RulesOf(const DeclaredParam& param) {
    frontend::ValueRules rules;
    rules.kind = KindOf(param);
    if (rules.kind == ParamKind::FixedSlider) {
        const host::HostSliderDef& s = param.record.u.slider;
        rules.validMin = s.validMin;
        rules.validMax = s.validMax;
        rules.precision = s.precision;
        rules.percent = (s.displayFlags & kDisplayPercent) != 0;
    }
    if (rules.kind == ParamKind::Popup) rules.choices = param.choices;
    return rules;
}

const DeclaredParam* ParamCatalog::Find(std::string_view label) const {
    label = frontend::Trim(label);
    // A blank label would otherwise meet the first parameter that has no label, such as a group
    // end. Among equal labels the first declared wins.
    if (label.empty()) return nullptr;
    for (const DeclaredParam& p : declared_) {
        if (frontend::SameText(UserLabel(p), label)) return &p;
    }
    return nullptr;
}

ParamValues ParamCatalog::Defaults() const {
    ParamValues values;
    for (const DeclaredParam& p : declared_) {
        // The id is the index into raw, so one outside the slots is passed over.
        if (p.Id() < 0 || p.Id() >= kParamSlots) continue;
        const ParamKind kind = KindOf(p);
        if (const uint8_t* c = host::ColorDefault(p.record, kind)) {
            values.color = {c[0], c[1], c[2], c[3]};
        } else if (kind != ParamKind::GroupStart && kind != ParamKind::GroupEnd) {
            values.raw[p.Id()] = host::DefaultValue(p.record, kind);
        }
    }
    return values;
}

}  // namespace tressa
