// The effect's parameters as data: one row per declared parameter, in the order of declaration.
// The module declares exactly these rows to the host; the other front ends (frei0r, the web panel)
// read the same rows. Plain data, no host types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

struct ParamRow {
    int32_t id;                 // also the position in the host's parameter array
    ParamKind kind;
    std::string_view label;     // empty for the checkbox and the group ends
    int32_t flags;
    // Fixed sliders: 16.16 raw values. Angles: defaultRaw only (degrees, 16.16).
    int32_t validMin, validMax, sliderMin, sliderMax, defaultRaw;
    int16_t precision;
    uint16_t displayFlags;
    // Checkbox: the text beside the box. Popup: the choices separated by '|'.
    std::string_view text;
    // Popup: number of choices and the 1-based default (also in defaultRaw).
    int16_t choiceCount;
    // Colour default: alpha, red, green, blue.
    uint8_t colorDefault[4];
};

inline constexpr int32_t Fixed(int32_t whole) { return whole * 65536; }

inline constexpr std::array<ParamRow, 27> kParameterTable{{
    {1, ParamKind::FixedSlider, "Length", 0, Fixed(0), Fixed(500), Fixed(0), Fixed(100), Fixed(25), 1, 0, {}, 0, {}},
    {2, ParamKind::FixedSlider, "Thickness", 0, Fixed(0), Fixed(4), Fixed(0), 98304, 45875, 2, 0, {}, 0, {}},
    {3, ParamKind::FixedSlider, "Weight", 0, Fixed(-10), Fixed(10), Fixed(-3), Fixed(3), Fixed(1), 3, 0, {}, 0, {}},
    {4, ParamKind::Checkbox, "", 0, 0, 0, 0, 0, 0, 0, 0, "Constant Mass", 0, {}},
    {5, ParamKind::FixedSlider, "Density", kFlagCannotTimeVary | kFlagStartCollapsed, Fixed(0), Fixed(10000), Fixed(0),
     Fixed(400), Fixed(200), 1, 0, {}, 0, {}},
    {6, ParamKind::GroupStart, "Hairfall Map", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {}},
    {7, ParamKind::FixedSlider, "Map Strength", 0, Fixed(-1000), Fixed(1000), Fixed(0), Fixed(100), Fixed(60), 1, 0, {},
     0, {}},
    {8, ParamKind::Layer, "Map Layer", 0, 0, 0, 0, 0, -1, 0, 0, {}, 0, {}},
    {9, ParamKind::Popup, "Map Property", 0, 0, 0, 0, 0, 5, 0, 0,
     "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation", 8, {}},
    {10, ParamKind::FixedSlider, "Map Softness", 0, Fixed(0), Fixed(511), Fixed(4), Fixed(50), Fixed(25), 1, 0, {}, 0, {}},
    {11, ParamKind::FixedSlider, "Add Noise", 0, Fixed(0), Fixed(1), Fixed(0), Fixed(1), 1310, 1, kDisplayPercent, {}, 0,
     {}},
    {12, ParamKind::GroupEnd, "", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {}},
    {13, ParamKind::GroupStart, "Hair Color", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {}},
    {14, ParamKind::Color, "Color", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {255, 81, 57, 22}},
    {15, ParamKind::FixedSlider, "Color Inheritance", 0, Fixed(0), Fixed(1), Fixed(0), Fixed(1), 16384, 1,
     kDisplayPercent, {}, 0, {}},
    {16, ParamKind::FixedSlider, "Opacity", 0, Fixed(0), Fixed(1), Fixed(0), Fixed(1), 32768, 1, kDisplayPercent, {}, 0,
     {}},
    {17, ParamKind::GroupEnd, "", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {}},
    {18, ParamKind::GroupStart, "Light", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {}},
    {19, ParamKind::FixedSlider, "Light Height", 0, Fixed(-100), Fixed(100), Fixed(0), Fixed(100), Fixed(70), 1, 0, {},
     0, {}},
    {20, ParamKind::Angle, "Light Direction", 0, 0, 0, 0, 0, Fixed(-45), 0, 0, {}, 0, {}},
    {21, ParamKind::GroupEnd, "", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {}},
    {22, ParamKind::GroupStart, "Shading", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {}},
    {23, ParamKind::FixedSlider, "Ambient", 0, Fixed(0), Fixed(200), Fixed(0), Fixed(100), Fixed(10), 1, 0, {}, 0, {}},
    {24, ParamKind::FixedSlider, "Diffuse", 0, Fixed(0), Fixed(200), Fixed(0), Fixed(100), Fixed(50), 1, 0, {}, 0, {}},
    {25, ParamKind::FixedSlider, "Specular", 0, Fixed(0), Fixed(200), Fixed(0), Fixed(100), Fixed(30), 1, 0, {}, 0, {}},
    {26, ParamKind::FixedSlider, "Roughness", 0, 65, 32768, 327, 16384, 4915, 3, 0, {}, 0, {}},
    {27, ParamKind::GroupEnd, "", 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, {}},
}};

// Entries of the host's parameter array: the input layer at 0, then every row at its id.
inline constexpr int32_t kParamSlots = static_cast<int32_t>(kParameterTable.size()) + 1;

// Ids run 1, 2, 3, ... in the table's order, so a row's id is its position in the array.
inline constexpr bool IdsFollowTheTable() {
    for (std::size_t i = 0; i < kParameterTable.size(); ++i) {
        if (kParameterTable[i].id != static_cast<int32_t>(i) + 1) return false;
    }
    return true;
}
static_assert(IdsFollowTheTable());

// The position in the table of the parameter a user knows by `name`: its label, or for the
// checkbox the text beside its box. -1 when no row has it. (An index, not a pointer: sanitizer
// builds cannot compare a row's address at compile time.)
inline constexpr int32_t ParamPosition(std::string_view name) {
    for (std::size_t i = 0; i < kParameterTable.size(); ++i) {
        const ParamRow& row = kParameterTable[i];
        const std::string_view shown = row.kind == ParamKind::Checkbox ? row.text : row.label;
        if (!shown.empty() && shown == name) return static_cast<int32_t>(i);
    }
    return -1;
}

// The id of the parameter called `name` that has kind `kind`; a name or kind the table does not
// have fails to compile.
consteval int32_t ParamId(std::string_view name, ParamKind kind) {
    const int32_t at = ParamPosition(name);
    if (at < 0 || kParameterTable[static_cast<std::size_t>(at)].kind != kind) throw "no such parameter in the table";
    return kParameterTable[static_cast<std::size_t>(at)].id;
}

// The ids the renderer's settings are read from, by name.
namespace param {
inline constexpr int32_t kInput = 0;
inline constexpr int32_t kLength = ParamId("Length", ParamKind::FixedSlider);
inline constexpr int32_t kThickness = ParamId("Thickness", ParamKind::FixedSlider);
inline constexpr int32_t kWeight = ParamId("Weight", ParamKind::FixedSlider);
inline constexpr int32_t kConstantMass = ParamId("Constant Mass", ParamKind::Checkbox);
inline constexpr int32_t kDensity = ParamId("Density", ParamKind::FixedSlider);
inline constexpr int32_t kMapStrength = ParamId("Map Strength", ParamKind::FixedSlider);
inline constexpr int32_t kMapLayer = ParamId("Map Layer", ParamKind::Layer);
inline constexpr int32_t kMapProperty = ParamId("Map Property", ParamKind::Popup);
inline constexpr int32_t kMapSoftness = ParamId("Map Softness", ParamKind::FixedSlider);
inline constexpr int32_t kAddNoise = ParamId("Add Noise", ParamKind::FixedSlider);
inline constexpr int32_t kColor = ParamId("Color", ParamKind::Color);
inline constexpr int32_t kColorInheritance = ParamId("Color Inheritance", ParamKind::FixedSlider);
inline constexpr int32_t kOpacity = ParamId("Opacity", ParamKind::FixedSlider);
inline constexpr int32_t kLightHeight = ParamId("Light Height", ParamKind::FixedSlider);
inline constexpr int32_t kLightDirection = ParamId("Light Direction", ParamKind::Angle);
inline constexpr int32_t kAmbient = ParamId("Ambient", ParamKind::FixedSlider);
inline constexpr int32_t kDiffuse = ParamId("Diffuse", ParamKind::FixedSlider);
inline constexpr int32_t kSpecular = ParamId("Specular", ParamKind::FixedSlider);
inline constexpr int32_t kRoughness = ParamId("Roughness", ParamKind::FixedSlider);
}  // namespace param

// One colour row: the values keep a single colour beside the array.
inline constexpr bool OneColorRow() {
    int32_t colors = 0;
    for (const ParamRow& row : kParameterTable) colors += row.kind == ParamKind::Color ? 1 : 0;
    return colors == 1;
}
static_assert(OneColorRow());

}  // namespace tressa
