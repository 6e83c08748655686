// The colour metadata values the tool carries, in one place: the reader drops a value outside them
// and says so, the Python module refuses one, and a value a format cannot hold (PNG's fixed-point
// numbers are unsigned) is dropped as it is written, said so too.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "file_image.h"
#include "format_table.h"

namespace tressa::imageio {

inline constexpr size_t kMaxIccBytes = size_t{4} << 20;  // a profile, decompressed
inline constexpr int32_t kMaxSrgbIntent = 3;             // perceptual to absolute colorimetric
// PNG's gAMA and cHRM: unsigned numbers of 31 bits, 100000 times the value.
inline constexpr double kPngFixedScale = 100000.0;
inline constexpr uint32_t kMaxPngFixed = 0x7FFFFFFFu;
inline constexpr double kMinGamma = 1 / kPngFixedScale;
inline constexpr double kMaxGamma = kMaxPngFixed / kPngFixedScale;

// The shortest text that reads back as the value: a float's (OpenEXR's -0.077 is -0.0769999996
// in full) at float precision.
inline std::string ColorNumber(double v) {
    const bool single = static_cast<double>(static_cast<float>(v)) == v;
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        const double back = std::strtod(text, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
    }
    return text;
}

// PNG's fixed-point form of `v`, none when it has none.
inline std::optional<uint32_t> PngFixed(double v) {
    if (!(v >= 0) || !(v * kPngFixedScale + 0.5 < kMaxPngFixed + 1.0)) return std::nullopt;
    return static_cast<uint32_t>(v * kPngFixedScale + 0.5);
}

// Each says what is wrong with a value ("1e+300 is outside 0.00001 to 21474.83647"), "" for a
// value the tool carries.
inline std::string IccFault(size_t bytes) {
    return bytes > kMaxIccBytes ? "larger than " + std::to_string(kMaxIccBytes >> 20) + " MiB" : "";
}
inline std::string SrgbIntentFault(int64_t intent) {
    if (intent >= 0 && intent <= kMaxSrgbIntent) return {};
    return std::to_string(intent) + " is not 0 to " + std::to_string(kMaxSrgbIntent);
}
inline std::string GammaFault(double gamma) {
    if (gamma >= kMinGamma && gamma <= kMaxGamma) return {};
    return ColorNumber(gamma) + " is outside " + ColorNumber(kMinGamma) + " to " + ColorNumber(kMaxGamma);
}
// Any finite number a float holds: OpenEXR keeps primaries outside 0 to 1 (ACES blue y is -0.077).
inline std::string ChromaticitiesFault(const std::array<double, 8>& c) {
    for (const double v : c) {
        if (!(std::fabs(v) <= FLT_MAX)) return ColorNumber(v) + " is not a finite number";
    }
    return {};
}
// The same for the chromaticities as PNG holds them.
inline std::string PngChromaticitiesFault(const std::array<double, 8>& c) {
    for (const double v : c) {
        if (!PngFixed(v)) return ColorNumber(v) + " is outside the 0 to " + ColorNumber(kMaxGamma) + " PNG holds";
    }
    return {};
}

// What of `color` a format that holds `held` carries: the kinds it does not hold left out
// silently, values outside the tool's limits or the format's left out and said so in `dropped`.
// The image library's name of the space is not carried.
inline ColorInfo HeldColor(const ColorInfo& color, const ColorHeld& held) {
    ColorInfo out;
    auto fits = [&out](const char* what, const std::string& fault) {
        if (!fault.empty()) out.dropped.push_back(what + (" " + fault));
        return fault.empty();
    };
    if (held.icc && !color.icc.empty() && fits("ICC profile", IccFault(color.icc.size()))) out.icc = color.icc;
    if (held.srgbAndGamma && color.srgbIntent && fits("sRGB rendering intent", SrgbIntentFault(*color.srgbIntent))) {
        out.srgbIntent = color.srgbIntent;
    }
    if (held.srgbAndGamma && color.gamma && fits("gamma", GammaFault(*color.gamma))) out.gamma = color.gamma;
    if (held.chromaticities && color.chromaticities &&
        fits("chromaticity", held.fixedPoint ? PngChromaticitiesFault(*color.chromaticities)
                                             : ChromaticitiesFault(*color.chromaticities))) {
        out.chromaticities = color.chromaticities;
    }
    return out;
}

// "ICC profile larger than 4 MiB; gamma 0 is outside ..."
inline std::string DroppedText(const std::vector<std::string>& dropped) {
    std::string text;
    for (const std::string& d : dropped) text += (text.empty() ? "" : "; ") + d;
    return text;
}

}  // namespace tressa::imageio
