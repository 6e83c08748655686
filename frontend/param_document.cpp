/*
 * Describes the parameter table as short texts for a kind or a default, and as one JSON array
 * built on those texts. ParamsJson walks the table in order, gives every row the same six leading
 * fields, then adds what its kind needs. Raw table integers stand beside the formatted text, so a
 * reader can take either.
 */
#include "param_document.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "value_text.h"

namespace tressa {

std::string ParamKindText(const ParamRow& p) {
    switch (p.kind) {
        case ParamKind::Layer: return "layer";
        case ParamKind::FixedSlider: return IsPercent(p) ? "percent slider" : "slider";
        case ParamKind::Angle: return "angle";
        case ParamKind::Checkbox: return "checkbox";
        case ParamKind::Color: return "colour";
        case ParamKind::Popup: return "popup";
        case ParamKind::GroupStart: return "group";
        case ParamKind::GroupEnd: return "group end";
    }
    // Reached only by a value outside the cases above, which is reported by its number.
    return "type " + std::to_string(static_cast<int32_t>(p.kind));
}

std::string ParamDefaultText(const ParamRow& p) {
    switch (p.kind) {
        case ParamKind::FixedSlider: return frontend::FormatShown(p.defaultRaw, p.precision, IsPercent(p));
        case ParamKind::Angle: return frontend::FormatRaw(p.defaultRaw, false);
        case ParamKind::Checkbox: return p.defaultRaw != 0 ? "on" : "off";
        case ParamKind::Popup: {
            const std::vector<std::string> choices = SplitChoices(p.text);
            const int32_t d = p.defaultRaw;
            // Popup values count from 1: with three choices, 2 gives choices[1], while 0 or 4 is
            // outside the list and is written as the number itself.
            return d >= 1 && static_cast<size_t>(d) <= choices.size() ? choices[d - 1] : std::to_string(d);
        }
        case ParamKind::Color: {
            // Room for '#', six hex digits and the terminating zero.
            char text[8];
            std::snprintf(text, sizeof text, "#%02X%02X%02X", p.colorDefault[1], p.colorDefault[2], p.colorDefault[3]);
            return text;
        }
        case ParamKind::Layer: return p.defaultRaw == -1 ? "own layer" : std::to_string(p.defaultRaw);
        // Group rows hold no value, so their default is empty.
        default: return "";
    }
}

std::string ParamsJson() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ParamRow& p : kParameterTable) {
        nlohmann::ordered_json j;
        j["number"] = p.id;
        j["label"] = UserLabel(p);
        j["declaredLabel"] = p.label;
        j["kind"] = ParamKindText(p);
        j["type"] = static_cast<int32_t>(p.kind);
        j["flags"] = p.flags;
        const bool percent = IsPercent(p);
        switch (p.kind) {
            case ParamKind::FixedSlider:
                // "default" is formatted without the row's precision, whereas "shown" goes through
                // ParamDefaultText and does use it.
                j["default"] = frontend::FormatRaw(p.defaultRaw, percent);
                j["shown"] = ParamDefaultText(p);
                j["raw"] = {{"default", p.defaultRaw}, {"validMin", p.validMin}, {"validMax", p.validMax},
                            {"sliderMin", p.sliderMin}, {"sliderMax", p.sliderMax}};
                j["valid"] = {frontend::FormatRaw(p.validMin, percent), frontend::FormatRaw(p.validMax, percent)};
                j["slider"] = {frontend::FormatRaw(p.sliderMin, percent), frontend::FormatRaw(p.sliderMax, percent)};
                j["precision"] = p.precision;
                j["percent"] = percent;
                break;
            case ParamKind::Angle:
                j["default"] = ParamDefaultText(p);
                j["raw"] = {{"default", p.defaultRaw}};
                break;
            case ParamKind::Checkbox:
            case ParamKind::Color:
            case ParamKind::Layer: j["default"] = ParamDefaultText(p); break;
            case ParamKind::Popup:
                j["default"] = ParamDefaultText(p);
                j["raw"] = {{"default", p.defaultRaw}};
                j["choices"] = SplitChoices(p.text);
                break;
            // A group's start or end keeps just the common fields, so readers must not expect
            // "default" on every entry.
            default: break;
        }
        list.push_back(std::move(j));
    }
    // The library throws on strings that are not valid UTF-8, so labels and choices in the table
    // must be.
    return list.dump(2);
}

}  // namespace tressa
