// The effect's controls as the video editors show them (Kdenlive, Shotcut): each frei0r parameter
// in the units of the effect's own panel. An editor shows d for the frei0r value v through
// d = v * factor + offset, the inverse of the module's own map (param_mapping.h), so what is typed
// in the editor is the value `tressa --set` takes for the same text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "param_mapping.h"

namespace tressa::frei0r::editors {

enum class ControlKind { Slider, Angle, List, Checkbox, Color };

struct EditorControl {
    std::string_view name;         // the frei0r parameter's name
    const FreiParam* param = nullptr;  // null for the front-end settings (compositing_settings.h)
    ControlKind kind = ControlKind::Slider;
    std::string_view group;        // the panel's group holding it, empty at the top level
    bool animated = true;          // may take keyframes
    // Sliders and the angle, in shown units (percent sliders in percent, the angle in degrees).
    double factor = 1.0, offset = 0.0;
    double min = 0.0, max = 0.0;               // what can be typed: the valid range
    double sliderMin = 0.0, sliderMax = 0.0;   // the effect panel's slider
    int decimals = 0;
    std::string_view suffix;       // "%" or "°", or empty
    double defaultShown = 0.0;
    double defaultFrei = 0.0;      // the frei0r value of the default
    // Kdenlive 22.12 reads no offset (it shows v * factor), so a slider whose range does not start
    // at 0 shows there where it stands on the effect's slider, in percent: the frei0r value x 100.
    bool kdenlivePercent = false;
    std::vector<std::string> choices;  // lists
    std::vector<double> listValues;    // lists: the frei0r value stored for each choice
    int defaultChoice = 0;             // lists, 1-based
    std::string defaultColor;          // "#rrggbb"
};

// Every frei0r parameter in declared order, then the front-end settings: Over the Original and
// Grow From, whose Map choices are offered only where the host has a second input (`withMap`).
std::vector<EditorControl> Controls(bool withMap = false);

// The frei0r value an editor stores for choice k (1-based) of a list: the middle of its interval.
double ListValue(const EditorControl& control, int choice);

// The frei0r value of a shown value of a slider or the angle: the inverse of the module's map.
double FreiValue(const EditorControl& control, double shown);

// Numbers as written into the descriptions: the shortest text that reads back as the same double.
std::string Number(double x);

// Writes an editor's file whole: to a temporary name, then renamed, so that an interrupted build
// leaves no half file. False, with one line naming `program` on stderr, when it cannot.
bool WriteEditorFile(const std::filesystem::path& path, const std::string& text, std::string_view program);

}  // namespace tressa::frei0r::editors
