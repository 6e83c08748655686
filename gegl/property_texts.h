// What the operation's panel says about each parameter of the table, by label. The generator
// refuses to run when a parameter of the table has no text here, so a new row cannot reach the
// panel undescribed.
#pragma once

#include <array>
#include <string_view>

namespace tressa::gegl {

struct PropertyText {
    std::string_view label;        // the table's label (the checkbox: the text beside its box)
    std::string_view description;  // the panel's tooltip
};

inline constexpr std::array<PropertyText, 19> kPropertyTexts{{
    {"Length", "Length of the hairs; the more opaque a root, the longer its hair"},
    {"Thickness", "Radius of every strand segment, in pixels"},
    {"Weight", "How much a hair bends as it grows: positive curls it down the image, negative up"},
    {"Constant Mass", "Keep the bend the same whatever the hair's length"},
    {"Density", "How closely the hairs grow: the grid they grow on gets finer as it rises"},
    {"Map Strength", "How strongly hairs lean down the slope of the hairfall map; negative leans them up it"},
    {"Map Layer", "The layer whose channel gives the hairfall map; without one the effect's own layer"},
    {"Map Property", "The channel of the map layer that gives the hairfall map"},
    {"Map Softness", "Blur applied to the hairfall map before its slope is taken, in pixels"},
    {"Add Noise", "Random variation of each hair's direction and length, in percent"},
    {"Color", "The hair colour; its alpha is not used"},
    {"Color Inheritance", "How much of the layer's own colour the hair takes, in percent (0: Color only)"},
    {"Opacity", "Opacity of a hair whose root is fully opaque, in percent"},
    {"Light Height", "Height of the light above the image: 100 straight above, 0 in the image plane, -100 below"},
    {"Light Direction", "Direction the light comes from, clockwise from the top of the image"},
    {"Ambient", "Light a hair receives from all around"},
    {"Diffuse", "Light a hair receives from the light's direction"},
    {"Specular", "Strength of the highlights"},
    {"Roughness", "Width of the highlights: higher values spread them wider and softer"},
}};

}  // namespace tressa::gegl
