// Parameter values as the user writes them ("Length=40", "Opacity=25%", "Color=#ff8800"), turned
// into the host's raw form against the records the module declared at Params Setup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "minihost.h"
#include "parameter_table.h"
#include "render_settings.h"

namespace tressa::cli {

using minihost::DeclaredParam;

// The label a user types: the declared label, or for the checkbox (declared without one) the text
// beside its box. Empty for group ends.
std::string UserLabel(const DeclaredParam& param);
ParamKind KindOf(const DeclaredParam& param);

// The declared parameters, looked up by label without regard to case.
class ParamCatalog {
public:
    explicit ParamCatalog(const std::vector<DeclaredParam>& declared) : declared_(declared) {}
    const DeclaredParam* Find(std::string_view label) const;
    const std::vector<DeclaredParam>& Params() const { return declared_; }
    // Every value at its declared default.
    ParamValues Defaults() const;

private:
    const std::vector<DeclaredParam>& declared_;
};

// One keyframe of a preset: the value, in the same forms as a constant, from this frame on.
struct Key {
    int64_t frame = 0;
    std::string value;
};

// One "LABEL=VALUE" as given, and where it came from ("--set" or the preset's path) for messages.
// A preset's value may instead be keyframes: sliders and the angle are interpolated linearly
// between keys, the colour channel by channel, the checkbox and the popup hold each key's value
// until the next; every value is held before the first key and after the last.
struct Assignment {
    Assignment(std::string label_, std::string value_, std::string origin_, std::vector<Key> keys_ = {},
               std::string at_ = {})
        : label(std::move(label_)), value(std::move(value_)), origin(std::move(origin_)), keys(std::move(keys_)),
          at(std::move(at_)) {}
    std::string label;
    std::string value;
    std::string origin;
    std::vector<Key> keys;  // sorted by frame, no two at one frame; empty: the constant `value`
    std::string at;         // " at frame N" when the message is about one key
    bool Animated() const { return !keys.empty(); }
};

// "LABEL=VALUE" from the command line.
Assignment ParseSetOption(std::string_view text);
// A JSON object of LABEL: VALUE. Values are strings in the same form as --set, or numbers, true /
// false for the checkbox and [R, G, B] for Color, or {"keys": [[FRAME, VALUE], ...]}.
std::vector<Assignment> LoadPreset(const std::string& path);
std::vector<Assignment> ParsePreset(std::string_view json, const std::string& origin);

// Sets one parameter from its text, or from its keyframes as they stand at `frame`; throws
// ToolError (exit 2) naming the origin, the label and the valid range or choices.
void Apply(const ParamCatalog& catalog, const Assignment& assignment, ParamValues& values, int64_t frame = 0);

// Refuses, before any render, keyframes for a parameter that the module declares unable to vary
// over time, and any key whose value would be refused as a constant.
void CheckKeyframes(const ParamCatalog& catalog, const Assignment& assignment);

// Defaults, then the preset at `frame`, then --set in order (the later one wins).
ParamValues ResolveValues(const ParamCatalog& catalog, const std::vector<Assignment>& preset,
                          const std::vector<Assignment>& sets, int64_t frame = 0);

// A 16.16 value as an exact decimal ("0.6999969482421875"), or for percent sliders 100 times it
// followed by "%".
std::string FormatRaw(int32_t raw, bool percent);
// A 16.16 value rounded to `precision` decimals, as the host's control shows it.
std::string FormatShown(int32_t raw, int32_t precision, bool percent);
// The value of one parameter in the form --set accepts.
std::string FormatValue(const DeclaredParam& param, const ParamValues& values);

// Exact decimal text to 16.16, rounded to the nearest raw value (halves away from zero);
// `percent` divides by 100 first. False for text that is not a decimal number. Values beyond
// every 16.16 range come back as a raw value outside int32, so any range check refuses them.
bool ParseFixed(std::string_view text, bool percent, int64_t* raw);

}  // namespace tressa::cli
