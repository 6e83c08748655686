// Editors keep a frei0r value as text: Kdenlive writes 6 decimals, MLT's XML (Kdenlive's keyframes,
// Shotcut) 6 significant digits. A value typed into such an editor's panel comes back only to
// within that rounding, so a linear map alone misses the typed value by up to a few 16.16 steps on
// wide sliders. This finds the typed value again.
#pragma once

#include <cstdint>
#include <optional>

namespace tressa::frei0r {

// When v reads as such a text (at most 6 significant digits or at most 6 decimals), the decimal
// with the fewest places whose frei0r value lo + v * span an editor would store as v, in 16.16 raw
// units, rounded to nearest. Otherwise (a full-precision double, NaN, infinities) nothing, and the
// caller maps v linearly. lo and span are in user units (raw / kFixedOne); span > 0.
std::optional<int64_t> RawFromEditorText(double v, double lo, double span);

}  // namespace tressa::frei0r
