/*
 * Turns a host parameter record into a copy that owns its strings, reading the union member that
 * the record's type selects.
 */
#include "declared_param.h"

#include <cstring>
#include <string_view>

#include "parameter_table.h"

namespace tressa {

DeclaredParam DeclaredFromRecord(const host::HostParamDef& record, int32_t indexPassed) {
    DeclaredParam p;
    p.record = record;
    p.indexPassed = indexPassed;
    // strnlen stops at the array's end, so a name that fills it without a terminator is still read
    // within bounds.
    p.label.assign(record.name, strnlen(record.name, sizeof(record.name)));
    const char* text = nullptr;
    if (record.type == static_cast<int32_t>(ParamKind::Checkbox)) text = record.u.checkbox.text;
    if (record.type == static_cast<int32_t>(ParamKind::Popup)) text = record.u.popup.choices;
    if (text != nullptr) p.text = text;
    if (record.type == static_cast<int32_t>(ParamKind::Popup)) {
        // Split at '|'; a trailing '|' adds no empty choice.
        std::string_view rest = p.text;
        while (!rest.empty()) {
            const size_t bar = rest.find('|');
            // Without a further bar, find gives npos and substr takes all that is left; "A||B"
            // gives "A", an empty choice and "B".
            p.choices.emplace_back(rest.substr(0, bar));
            rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
        }
    }
    return p;
}

}  // namespace tressa
