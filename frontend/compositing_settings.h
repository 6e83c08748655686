// The front-end settings beside the effect's parameters, as a plug-in panel shows them: the tool's
// --over as "Over the Original" and its --matte as "Grow From". They are no module parameters (the
// module never sees them): a front end applies them around the render (matted_layer.h, over.h).
// One description, so every panel names and orders them alike.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "matte.h"

namespace tressa {

inline constexpr std::string_view kOverLabel = "Over the Original";
inline constexpr std::string_view kOverHint =
    "Composites the hair over the layer it grew from (with the layer's own alpha), as the tool's --over";
inline constexpr bool kOverDefault = false;

// Where hair grows from: the layer's alpha (no matte) or a channel of the layer or of the Map.
struct GrowFromChoice {
    std::string_view label;
    bool fromMap;          // a channel of the Map, stretched over the layer; else of the layer
    MatteChannel channel;
    bool inverse;
};

inline constexpr std::string_view kGrowFromLabel = "Grow From";
inline constexpr std::string_view kGrowFromHint =
    "The alpha hair grows from, put into the layer before the render, as the tool's --matte";
inline constexpr std::array<GrowFromChoice, 7> kGrowFromChoices{{
    {"Layer Alpha", false, MatteChannel::kAlpha, false},
    {"Layer Luminance", false, MatteChannel::kLuminance, false},
    {"Layer Inverted Luminance", false, MatteChannel::kLuminance, true},
    {"Map Luminance", true, MatteChannel::kLuminance, false},
    {"Map Inverted Luminance", true, MatteChannel::kLuminance, true},
    {"Map Alpha", true, MatteChannel::kAlpha, false},
    {"Map Red", true, MatteChannel::kRed, false},
}};
inline constexpr int32_t kGrowFromDefault = 0;  // the layer's own alpha: the render as without a matte

// The choice at a stored index (0-based), clamped: a host may hand any number.
inline const GrowFromChoice& GrowFromAt(int32_t index) {
    const int32_t last = static_cast<int32_t>(kGrowFromChoices.size()) - 1;
    return kGrowFromChoices[static_cast<std::size_t>(index < 0 ? 0 : index > last ? last : index)];
}

// The tool's matte for a choice (0-based): none for the layer's own alpha, which changes nothing.
inline std::optional<MatteChoice> MatteOf(const GrowFromChoice& choice) {
    if (!choice.fromMap && choice.channel == MatteChannel::kAlpha && !choice.inverse) return std::nullopt;
    MatteChoice matte;
    matte.channel = choice.channel;
    matte.inverse = choice.inverse;
    return matte;
}

}  // namespace tressa
