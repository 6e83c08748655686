// The effect's parameters as frei0r sees them: one frei0r parameter per declared value row (the
// Map Layer and the group markers are left out), in declared order, and the conversions between
// frei0r values and the host-form values the renderer reads.
//
// frei0r doubles are nominally 0 to 1. A slider maps 0 to 1 linearly onto its slider range; values
// beyond continue the same line and are clamped to the valid range, then rounded to the nearest
// 16.16 raw value; a value that reads as an editor's rounded text (at most 6 significant digits
// or 6 decimals: Kdenlive, Shotcut, MLT's XML) gives instead the decimal with the fewest places
// that the editor would have stored as that text, so a value typed into their panels arrives
// exactly (editor_text.h). The angle maps 0 to 1 onto -180 to 180 degrees. A popup of n choices takes
// choice clamp(floor(v * n), 0, n - 1) + 1. The checkbox is on from 0.5 up. A colour channel c
// becomes the byte round(c * 255), clamped to 0 to 255. A NaN leaves the parameter as it was.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "parameter_table.h"
#include "params/param_values.h"

namespace tressa::frei0r {

// frei0r parameter types (the F0R_PARAM_* numbers); checked against frei0r.h in the module.
enum class FreiType : int32_t {
    Bool = 0,
    Double = 1,
    Color = 2,
};

struct FreiColor {  // same layout as f0r_param_color_t
    float r, g, b;
};

struct FreiParam {
    const ParamRow* row;
    std::string_view name;
    FreiType type;
};

// The angle's slider: frei0r 0 is its start, 1 its end.
inline constexpr double kAngleMinDegrees = kAngleSliderMin;
inline constexpr double kAngleSpanDegrees = kAngleSliderMax - kAngleSliderMin;

constexpr bool IsFreiParamRow(const ParamRow& row) {
    return row.kind != ParamKind::Layer && row.kind != ParamKind::GroupStart && row.kind != ParamKind::GroupEnd;
}

constexpr int32_t CountFreiParams() {
    int32_t count = 0;
    for (const ParamRow& row : kParameterTable) count += IsFreiParamRow(row) ? 1 : 0;
    return count;
}

inline constexpr int32_t kFreiParamCount = CountFreiParams();

constexpr FreiType FreiTypeOf(ParamKind kind) {
    switch (kind) {
        case ParamKind::Checkbox: return FreiType::Bool;
        case ParamKind::Color: return FreiType::Color;
        default: return FreiType::Double;
    }
}

constexpr std::array<FreiParam, kFreiParamCount> MakeFreiParams() {
    std::array<FreiParam, kFreiParamCount> params{};
    int32_t n = 0;
    for (const ParamRow& row : kParameterTable) {
        if (!IsFreiParamRow(row)) continue;
        params[n++] = {&row, UserLabel(row), FreiTypeOf(row.kind)};
    }
    return params;
}

inline constexpr std::array<FreiParam, kFreiParamCount> kFreiParams = MakeFreiParams();

// The front-end settings (compositing_settings.h) follow the table's parameters: "Over the
// Original" (bool) and "Grow From" (double, choice clamp(floor(v * 7), 0, 6) of its seven, the
// popup rule). The filter has no second input: its Map choices take the channel of the layer
// itself, as the layer is then its own Map Layer.
inline constexpr int32_t kFreiOverIndex = kFreiParamCount;
inline constexpr int32_t kFreiGrowFromIndex = kFreiParamCount + 1;
inline constexpr int32_t kFreiAllParamCount = kFreiParamCount + 2;
// 0-based, as kGrowFromChoices counts.
int32_t GrowFromChoiceFromUnit(double v);
double GrowFromUnitFromChoice(int32_t choice);

// Single conversions, exposed for the tests and the docs table.
int32_t SliderRawFromUnit(const ParamRow& row, double v);
double SliderUnitFromRaw(const ParamRow& row, int32_t raw);
int32_t AngleRawFromUnit(double v);
double AngleUnitFromRaw(int32_t raw);
int32_t PopupChoiceFromUnit(const ParamRow& row, double v);
double PopupUnitFromChoice(const ParamRow& row, int32_t choice);
uint8_t ColorByteFromUnit(float c);

// Stores a frei0r value (a double for Bool and Double, a FreiColor for Color) into `values`.
void SetFromFrei(const FreiParam& param, const void* value, ParamValues& values);
// Writes the frei0r value of the parameter's current host-form value.
void GetAsFrei(const FreiParam& param, const ParamValues& values, void* value);

// One line about the parameter's range, for hosts that show an explanation.
std::string Explanation(const FreiParam& param);

// A slider's value in user units, as the shortest decimal that reads back as the same 16.16
// value, and as the main host's control shows it when that reads differently (percent sliders,
// values rounded to the row's decimal places): "0.0049896 (shown 0.005)", "0.5 (50.0%)".
std::string ShownText(const ParamRow& row, int32_t raw);

// The mapping as a Markdown table, one row per frei0r parameter (docs/frei0r.md holds a copy).
std::string MappingTableMarkdown();

}  // namespace tressa::frei0r
