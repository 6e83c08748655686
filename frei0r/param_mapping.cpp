/*
 * Converts between the values a frei0r host passes and the raw values the renderer's parameters
 * hold, and puts the same mapping into words. Setting and getting both branch on the parameter's
 * kind, and each kind has a pair of functions that must stay inverse to each other. Sliders and
 * angles first try to recover the decimal a user typed and fall back to a linear map. The
 * explanations and the Markdown table spell out these formulas as text, so a change to a
 * conversion has to be repeated there.
 */
#include "param_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "compositing_settings.h"
#include "editor_text.h"
#include "value_text.h"

namespace tressa::frei0r {
namespace {

// Rounds to the nearest integer (halves away from zero) after clamping into [lo, hi], so the
// conversion stays defined for infinities and huge values. x is not NaN.
int32_t ClampRound(double x, double lo, double hi) {
    return static_cast<int32_t>(std::round(std::clamp(x, lo, hi)));
}

// Ten significant digits keep table entries short: a third prints as 0.3333333333. The longest
// result, with sign and exponent, fits the buffer easily.
std::string Decimal(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", x);
    return text;
}

// A 16.16 value in user units, the shortest text that reads back.
std::string Exact(int32_t raw) { return frontend::FormatRaw(raw, false); }

// A shown text that is the written value with its trailing zeros written out ("25.0" for 25).
bool SameNumber(std::string_view shown, std::string_view exact) {
    // Zeros are stripped only after a decimal point, since "100" would otherwise shrink to "1".
    // The point itself stops the loop, so the text cannot run empty there.
    if (shown.find('.') != std::string_view::npos) {
        while (shown.back() == '0') shown.remove_suffix(1);
        if (shown.back() == '.') shown.remove_suffix(1);
    }
    return shown == exact || (shown == "-0" && exact == "0");
}

}  // namespace

// Percent values carry both forms. Others add the panel's text only when it is a different number:
// 1.234 displayed as 1.2 gives "1.234 (shown 1.2)", while 25 displayed as 25.0 gives "25".
std::string ShownText(const ParamRow& row, int32_t raw) {
    const bool percent = IsPercent(row);
    const std::string exact = Exact(raw);
    const std::string shown = frontend::FormatShown(raw, row.precision, percent);
    if (percent) return exact + " (" + shown + ")";
    return SameNumber(shown, exact) ? exact : exact + " (shown " + shown + ")";
}

namespace {

// Choices count from 1; a number outside the list gives an empty string instead of an
// out-of-bounds read.
std::string Choice(const ParamRow& row, int32_t choice) {
    const std::vector<std::string> choices = SplitChoices(row.text);
    return choice >= 1 && static_cast<size_t>(choice) <= choices.size() ? choices[static_cast<size_t>(choice) - 1] : "";
}

// The value a host would pass to get the default. Colours need three components, so the table
// formats them itself and does not call this.
double DefaultUnit(const FreiParam& param) {
    const ParamRow& row = *param.row;
    switch (row.kind) {
        case ParamKind::FixedSlider: return SliderUnitFromRaw(row, row.defaultRaw);
        case ParamKind::Angle: return AngleUnitFromRaw(row.defaultRaw);
        case ParamKind::Popup: return PopupUnitFromChoice(row, row.defaultRaw);
        default: return row.defaultRaw != 0 ? 1.0 : 0.0;
    }
}

}  // namespace

// On a slider from 0 to 300, a typed 100 may come back as 0.333333. The linear map would give
// 99.9999, raw 6553593; the recovered decimal gives 6553600, exactly 100. Both paths clamp to the
// valid range, not the slider's, so v below 0 or above 1 can reach values past the slider's ends.
int32_t SliderRawFromUnit(const ParamRow& row, double v) {
    const double lo = FixedToDouble(row.sliderMin), span = FixedToDouble(row.sliderMax) - FixedToDouble(row.sliderMin);
    if (const auto typed = RawFromEditorText(v, lo, span))
        return static_cast<int32_t>(std::clamp<int64_t>(*typed, row.validMin, row.validMax));
    // Zero and full-precision values take this path. The span is computed in double because the
    // difference of two 32-bit limits could overflow.
    const double x = row.sliderMin + v * (static_cast<double>(row.sliderMax) - row.sliderMin);
    return ClampRound(x, row.validMin, row.validMax);
}

// Needs sliderMax to differ from sliderMin. The result is not clamped: 150 on a slider from 0 to
// 100 gives 1.5, which the setter maps back to 150 if the valid range allows it.
double SliderUnitFromRaw(const ParamRow& row, int32_t raw) {
    return (static_cast<double>(raw) - row.sliderMin) / (static_cast<double>(row.sliderMax) - row.sliderMin);
}

// 0.75 stands for -180 + 0.75 * 360 = 90 degrees, raw 5898240, and AngleUnitFromRaw turns that
// back into 0.75.
int32_t AngleRawFromUnit(double v) {
    if (const auto typed = RawFromEditorText(v, kAngleMinDegrees, kAngleSpanDegrees))
        return static_cast<int32_t>(std::clamp<int64_t>(*typed, kAngleMinRaw, kAngleMaxRaw));
    // No declared limits: any angle the 16.16 value can hold.
    return FixedFromDouble(kAngleMinDegrees + v * kAngleSpanDegrees);
}

double AngleUnitFromRaw(int32_t raw) { return (FixedToDouble(raw) - kAngleMinDegrees) / kAngleSpanDegrees; }

// With 4 choices, 0.5 gives floor(2.0) + 1 = choice 3. A v of 1 would give index 4, so the clamp
// brings it back to 3, the last choice. Clamping happens in double, before the cast, so infinities
// are handled too; NaN must be kept out by the caller.
int32_t PopupChoiceFromUnit(const ParamRow& row, double v) {
    const double k = std::floor(v * row.choiceCount);
    return static_cast<int32_t>(std::clamp(k, 0.0, row.choiceCount - 1.0)) + 1;
}

double PopupUnitFromChoice(const ParamRow& row, int32_t choice) {
    // The middle of the choice's interval, so that any rounding on the way back keeps the choice.
    return (choice - 0.5) / row.choiceCount;
}

// Same intervals as a popup, but the result counts from 0, which is why the inverse adds 0.5 where
// the popup's subtracts it. v must not be NaN.
int32_t GrowFromChoiceFromUnit(double v) {
    constexpr double n = static_cast<double>(kGrowFromChoices.size());
    return static_cast<int32_t>(std::clamp(std::floor(v * n), 0.0, n - 1.0));
}

double GrowFromUnitFromChoice(int32_t choice) { return (choice + 0.5) / static_cast<double>(kGrowFromChoices.size()); }

// 0.5 becomes 127.5 and rounds up to 128; components outside 0 to 1 saturate at 0 or 255.
uint8_t ColorByteFromUnit(float c) { return static_cast<uint8_t>(ClampRound(c * 255.0, 0.0, 255.0)); }

// The parameter's type decides what value points to: a FreiColor for colours, a double for
// everything else, checkboxes included. NaN leaves the stored setting unchanged, which also meets
// the no-NaN condition of the conversions below.
void SetFromFrei(const FreiParam& param, const void* value, ParamValues& values) {
    const ParamRow& row = *param.row;
    if (param.type == FreiType::Color) {
        const FreiColor color = *static_cast<const FreiColor*>(value);
        // All three components are tested before the first write, so a partly invalid colour is
        // not half applied.
        if (std::isnan(color.r) || std::isnan(color.g) || std::isnan(color.b)) return;
        values.color.red = ColorByteFromUnit(color.r);
        values.color.green = ColorByteFromUnit(color.g);
        values.color.blue = ColorByteFromUnit(color.b);
        return;
    }
    const double v = *static_cast<const double*>(value);
    if (std::isnan(v)) return;
    int32_t& raw = values.raw[row.id];
    switch (row.kind) {
        case ParamKind::FixedSlider: raw = SliderRawFromUnit(row, v); break;
        case ParamKind::Angle: raw = AngleRawFromUnit(v); break;
        case ParamKind::Popup: raw = PopupChoiceFromUnit(row, v); break;
        case ParamKind::Checkbox: raw = v >= 0.5 ? 1 : 0; break;
        default: break;
    }
}

// Returns the value that stands for the stored setting, not the one last passed in: with 4
// choices, setting 0.5 stores choice 3 and reads back as 2.5 / 4 = 0.625.
void GetAsFrei(const FreiParam& param, const ParamValues& values, void* value) {
    const ParamRow& row = *param.row;
    if (param.type == FreiType::Color) {
        *static_cast<FreiColor*>(value) = {values.color.red / 255.0f, values.color.green / 255.0f,
                                           values.color.blue / 255.0f};
        return;
    }
    const int32_t raw = values.raw[row.id];
    double v = 0.0;
    switch (row.kind) {
        case ParamKind::FixedSlider: v = SliderUnitFromRaw(row, raw); break;
        case ParamKind::Angle: v = AngleUnitFromRaw(raw); break;
        case ParamKind::Popup: v = PopupUnitFromChoice(row, raw); break;
        // Only the low byte decides, so a raw value of 256 would read as off.
        case ParamKind::Checkbox: v = (raw & 0xFF) != 0 ? 1.0 : 0.0; break;
        default: break;
    }
    *static_cast<double*>(value) = v;
}

std::string Explanation(const FreiParam& param) {
    const ParamRow& row = *param.row;
    switch (row.kind) {
        case ParamKind::FixedSlider: {
            const bool percent = IsPercent(row);
            std::string text = "0 to 1 = " + Exact(row.sliderMin) + " to " + Exact(row.sliderMax) +
                               (percent ? " (0% to 100%)" : "");
            // The wider limits are mentioned only when they differ from the slider's, as in "0 to
            // 1 = 0 to 100; beyond, up to 0 to 1000".
            if (row.validMin != row.sliderMin || row.validMax != row.sliderMax)
                text += "; beyond, up to " + Exact(row.validMin) + " to " + Exact(row.validMax);
            return text;
        }
        case ParamKind::Angle: return "0 to 1 = -180 to 180 degrees";
        case ParamKind::Popup:
            return "choice floor(v * " + std::to_string(row.choiceCount) + ") + 1 of " + std::string(row.text);
        case ParamKind::Checkbox: return "on or off";
        default: return "the colour of the hairs, blended with the layer's own by Color Inheritance";
    }
}

// Covers the kFreiParams entries only, not the front-end settings that follow them. The first
// column is the index a host uses for the parameter.
std::string MappingTableMarkdown() {
    std::string md =
        "| # | frei0r name | type | 0 gives | 1 gives | clamped to | default (frei0r value) | default |\n"
        "|---|---|---|---|---|---|---|---|\n";
    for (int32_t i = 0; i < kFreiParamCount; ++i) {
        const FreiParam& param = kFreiParams[i];
        const ParamRow& row = *param.row;
        std::string type, at0, at1, clamp, freiDefault, shown;
        switch (row.kind) {
            case ParamKind::FixedSlider:
                type = "double";
                at0 = ShownText(row, row.sliderMin);
                at1 = ShownText(row, row.sliderMax);
                clamp = Exact(row.validMin) + " to " + Exact(row.validMax);
                shown = ShownText(row, row.defaultRaw);
                break;
            case ParamKind::Angle:
                type = "double";
                at0 = Decimal(kAngleMinDegrees) + " degrees";
                at1 = Decimal(kAngleMinDegrees + kAngleSpanDegrees) + " degrees";
                clamp = "none (16.16 range)";
                shown = Exact(row.defaultRaw) + " degrees";
                break;
            case ParamKind::Popup:
                type = "double";
                at0 = Choice(row, 1) + " (choice 1)";
                at1 = Choice(row, row.choiceCount) + " (choice " + std::to_string(row.choiceCount) + ")";
                clamp = "choice clamp(floor(v x " + std::to_string(row.choiceCount) + "), 0, " +
                        std::to_string(row.choiceCount - 1) + ") + 1";
                shown = Choice(row, row.defaultRaw) + " (choice " + std::to_string(row.defaultRaw) + ")";
                break;
            case ParamKind::Checkbox:
                type = "bool";
                at0 = "off";
                at1 = "on";
                clamp = "on from 0.5";
                shown = row.defaultRaw != 0 ? "on" : "off";
                break;
            default:  // colour
                type = "color";
                at0 = "byte 0";
                at1 = "byte 255";
                clamp = "round(c x 255), 0 to 255";
                // Red, green and blue sit at indices 1 to 3 of colorDefault.
                shown = "red " + std::to_string(row.colorDefault[1]) + ", green " + std::to_string(row.colorDefault[2]) +
                        ", blue " + std::to_string(row.colorDefault[3]);
                break;
        }
        if (row.kind == ParamKind::Color) {
            freiDefault = Decimal(row.colorDefault[1] / 255.0f) + "/" + Decimal(row.colorDefault[2] / 255.0f) + "/" +
                          Decimal(row.colorDefault[3] / 255.0f);
        } else {
            freiDefault = Decimal(DefaultUnit(param));
        }
        md += "| " + std::to_string(i) + " | " + std::string(param.name) + " | " + type + " | " + at0 + " | " + at1 +
              " | " + clamp + " | " + freiDefault + " | " + shown + " |\n";
    }
    return md;
}

}  // namespace tressa::frei0r
