/*
 * Turns the effect's parameter table into one list of controls that the description writers format
 * for each editor, and puts their text on disk. Controls() walks the table and the frei0r
 * parameters in step, then adds two controls that have no table row. Each number is kept both as
 * the panel shows it and as the frei0r value, tied by shown = frei * factor + offset; FreiValue()
 * is the way back.
 */
#include "editor_controls.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "compositing_settings.h"

namespace tressa::frei0r::editors {
namespace {

// The angle has no declared limits; a turn each way is what a panel offers to type.
constexpr double kAngleTypedLimit = 360.0;

}  // namespace

// A slider from -3 to 3 has factor 6 and offset -3, so a shown 0 gives 0.5. Typed values beyond
// the slider's ends give results below 0 or above 1. The factor must not be zero.
double FreiValue(const EditorControl& control, double shown) { return (shown - control.offset) / control.factor; }

// The shortest text that reads back as the same double, with a point whatever the locale; very
// small values come out like 1e-05. to_chars writes no terminator, hence the end pointer.
std::string Number(double x) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, x).ptr;
    return std::string(text, end);
}

// choice counts from 1 and is not checked: 0 would wrap to a huge index.
double ListValue(const EditorControl& control, int choice) {
    return control.listValues[static_cast<size_t>(choice - 1)];
}

std::vector<EditorControl> Controls(bool withMap) {
    std::vector<EditorControl> controls;
    std::string_view group;
    size_t next = 0;
    for (const ParamRow& row : kParameterTable) {
        if (row.kind == ParamKind::GroupStart) group = row.label;
        if (row.kind == ParamKind::GroupEnd) group = {};
        if (!IsFreiParamRow(row)) continue;
        // next moves only for rows that pass the test above, so kFreiParams must hold exactly
        // those rows in table order.
        const FreiParam& param = kFreiParams[next++];
        EditorControl c;
        c.param = &param;
        c.name = param.name;
        c.kind = ControlKind::Slider;
        c.group = group;
        c.animated = CanTimeVary(row);
        switch (row.kind) {
            case ParamKind::FixedSlider: {
                // A percent row from -0.5 to 1.5 shows as -50 to 150: factor 200, offset -50.
                const double scale = IsPercent(row) ? 100.0 : 1.0;
                c.suffix = scale == 100.0 ? "%" : "";
                c.factor = (FixedToDouble(row.sliderMax) - FixedToDouble(row.sliderMin)) * scale;
                c.offset = FixedToDouble(row.sliderMin) * scale;
                c.min = FixedToDouble(row.validMin) * scale;
                c.max = FixedToDouble(row.validMax) * scale;
                c.sliderMin = FixedToDouble(row.sliderMin) * scale;
                c.sliderMax = FixedToDouble(row.sliderMax) * scale;
                c.decimals = row.precision;
                c.defaultShown = FixedToDouble(row.defaultRaw) * scale;
                c.defaultFrei = SliderUnitFromRaw(row, row.defaultRaw);
                break;
            }
            case ParamKind::Angle:
                c.kind = ControlKind::Angle;
                c.suffix = "°";
                c.factor = kAngleSpanDegrees;
                c.offset = kAngleMinDegrees;
                c.min = -kAngleTypedLimit;
                c.max = kAngleTypedLimit;
                c.sliderMin = kAngleMinDegrees;
                c.sliderMax = kAngleMinDegrees + kAngleSpanDegrees;
                c.decimals = kAngleShownPrecision;
                c.defaultShown = FixedToDouble(row.defaultRaw);
                c.defaultFrei = AngleUnitFromRaw(row.defaultRaw);
                break;
            case ParamKind::Popup:
                c.kind = ControlKind::List;
                c.choices = SplitChoices(row.text);
                for (int k = 1; k <= row.choiceCount; ++k) c.listValues.push_back(PopupUnitFromChoice(row, k));
                c.defaultChoice = row.defaultRaw;
                c.defaultFrei = PopupUnitFromChoice(row, row.defaultRaw);
                break;
            case ParamKind::Checkbox:
                c.kind = ControlKind::Checkbox;
                c.defaultFrei = row.defaultRaw != 0 ? 1.0 : 0.0;
                break;
            default: {
                c.kind = ControlKind::Color;
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%02x%02x%02x", row.colorDefault[1], row.colorDefault[2],
                              row.colorDefault[3]);
                c.defaultColor = hex;
                break;
            }
        }
        // A slider starting at 0 needs only a factor, so it keeps its own units.
        c.kdenlivePercent = (c.kind == ControlKind::Slider || c.kind == ControlKind::Angle) && c.offset != 0.0;
        controls.push_back(std::move(c));
    }
    EditorControl over;
    over.name = kOverLabel;
    over.kind = ControlKind::Checkbox;
    over.animated = false;
    over.defaultFrei = kOverDefault ? 1.0 : 0.0;
    controls.push_back(std::move(over));
    EditorControl grow;
    grow.name = kGrowFromLabel;
    grow.kind = ControlKind::List;
    grow.animated = false;
    for (size_t k = 0; k < kGrowFromChoices.size(); ++k) {
        // k stays the index in the full list, so leaving out a choice does not shift the stored
        // values of the others.
        if (kGrowFromChoices[k].fromMap && !withMap) continue;
        grow.choices.emplace_back(kGrowFromChoices[k].label);
        grow.listValues.push_back(GrowFromUnitFromChoice(static_cast<int32_t>(k)));
    }
    grow.defaultChoice = kGrowFromDefault + 1;
    grow.defaultFrei = GrowFromUnitFromChoice(kGrowFromDefault);
    controls.push_back(std::move(grow));
    return controls;
}

// The text goes to a .part file beside the target and is then renamed over it, so a failed write
// leaves the old file whole. A directory that cannot be created shows up as a failed open.
bool WriteEditorFile(const std::filesystem::path& path, const std::string& text, std::string_view program) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << text;
        // Flushing here brings out errors still held in the buffer, such as a full disk, before
        // the rename.
        if (!file.flush()) {
            std::cerr << program << ": cannot write " << temporary.string() << "\n";
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::cerr << program << ": cannot write " << path.string() << ": " << error.message() << "\n";
        return false;
    }
    return true;
}

}  // namespace tressa::frei0r::editors
