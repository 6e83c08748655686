/*
 * Turns a list of keyed values into the value a parameter has at one frame. Each key is first
 * recast as an ordinary constant assignment, so ApplyConstant does the parsing and range checks
 * and a refusal names the frame at fault. Between two keys, colours are blended per channel, while
 * sliders and angles go through KeyDecimal to exact integers. CheckKeyframes runs the same steps
 * over each key into a throwaway record, so that a bad key is refused early.
 */
#include "keyframes.h"

#include <algorithm>

#include "value_assignment.h"
#include "value_text.h"

namespace tressa {
namespace {

using Int128 = __int128;
using frontend::Pow10;
using frontend::RoundedDivide;

// One key as a constant of its own, for applying and for messages.
Assignment KeyAssignment(const Assignment& a, const Key& key) {
    return {a.label, key.value, a.origin, {}, " at frame " + std::to_string(key.frame)};
}

void RefuseIfFixedInTime(const ParamRow& p, const Assignment& a) {
    if (!CanTimeVary(p)) {
        Refuse(a, UserLabel(p),
               "cannot be animated: the module declares that its value cannot vary over time; give one value, "
               "not keys");
    }
}

// The exact value of a slider or angle key, already accepted as a constant.
void KeyDecimal(const ParamRow& p, const Assignment& key, Int128* mantissa, int* places) {
    // The percent sign and the degree sign come off first, since ExactDecimal gets the bare
    // number; "50%" arrives there as "50" with the percent flag set.
    std::string_view text = frontend::Trim(key.value);
    const bool percent = !text.empty() && text.back() == '%';
    if (percent) text.remove_suffix(1);
    if (text.ends_with(frontend::kDegreeSign)) text.remove_suffix(frontend::kDegreeSign.size());
    if (!frontend::ExactDecimal(text, percent, mantissa, places)) {
        Refuse(key, UserLabel(p), frontend::Quoted(key.value) + ": a keyframe takes at most 18 decimal places");
    }
}

}  // namespace

void ApplyKeyframes(const ParamRow& p, const Assignment& a, ParamValues& values, int64_t frame) {
    RefuseIfFixedInTime(p, a);
    const std::vector<Key>& keys = a.keys;
    // Finds the first key strictly later than the frame, which needs keys sorted by frame and at
    // least one of them. With keys at 0, 10 and 20, frame 10 yields the key at 20, and the one
    // before it matches exactly.
    const auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                       [](int64_t f, const Key& k) { return f < k.frame; });
    const ParamKind kind = p.kind;
    const bool stepped = kind == ParamKind::Checkbox || kind == ParamKind::Popup;
    // Frames before the first key take its value and frames after the last key take that one's, so
    // nothing is extrapolated.
    if (next == keys.begin() || next == keys.end() || std::prev(next)->frame == frame || stepped) {
        ApplyConstant(p, KeyAssignment(a, next == keys.begin() ? *next : *std::prev(next)), values);
        return;
    }
    const Assignment before = KeyAssignment(a, *std::prev(next)), after = KeyAssignment(a, *next);
    const Int128 span = next->frame - std::prev(next)->frame;
    const Int128 sinceBefore = frame - std::prev(next)->frame, toAfter = next->frame - frame;
    if (kind == ParamKind::Color) {
        ParamValues first = values, second = values;
        ApplyConstant(p, before, first);
        ApplyConstant(p, after, second);
        // The weights sum to span, so the result stays between the two ends: 0 to 255 across 10
        // frames gives 102 at the fourth.
        const auto channel = [&](uint8_t c0, uint8_t c1) {
            return static_cast<uint8_t>(RoundedDivide(c0 * toAfter + c1 * sinceBefore, span));
        };
        values.color.red = channel(first.color.red, second.color.red);
        values.color.green = channel(first.color.green, second.color.green);
        values.color.blue = channel(first.color.blue, second.color.blue);
        return;
    }
    // Sliders and the angle: each key checked as a constant, then the line between their exact
    // values, rounded to the nearest raw value as --set rounds.
    ParamValues scratch = values;
    ApplyConstant(p, before, scratch);
    ApplyConstant(p, after, scratch);
    Int128 m0 = 0, m1 = 0;
    int places0 = 0, places1 = 0;
    KeyDecimal(p, before, &m0, &places0);
    KeyDecimal(p, after, &m1, &places1);
    const int places = std::max(places0, places1);
    // Both mantissas must share one power of ten before they are blended. For 1.5 at frame 0 and
    // 2.25 at frame 10, 15 becomes 150; frame 4 then gives (150 * 6 + 225 * 4) / (100 * 10) = 1.8,
    // times kFixedOne.
    m0 *= Pow10(places - places0);
    m1 *= Pow10(places - places1);
    // |m| <= 32768 * 10^18 and span <= 2 * 10^7: the products stay far inside 127 bits.
    const Int128 raw = RoundedDivide((m0 * toAfter + m1 * sinceBefore) * kFixedOne, Pow10(places) * span);
    values.raw[p.id] = static_cast<int32_t>(raw);
}

void CheckKeyframes(const ParamCatalog& catalog, const Assignment& a) {
    if (!a.Animated()) return;
    const ParamRow& p = FindParam(catalog, a);
    RefuseIfFixedInTime(p, a);
    ParamValues scratch = catalog.Defaults();
    for (const Key& key : a.keys) {
        const Assignment k = KeyAssignment(a, key);
        ApplyConstant(p, k, scratch);
        // Only these kinds are blended as decimals, so only they face the limit on decimal places.
        if (p.kind == ParamKind::FixedSlider || p.kind == ParamKind::Angle) {
            Int128 mantissa = 0;
            int places = 0;
            KeyDecimal(p, k, &mantissa, &places);
        }
    }
}

}  // namespace tressa
