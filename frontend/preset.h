// Values as the user hands them over: "LABEL=VALUE" options and preset files of constants and
// keyframes, kept as text until they are applied to the declared parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tressa {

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

}  // namespace tressa
