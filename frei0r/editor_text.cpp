#include "editor_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "param_rules.h"
#include "value_text.h"

namespace tressa::frei0r {
namespace {

constexpr int kEditorDigits = 6;   // significant digits (MLT's %g) and decimals (Kdenlive's 'f')
constexpr int kMostPlaces = 10;    // beyond this the typed value is not a short decimal

struct TextShape {
    int significant;  // digits from the first non-zero one to the last non-zero one
    int decimals;     // places after the point in fixed notation
    int exponent;     // of the first significant digit
};

// The shape of the shortest text that reads back as v (v finite, non-zero).
TextShape ShapeOf(double v) {
    char text[64];
    char* end = std::to_chars(text, text + sizeof text - 1, std::fabs(v), std::chars_format::scientific).ptr;
    *end = '\0';
    const char* e = std::find(static_cast<const char*>(text), static_cast<const char*>(end), 'e');
    int digits = 0;
    for (const char* c = text; c != e; ++c) digits += *c != '.' ? 1 : 0;
    const int exponent = std::atoi(e + 1);
    return {digits, std::max(0, digits - 1 - exponent), exponent};
}

}  // namespace

std::optional<int64_t> RawFromEditorText(double v, double lo, double span) {
    if (!std::isfinite(v) || v == 0.0) return std::nullopt;
    const TextShape shape = ShapeOf(v);
    double tolerance = 0.0;  // half a unit in the last place the editor kept
    if (shape.significant <= kEditorDigits) tolerance = 0.5 * std::pow(10.0, shape.exponent - (kEditorDigits - 1));
    if (shape.decimals <= kEditorDigits) tolerance = std::max(tolerance, 0.5 * std::pow(10.0, -kEditorDigits));
    if (tolerance == 0.0) return std::nullopt;
    const double x = lo + v * span;
    if (!(std::fabs(x) < 1e9)) return std::nullopt;
    for (int places = 0; places <= kMostPlaces; ++places) {
        const double scale = std::pow(10.0, places);
        const double n = std::round(x * scale);
        const double stored = (n / scale - lo) / span;  // as the editor computes it from the typed value
        if (std::fabs(stored - v) <= tolerance * (1.0 + 1e-9)) {
            return static_cast<int64_t>(frontend::RoundedDivide(static_cast<__int128>(n) * kFixedOne, frontend::Pow10(places)));
        }
    }
    return std::nullopt;
}

}  // namespace tressa::frei0r
