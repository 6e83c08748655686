/*
 * Turns declared parameters into short texts and into one JSON document. ParamKindText and
 * ParamDefaultText choose by kind, and ParamsJson uses both for each parameter, adding the raw
 * numbers beside the readable ones. The record is read according to its kind, so a new kind needs
 * a case in each switch.
 */
#include "param_document.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "value_assignment.h"

namespace tressa {

std::string ParamKindText(const DeclaredParam& p) {
    // There is no default case: a type without an enumerator drops out of the switch and is shown
    // by number, such as "type 42".
    switch (KindOf(p)) {
        case ParamKind::Layer: return "layer";
        case ParamKind::FixedSlider:
            return (p.record.u.slider.displayFlags & kDisplayPercent) != 0 ? "percent slider" : "slider";
        case ParamKind::Angle: return "angle";
        case ParamKind::Checkbox: return "checkbox";
        case ParamKind::Color: return "colour";
        case ParamKind::Popup: return "popup";
        case ParamKind::GroupStart: return "group";
        case ParamKind::GroupEnd: return "group end";
    }
    return "type " + std::to_string(p.Type());
}

// Reads the slider part without looking at the kind, so the answer means something for sliders
// alone; the callers here ask from within their slider cases.
bool IsPercent(const DeclaredParam& p) { return (p.record.u.slider.displayFlags & kDisplayPercent) != 0; }

std::string ParamDefaultText(const DeclaredParam& p) {
    const auto& u = p.record.u;
    switch (KindOf(p)) {
        case ParamKind::FixedSlider: return frontend::FormatShown(u.slider.defaultValue, u.slider.precision, IsPercent(p));
        case ParamKind::Angle: return frontend::FormatRaw(u.angle.defaultValue, false);
        case ParamKind::Checkbox: return u.checkbox.defaultValue != 0 ? "on" : "off";
        case ParamKind::Popup: {
            const int32_t d = u.popup.defaultValue;
            // Popup values count from 1, so 2 picks choices[1]. Zero, a negative or a value past
            // the last choice is shown as a number, and testing d >= 1 first keeps a negative out
            // of the unsigned comparison.
            return d >= 1 && static_cast<size_t>(d) <= p.choices.size() ? p.choices[d - 1] : std::to_string(d);
        }
        case ParamKind::Color: {
            // Exactly enough for '#', six hex digits and the terminating null. Elements 1 to 3 are
            // printed, so 255, 136, 0 gives "#FF8800"; element 0 is left out.
            char text[8];
            std::snprintf(text, sizeof text, "#%02X%02X%02X", u.color.defaultValue[1], u.color.defaultValue[2],
                          u.color.defaultValue[3]);
            return text;
        }
        case ParamKind::Layer: return u.layer.defaultLayer == -1 ? "own layer" : std::to_string(u.layer.defaultLayer);
        default: return "";
    }
}

std::string ParamsJson(const std::vector<DeclaredParam>& params) {
    // ordered_json keeps the keys in the order they are set below, where plain json would sort
    // them by name.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DeclaredParam& p : params) {
        nlohmann::ordered_json j;
        j["number"] = p.Id();
        j["label"] = UserLabel(p);
        j["declaredLabel"] = p.label;
        j["kind"] = ParamKindText(p);
        j["type"] = p.Type();
        j["flags"] = p.record.flags;
        const auto& u = p.record.u;
        switch (KindOf(p)) {
            case ParamKind::FixedSlider:
                j["default"] = frontend::FormatRaw(u.slider.defaultValue, IsPercent(p));
                j["shown"] = ParamDefaultText(p);
                // A braced list of pairs that each start with a string becomes a JSON object,
                // while the two plain strings of "valid" and "slider" become an array of lower and
                // upper end.
                j["raw"] = {{"default", u.slider.defaultValue}, {"validMin", u.slider.validMin},
                            {"validMax", u.slider.validMax}, {"sliderMin", u.slider.sliderMin},
                            {"sliderMax", u.slider.sliderMax}};
                j["valid"] = {frontend::FormatRaw(u.slider.validMin, IsPercent(p)), frontend::FormatRaw(u.slider.validMax, IsPercent(p))};
                j["slider"] = {frontend::FormatRaw(u.slider.sliderMin, IsPercent(p)), frontend::FormatRaw(u.slider.sliderMax, IsPercent(p))};
                j["precision"] = u.slider.precision;
                j["percent"] = IsPercent(p);
                break;
            case ParamKind::Angle:
                j["default"] = ParamDefaultText(p);
                j["raw"] = {{"default", u.angle.defaultValue}};
                break;
            case ParamKind::Checkbox:
            case ParamKind::Color:
            case ParamKind::Layer: j["default"] = ParamDefaultText(p); break;
            case ParamKind::Popup:
                j["default"] = ParamDefaultText(p);
                j["raw"] = {{"default", u.popup.defaultValue}};
                j["choices"] = p.choices;
                break;
            default: break;
        }
        list.push_back(std::move(j));
    }
    // dump throws on text that is not valid UTF-8, so labels and choices must already be UTF-8
    // here.
    return list.dump(2);
}

}  // namespace tressa
