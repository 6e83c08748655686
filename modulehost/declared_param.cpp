/*
 * Turns the raw record a module passes to add parameter into a self-contained copy, and compares a
 * whole list of such copies with the parameter table. The copy comes first: it pulls the label and
 * the kind's text out of the record, and the comparison reads those strings rather than the
 * record's pointers. The comparison goes row by row and stops at the first parameter that differs,
 * and within a record it keeps only the first differing field. An empty string means agreement
 * throughout.
 */
#include "declared_param.h"

#include <cstring>
#include <string_view>

#include "parameter_table.h"

namespace tressa {
namespace {

// The first field of one record that is not as its row says, as "NAME X, the table says Y".
class FieldCheck {
public:
    // Once a difference is stored, later calls change nothing, so the order of the calls decides
    // which one is reported. A declared id of 3 against 4 gives "id 3, the table says 4". The
    // 64-bit arguments hold signed and unsigned 32-bit fields alike without changing their value.
    void Number(const char* name, int64_t declared, int64_t table) {
        if (found_.empty() && declared != table)
            found_ = std::string(name) + " " + std::to_string(declared) + ", the table says " + std::to_string(table);
    }
    void Text(const char* name, std::string_view declared, std::string_view table) {
        if (found_.empty() && declared != table)
            found_ = std::string(name) + " \"" + std::string(declared) + "\", the table says \"" + std::string(table) + "\"";
    }
    const std::string& Found() const { return found_; }

private:
    std::string found_;
};

// Compares the fields common to every kind first, then those of the row's own kind.
std::string RecordDifference(const DeclaredParam& p, const ParamRow& row) {
    const host::HostParamDef& d = p.record;
    FieldCheck check;
    check.Number("id", d.id, row.id);
    check.Number("type", d.type, static_cast<int32_t>(row.kind));
    check.Text("label", p.label, row.label);
    check.Number("flags", d.flags, row.flags);
    // The union may be read only when the record's type is the row's kind, because the switch
    // picks the union member by the row. A wrong type therefore ends the comparison here.
    if (!check.Found().empty() || d.type != static_cast<int32_t>(row.kind)) return check.Found();
    switch (row.kind) {
        case ParamKind::FixedSlider: {
            const host::HostSliderDef& s = d.u.slider;
            // The current value is held to the table's default as well: a parameter has to be
            // declared already standing at its default.
            check.Number("value", s.value, row.defaultRaw);
            check.Number("default", s.defaultValue, row.defaultRaw);
            check.Number("valid minimum", s.validMin, row.validMin);
            check.Number("valid maximum", s.validMax, row.validMax);
            check.Number("slider minimum", s.sliderMin, row.sliderMin);
            check.Number("slider maximum", s.sliderMax, row.sliderMax);
            check.Number("precision", s.precision, row.precision);
            check.Number("display flags", s.displayFlags, row.displayFlags);
            break;
        }
        case ParamKind::Angle:
            check.Number("value", d.u.angle.value, row.defaultRaw);
            check.Number("default", d.u.angle.defaultValue, row.defaultRaw);
            break;
        case ParamKind::Checkbox:
            check.Number("value", d.u.checkbox.value, row.defaultRaw);
            check.Number("default", d.u.checkbox.defaultValue, row.defaultRaw);
            check.Text("text", p.text, row.text);
            break;
        case ParamKind::Popup:
            check.Number("value", d.u.popup.value, row.defaultRaw);
            check.Number("default", d.u.popup.defaultValue, row.defaultRaw);
            check.Number("choice count", d.u.popup.choiceCount, row.choiceCount);
            // The unsplit string is compared, so the order of the choices and the separators
            // between them count too.
            check.Text("choices", p.text, row.text);
            break;
        case ParamKind::Color:
            // Index 0 is alpha, then red, green and blue, in the record and in the table alike. A
            // value[1] of 200 against 255 reads "red 200, the table says 255".
            for (int i = 0; i < 4; ++i) {
                static const char* const kValues[] = {"alpha", "red", "green", "blue"};
                static const char* const kDefaults[] = {"default alpha", "default red", "default green",
                                                        "default blue"};
                check.Number(kValues[i], d.u.color.value[i], row.colorDefault[i]);
                check.Number(kDefaults[i], d.u.color.defaultValue[i], row.colorDefault[i]);
            }
            break;
        case ParamKind::Layer: check.Number("default layer", d.u.layer.defaultLayer, row.defaultRaw); break;
        // Groups have no fields of their own to compare; id, type, label and flags were checked
        // above.
        case ParamKind::GroupStart:
        case ParamKind::GroupEnd: break;
    }
    return check.Found();
}

}  // namespace

DeclaredParam DeclaredFromRecord(const host::HostParamDef& record, int32_t indexPassed) {
    DeclaredParam p;
    p.record = record;
    p.indexPassed = indexPassed;
    // A name without a terminator gives a label as long as the array itself, which is how AddParam
    // recognises one.
    p.label.assign(record.name, strnlen(record.name, sizeof(record.name)));
    const char* text = nullptr;
    // The type tells which union member holds a text pointer. For other types, or a null pointer,
    // text stays empty.
    if (record.type == static_cast<int32_t>(ParamKind::Checkbox)) text = record.u.checkbox.text;
    if (record.type == static_cast<int32_t>(ParamKind::Popup)) text = record.u.popup.choices;
    if (text != nullptr) p.text = text;
    if (record.type == static_cast<int32_t>(ParamKind::Popup)) p.choices = SplitChoices(p.text);
    return p;
}

std::string DifferenceFromTable(const std::vector<DeclaredParam>& declared) {
    // Equal sizes are what make kParameterTable[i] valid for each index in the loop below.
    if (declared.size() != kParameterTable.size()) {
        return "declared " + std::to_string(declared.size()) + " parameter(s), the table " +
               std::to_string(kParameterTable.size());
    }
    for (size_t i = 0; i < declared.size(); ++i) {
        const ParamRow& row = kParameterTable[i];
        const std::string difference = RecordDifference(declared[i], row);
        if (!difference.empty()) {
            // Positions are given from 1, as the ids are: i = 2 is reported as "parameter 3".
            return "parameter " + std::to_string(i + 1) + " \"" + std::string(UserLabel(row)) + "\": " + difference;
        }
    }
    return "";
}

}  // namespace tressa
