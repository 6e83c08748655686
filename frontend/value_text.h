// Parameter values as text and back: what a user types for a parameter ("40", "25%", "1e-3",
// "-45°", "on", "Hue", "#FF8800") turned into the host's form, and host-form values written out
// exactly or as a control shows them. The one implementation for the tool, the page (through the
// wasm), frei0r's docs and our host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "param_rules.h"

namespace tressa::frontend {

// The angle's degree sign (UTF-8), shown after its value and read back.
inline constexpr std::string_view kDegreeSign = "\xC2\xB0";

// A value in the host's form: 16.16 for sliders and the angle, 0 / 1 for the checkbox, the 1-based
// choice for the popup; red, green, blue for the colour.
struct HostValue {
    int32_t raw = 0;
    uint8_t rgb[3] = {};
};

// A typed text read against one parameter: its value, or why it is refused (one line that does
// not name the parameter, e.g. "600 is outside the valid range 0 to 500").
struct ParsedValue {
    bool accepted = false;
    HostValue value;
    std::string refusal;
};

// Sliders: an exact decimal (signs, a point, an exponent), rounded to the nearest raw value with
// halves away from zero; percent sliders also take it followed by %, a plain number being the
// fraction (0.25 is 25%). The angle: degrees, optionally followed by °. The checkbox: on, off,
// true, false, 1, 0 in any case. The popup: a choice's name in any case or its number. The
// colour: #RRGGBB, R,G,B or a CSS colour name ("saddlebrown"). Spaces around the text are ignored.
ParsedValue ParseValue(const ValueRules& rules, std::string_view text);

// Exact decimal text to 16.16, rounded to the nearest raw value (halves away from zero);
// `percent` divides by 100 first. False for text that is not a decimal number. Values beyond
// every 16.16 range come back as a raw value outside int32, so any range check refuses them.
bool ParseFixed(std::string_view text, bool percent, int64_t* raw);

// A decimal text exactly, as mantissa / 10^places with places 0 to 18; false for text that is not
// a decimal number or needs more places. For keyframes, which interpolate between exact values.
bool ExactDecimal(std::string_view text, bool percent, __int128* mantissa, int* places);

// The integer arithmetic of exact decimals, for the texts and keyframes alike: 10^n (n 0 to 38),
// and n / d rounded to the nearest integer with halves away from zero (d > 0).
constexpr __int128 Pow10(int n) {
    __int128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}
constexpr __int128 RoundedDivide(__int128 n, __int128 d) {
    return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
}

// A 16.16 value as the shortest decimal ParseFixed reads back as the same raw value ("0.7" for
// 45875, not "0.6999969482421875"), or for percent sliders 100 times it followed by "%". The one
// way every front end writes a slider or an angle.
std::string FormatRaw(int32_t raw, bool percent);
// A 16.16 value rounded to `precision` decimals (0 to 6) with halves away from zero, as the
// host's control shows it: 0.125 at 2 decimals is "0.13".
std::string FormatShown(int32_t raw, int32_t precision, bool percent);

// The value in the form ParseValue reads back to the same value: shortest decimals, on / off, the
// choice's name, #RRGGBB.
std::string FormatValue(const ValueRules& rules, const HostValue& value);
// What a front end writes for a value the user typed as `typed`: that text (trimmed) when it reads
// back as the same value, so "1e-3" or "80.0%" stay as typed; else FormatValue.
std::string WrittenValue(const ValueRules& rules, const HostValue& value, std::string_view typed);
// The value as the parameter's control shows it: sliders at their precision, the angle at one
// decimal followed by °; the other kinds as FormatValue.
std::string FormatShownValue(const ValueRules& rules, const HostValue& value);

// Typed text inside a message: control characters written as \n, \r, \t or \xNN, so that every
// message stays one line whatever was typed; Quoted adds double quotes around it.
std::string Printable(std::string_view text);
// Printable, cut after its first kExcerptBytes bytes with the whole length said, so that a huge
// value never fills a message; Quoted is the excerpt in double quotes.
inline constexpr size_t kExcerptBytes = 40;
std::string Excerpt(std::string_view text, size_t maxBytes = kExcerptBytes);
std::string Quoted(std::string_view text);

std::string_view Trim(std::string_view text);
bool SameText(std::string_view a, std::string_view b);  // equal without regard to ASCII case

}  // namespace tressa::frontend
