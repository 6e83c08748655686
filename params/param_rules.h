// What a parameter row is and the rules every front end reads from it: the 16.16 unit, the name a
// user knows it by, its popup choices, the range an angle takes, and what the value texts need
// (ValueRules). The rows themselves are in parameter_table.h. Plain data, no host types.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tressa {

enum class ParamKind : int32_t {
    Layer = 0,
    FixedSlider = 2,
    Angle = 3,
    Checkbox = 4,
    Color = 5,
    Popup = 7,
    GroupStart = 13,
    GroupEnd = 14,
};

inline constexpr int32_t kFlagCannotTimeVary = 2;    // no keyframes
inline constexpr int32_t kFlagStartCollapsed = 32;   // control starts folded
inline constexpr uint16_t kDisplayPercent = 1;       // shown as 100 x value followed by %

// 16.16 fixed point, the form of sliders and angles: kFixedOne is 1.
inline constexpr int32_t kFixedOne = 65536;
inline constexpr int32_t Fixed(int32_t whole) { return whole * kFixedOne; }
// Exact: every 16.16 value is a double.
inline constexpr double FixedToDouble(int32_t raw) { return raw / static_cast<double>(kFixedOne); }
// The nearest 16.16 value (halves away from zero), clamped to what one holds; v is not NaN.
inline int32_t FixedFromDouble(double v) {
    return static_cast<int32_t>(std::round(std::clamp(v * kFixedOne, double{INT32_MIN}, double{INT32_MAX})));
}

struct ParamRow {
    int32_t id = 0;             // also the position in the host's parameter array
    ParamKind kind = ParamKind::FixedSlider;
    std::string_view label = {};  // empty for the checkbox and the group ends
    int32_t flags = 0;
    // Fixed sliders: 16.16 raw values. Angles: defaultRaw only (degrees, 16.16). Popup: the 1-based
    // default choice. Layer: -1, the effect's own layer.
    int32_t validMin = 0, validMax = 0, sliderMin = 0, sliderMax = 0, defaultRaw = 0;
    int16_t precision = 0;      // decimals a slider shows
    uint16_t displayFlags = 0;
    // Checkbox: the text beside the box. Popup: the choices separated by '|'.
    std::string_view text = {};
    int16_t choiceCount = 0;    // popup
    uint8_t colorDefault[4] = {};  // colour default: alpha, red, green, blue
};

// The name a user knows a parameter by: its label, or for the checkbox, declared without one, the
// text beside its box. Empty for the group ends.
inline constexpr std::string_view UserLabel(const ParamRow& row) {
    return row.kind == ParamKind::Checkbox && row.label.empty() ? row.text : row.label;
}

inline constexpr bool IsPercent(const ParamRow& row) { return (row.displayFlags & kDisplayPercent) != 0; }
inline constexpr bool CanTimeVary(const ParamRow& row) { return (row.flags & kFlagCannotTimeVary) == 0; }

// "Red|Green|Blue" into its choices: empty texts between bars stay, a trailing '|' adds none.
inline std::vector<std::string> SplitChoices(std::string_view text) {
    std::vector<std::string> choices;
    while (!text.empty()) {
        const size_t bar = text.find('|');
        choices.emplace_back(text.substr(0, bar));
        text = bar == std::string_view::npos ? std::string_view{} : text.substr(bar + 1);
    }
    return choices;
}

// An angle declares no limits: it takes any angle a 16.16 value holds, in degrees.
inline constexpr int32_t kAngleMinRaw = INT32_MIN, kAngleMaxRaw = INT32_MAX;
// Its control shows one decimal and offers one turn around the top on its slider.
inline constexpr int16_t kAngleShownPrecision = 1;
inline constexpr double kAngleSliderMin = -180.0, kAngleSliderMax = 180.0;

// What the value texts need to know of one parameter.
struct ValueRules {
    ParamKind kind = ParamKind::FixedSlider;
    int32_t validMin = 0, validMax = 0;  // sliders and the angle, 16.16
    int32_t precision = 0;               // decimals the control shows
    bool percent = false;                // shown as 100 x value followed by %
    std::vector<std::string> choices;    // popup, in order (choice 1 first)
};

inline ValueRules RulesOf(const ParamRow& row) {
    ValueRules rules;
    rules.kind = row.kind;
    rules.validMin = row.kind == ParamKind::Angle ? kAngleMinRaw : row.validMin;
    rules.validMax = row.kind == ParamKind::Angle ? kAngleMaxRaw : row.validMax;
    rules.precision = row.kind == ParamKind::Angle ? kAngleShownPrecision : row.precision;
    rules.percent = IsPercent(row);
    if (row.kind == ParamKind::Popup) rules.choices = SplitChoices(row.text);
    return rules;
}

}  // namespace tressa
