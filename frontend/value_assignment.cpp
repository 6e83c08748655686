/*
 * Turns label and text pairs into a full set of parameter values. ResolveValues starts from the
 * catalog's defaults and runs each assignment through Apply, which finds the row by label and then
 * takes either the keyframe path or the constant one. Bad input leaves by exception, so
 * ResolveValues returns no half-applied set.
 */
#include "value_assignment.h"

#include "suggestion.h"
#include "tool_error.h"
#include "value_text.h"

namespace tressa {

// a.at follows the label with no separator, so it has to bring its own leading space or be empty.
void Refuse(const Assignment& a, std::string_view label, const std::string& cause) {
    throw BadInput(a.origin + ": " + std::string(label) + a.at + ": " + cause);
}

const ParamRow& FindParam(const ParamCatalog& catalog, const Assignment& a) {
    const ParamRow* p = catalog.Find(a.label);
    if (p == nullptr) {
        std::vector<std::string_view> labels;
        // Rows without a user label are left out, so an empty name is not offered as a hint.
        for (const ParamRow& row : catalog.Params())
            if (!UserLabel(row).empty()) labels.push_back(UserLabel(row));
        std::string hint = frontend::Nearest(a.label, labels);
        hint = hint.empty() ? "" : "did you mean \"" + hint + "\"? ";
        throw BadInput(a.origin + ": no parameter is labelled " + frontend::Quoted(a.label) + " (" + hint +
                       "`tressa params` lists them)");
    }
    return *p;
}

void ApplyConstant(const ParamRow& p, const Assignment& a, ParamValues& values) {
    const std::string_view label = UserLabel(p);
    const ParamKind kind = p.kind;
    // Refused before parsing, so that the message can name the option that does work.
    if (kind == ParamKind::Layer) Refuse(a, label, "a layer is chosen with --map-layer PATH");
    const frontend::ParsedValue parsed = frontend::ParseValue(RulesOf(p), a.value);
    if (!parsed.accepted) Refuse(a, label, parsed.refusal);
    // The colour has a single slot in ParamValues, while the other kinds are stored under the
    // row's id.
    if (kind == ParamKind::Color) {
        values.color.red = parsed.value.rgb[0];
        values.color.green = parsed.value.rgb[1];
        values.color.blue = parsed.value.rgb[2];
    } else {
        values.raw[p.id] = parsed.value.raw;
    }
}

void Apply(const ParamCatalog& catalog, const Assignment& a, ParamValues& values, int64_t frame) {
    const ParamRow& p = FindParam(catalog, a);
    if (a.Animated()) ApplyKeyframes(p, a, values, frame);
    else ApplyConstant(p, a, values);
}

ParamValues ResolveValues(const ParamCatalog& catalog, const std::vector<Assignment>& preset,
                          const std::vector<Assignment>& sets, int64_t frame) {
    ParamValues values = catalog.Defaults();
    // Each assignment overwrites what is there, so running the preset first is what lets the sets
    // win.
    for (const Assignment& a : preset) Apply(catalog, a, values, frame);
    for (const Assignment& a : sets) Apply(catalog, a, values, frame);
    return values;
}

std::string FormatValue(const ParamRow& p, const ParamValues& values) {
    frontend::HostValue value;
    // Both forms are filled whatever the kind; frontend::FormatValue reads the one that the kind
    // uses.
    value.raw = values.raw[p.id];
    value.rgb[0] = values.color.red;
    value.rgb[1] = values.color.green;
    value.rgb[2] = values.color.blue;
    return frontend::FormatValue(RulesOf(p), value);
}

}  // namespace tressa
