// The effect's parameters as data: one row per declared parameter, in the order of declaration.
// The module declares exactly these rows to the host; every front end reads its values, ranges and
// texts from the same rows, through the rules of param_rules.h. Plain data, no host types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "param_rules.h"

namespace tressa {

// Raw values that are no whole number are written as they are stored, the decimal beside them.
inline constexpr std::array<ParamRow, 27> kParameterTable{{
    {.id = 1, .kind = ParamKind::FixedSlider, .label = "Length", .validMin = Fixed(0), .validMax = Fixed(500),
     .sliderMin = Fixed(0), .sliderMax = Fixed(100), .defaultRaw = Fixed(25), .precision = 1},
    {.id = 2, .kind = ParamKind::FixedSlider, .label = "Thickness", .validMin = Fixed(0), .validMax = Fixed(4),
     .sliderMin = Fixed(0), .sliderMax = 98304 /* 1.5 */, .defaultRaw = 45875 /* 0.7 */, .precision = 2},
    {.id = 3, .kind = ParamKind::FixedSlider, .label = "Weight", .validMin = Fixed(-10), .validMax = Fixed(10),
     .sliderMin = Fixed(-3), .sliderMax = Fixed(3), .defaultRaw = Fixed(1), .precision = 3},
    {.id = 4, .kind = ParamKind::Checkbox, .text = "Constant Mass"},
    {.id = 5, .kind = ParamKind::FixedSlider, .label = "Density", .flags = kFlagCannotTimeVary | kFlagStartCollapsed,
     .validMin = Fixed(0), .validMax = Fixed(10000), .sliderMin = Fixed(0), .sliderMax = Fixed(400),
     .defaultRaw = Fixed(200), .precision = 1},
    {.id = 6, .kind = ParamKind::GroupStart, .label = "Hairfall Map"},
    {.id = 7, .kind = ParamKind::FixedSlider, .label = "Map Strength", .validMin = Fixed(-1000), .validMax = Fixed(1000),
     .sliderMin = Fixed(0), .sliderMax = Fixed(100), .defaultRaw = Fixed(60), .precision = 1},
    {.id = 8, .kind = ParamKind::Layer, .label = "Map Layer", .defaultRaw = -1},
    {.id = 9, .kind = ParamKind::Popup, .label = "Map Property", .defaultRaw = 5,
     .text = "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation", .choiceCount = 8},
    {.id = 10, .kind = ParamKind::FixedSlider, .label = "Map Softness", .validMin = Fixed(0), .validMax = Fixed(511),
     .sliderMin = Fixed(4), .sliderMax = Fixed(50), .defaultRaw = Fixed(25), .precision = 1},
    {.id = 11, .kind = ParamKind::FixedSlider, .label = "Add Noise", .validMin = Fixed(0), .validMax = Fixed(1),
     .sliderMin = Fixed(0), .sliderMax = Fixed(1), .defaultRaw = 1310 /* 0.02 */, .precision = 1,
     .displayFlags = kDisplayPercent},
    {.id = 12, .kind = ParamKind::GroupEnd},
    {.id = 13, .kind = ParamKind::GroupStart, .label = "Hair Color"},
    {.id = 14, .kind = ParamKind::Color, .label = "Color", .colorDefault = {255, 81, 57, 22}},
    {.id = 15, .kind = ParamKind::FixedSlider, .label = "Color Inheritance", .validMin = Fixed(0), .validMax = Fixed(1),
     .sliderMin = Fixed(0), .sliderMax = Fixed(1), .defaultRaw = 16384 /* 0.25 */, .precision = 1,
     .displayFlags = kDisplayPercent},
    {.id = 16, .kind = ParamKind::FixedSlider, .label = "Opacity", .validMin = Fixed(0), .validMax = Fixed(1),
     .sliderMin = Fixed(0), .sliderMax = Fixed(1), .defaultRaw = 32768 /* 0.5 */, .precision = 1,
     .displayFlags = kDisplayPercent},
    {.id = 17, .kind = ParamKind::GroupEnd},
    {.id = 18, .kind = ParamKind::GroupStart, .label = "Light"},
    {.id = 19, .kind = ParamKind::FixedSlider, .label = "Light Height", .validMin = Fixed(-100), .validMax = Fixed(100),
     .sliderMin = Fixed(0), .sliderMax = Fixed(100), .defaultRaw = Fixed(70), .precision = 1},
    {.id = 20, .kind = ParamKind::Angle, .label = "Light Direction", .defaultRaw = Fixed(-45)},
    {.id = 21, .kind = ParamKind::GroupEnd},
    {.id = 22, .kind = ParamKind::GroupStart, .label = "Shading"},
    {.id = 23, .kind = ParamKind::FixedSlider, .label = "Ambient", .validMin = Fixed(0), .validMax = Fixed(200),
     .sliderMin = Fixed(0), .sliderMax = Fixed(100), .defaultRaw = Fixed(10), .precision = 1},
    {.id = 24, .kind = ParamKind::FixedSlider, .label = "Diffuse", .validMin = Fixed(0), .validMax = Fixed(200),
     .sliderMin = Fixed(0), .sliderMax = Fixed(100), .defaultRaw = Fixed(50), .precision = 1},
    {.id = 25, .kind = ParamKind::FixedSlider, .label = "Specular", .validMin = Fixed(0), .validMax = Fixed(200),
     .sliderMin = Fixed(0), .sliderMax = Fixed(100), .defaultRaw = Fixed(30), .precision = 1},
    {.id = 26, .kind = ParamKind::FixedSlider, .label = "Roughness", .validMin = 65 /* 0.001 */,
     .validMax = 32768 /* 0.5 */, .sliderMin = 327 /* 0.005 */, .sliderMax = 16384 /* 0.25 */,
     .defaultRaw = 4915 /* 0.075 */, .precision = 3},
    {.id = 27, .kind = ParamKind::GroupEnd},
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
        const std::string_view shown = UserLabel(kParameterTable[i]);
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
