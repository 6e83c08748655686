/*
 * Converts parameter values between typed text and the host's integers without going through
 * floating point. ParseValue picks a reader by kind; sliders and angles go through ScanDecimal,
 * which keeps a number as digits and a power of ten, and ParseFixed, which rounds that to 16.16
 * once. FormatRaw runs the same rounding backwards to find a short text that reads back unchanged,
 * while FormatShown rounds to a control's precision. Refusals quote the input through Printable or
 * Excerpt, which keep control characters and long texts out of messages.
 */
#include "value_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "color_names.h"
#include "suggestion.h"

namespace tressa::frontend {
namespace {

using Int128 = __int128;

// An integer 0 to max in decimal, nothing else.
bool ParseSmallInt(std::string_view text, int32_t max, int32_t* out) {
    text = Trim(text);
    // Nine digits reach at most 999,999,999, so v cannot overflow an int32_t before the check
    // against max.
    if (text.empty() || text.size() > 9) return false;
    int32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *out = v;
    return true;
}

// A decimal number as written: value = digits x 10^scale (a percentage already over 100).
struct Decimal {
    bool negative;
    Int128 digits;  // at most 30 significant digits
    // Power of ten to apply to digits: "25%" is digits 25 with scale -2.
    int scale;
};

// Reads sign, digits, point and exponent without rounding, and writes *out only on success. Signs
// and exponents are accepted, but at least one digit must come before the exponent, so "." and
// "e5" fail.
bool ScanDecimal(std::string_view text, bool percent, Decimal* out) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    Int128 digits = 0;
    int significant = 0, fraction = 0, exponent = 0;
    bool any = false, point = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any = true;
        // Leading zeros do not use up the 30-digit allowance, yet those after the point still
        // count in fraction: "0.05" gives digits 5 and fraction 2.
        if (digits != 0 || c != '0') {
            if (++significant > 30) return false;  // more digits than any 16.16 value needs
            digits = digits * 10 + (c - '0');
        }
        if (point) ++fraction;
    }
    if (!any) return false;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return false;
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
        if (i == text.size()) return false;
        for (; i < text.size(); ++i) {
            // The size test runs before the next digit is added, so exponent stops at 10009 at
            // most and cannot overflow, however many digits follow.
            if (text[i] < '0' || text[i] > '9' || exponent > 1000) return false;
            exponent = exponent * 10 + (text[i] - '0');
        }
        // The scale joins all three shifts: "1.25e1%" has digits 125, exponent 1 and fraction 2,
        // so its scale is 1 - 2 - 2 = -3 and its value 0.125, which is 12.5%.
        if (negativeExponent) exponent = -exponent;
    }
    *out = Decimal{negative, digits, exponent - fraction - (percent ? 2 : 0)};
    return true;
}

ParsedValue Accepted(int32_t raw) {
    ParsedValue p;
    p.accepted = true;
    p.value.raw = raw;
    return p;
}

ParsedValue Refused(std::string why) {
    ParsedValue p;
    p.refusal = std::move(why);
    return p;
}

ParsedValue ParseSlider(const ValueRules& rules, std::string_view typed) {
    std::string_view text = Trim(typed);
    bool asPercent = false;
    if (!text.empty() && text.back() == '%') {
        if (!rules.percent) return Refused(Quoted(text) + ": this slider takes a plain number, not a percentage");
        asPercent = true;
        // A space left before the sign, as in "25 %", is trimmed again by ScanDecimal.
        text.remove_suffix(1);
    }
    // Kept in 64 bits because ParseFixed reports huge numbers as values outside int32_t; the range
    // check has to come before the narrowing cast.
    int64_t raw = 0;
    if (!ParseFixed(text, asPercent, &raw)) return Refused(Quoted(typed) + " is not a number");
    if (raw < rules.validMin || raw > rules.validMax) {
        // A plain number on a percent slider is a fraction: 50 is 5000%, and was likely meant as 50%.
        int64_t asTyped = 0;
        // On a slider from 0% to 100%, "50" reads as 3276800, above the limit of 65536. Read again
        // as a percentage it is 32768, which fits, so the message suggests "50%".
        const bool meantPercent = rules.percent && !asPercent && ParseFixed(text, true, &asTyped) &&
                                  asTyped >= rules.validMin && asTyped <= rules.validMax;
        return Refused(std::string(Trim(typed)) + " is outside the valid range " + FormatRaw(rules.validMin, rules.percent) +
                       " to " + FormatRaw(rules.validMax, rules.percent) +
                       (meantPercent ? " (did you mean " + std::string(text) + "%?)" : ""));
    }
    return Accepted(static_cast<int32_t>(raw));
}

ParsedValue ParseAngle(const ValueRules& rules, std::string_view typed) {
    std::string_view text = Trim(typed);
    // The page shows angles with the sign; the text it shows reads back.
    if (text.size() > kDegreeSign.size() && text.substr(text.size() - kDegreeSign.size()) == kDegreeSign)
        text.remove_suffix(kDegreeSign.size());
    int64_t raw = 0;
    if (!ParseFixed(text, false, &raw)) return Refused(Quoted(typed) + " is not a number of degrees");
    if (raw < rules.validMin || raw > rules.validMax) {
        return Refused(std::string(Trim(typed)) + " is outside the range of an angle, " + FormatRaw(rules.validMin, false) +
                       " to " + FormatRaw(rules.validMax, false) + " degrees");
    }
    return Accepted(static_cast<int32_t>(raw));
}

ParsedValue ParseCheckbox(std::string_view typed) {
    const std::string_view text = Trim(typed);
    for (const char* on : {"on", "true", "1"})
        if (SameText(text, on)) return Accepted(1);
    for (const char* off : {"off", "false", "0"})
        if (SameText(text, off)) return Accepted(0);
    return Refused(Quoted(typed) + " is not one of on, off, true, false, 1, 0");
}

ParsedValue ParsePopup(const ValueRules& rules, std::string_view typed) {
    const std::string_view text = Trim(typed);
    // Names are tried before numbers, so a choice whose name is itself a number wins over the
    // position of that number.
    for (size_t i = 0; i < rules.choices.size(); ++i)
        if (SameText(text, rules.choices[i])) return Accepted(static_cast<int32_t>(i + 1));
    int32_t number = 0;
    // ParseSmallInt accepts 0, but choices count from 1, so the lower bound is tested here.
    if (ParseSmallInt(text, static_cast<int32_t>(rules.choices.size()), &number) && number >= 1) return Accepted(number);
    std::string list;
    for (const std::string& c : rules.choices) list += (list.empty() ? "" : ", ") + c;
    return Refused(Quoted(typed) + " is not one of its choices: " + list + " (or their numbers 1 to " +
                   std::to_string(rules.choices.size()) + ")");
}

// Reads #RRGGBB or three decimal channels. On failure rgb may already hold some channels, so
// callers must discard it; ParseColor does so by returning a fresh refusal.
bool ReadColor(std::string_view text, uint8_t rgb[3]) {
    text = Trim(text);
    if (!text.empty() && text.front() == '#') {
        if (text.size() != 7) return false;
        for (int i = 0; i < 3; ++i) {
            int v = 0;
            // Channel i starts at character 1 + 2i: in "#FF8800", i = 1 takes "88".
            for (char c : text.substr(1 + 2 * i, 2)) {
                const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F')                   ? c - 'A' + 10
                                                                         : -1;
                if (d < 0) return false;
                v = v * 16 + d;
            }
            rgb[i] = static_cast<uint8_t>(v);
        }
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',');
        // A comma must follow the first two numbers and must not follow the third, so "1,2" fails
        // at i = 1 and "1,2,3,4" at i = 2.
        if ((i < 2) != (comma != std::string_view::npos)) return false;
        int32_t v = 0;
        if (!ParseSmallInt(text.substr(0, comma), 255, &v)) return false;
        rgb[i] = static_cast<uint8_t>(v);
        if (i < 2) text.remove_prefix(comma + 1);
    }
    return true;
}

// A CSS colour name in any case, spaces ignored ("SaddleBrown", "saddle brown").
const ColorName* NamedColor(std::string_view text) {
    const std::string folded = Folded(Trim(text));
    // The binary search needs kColorNames sorted by name in byte order, with names in lower case
    // and without spaces, to match the folded key.
    const auto it = std::lower_bound(kColorNames.begin(), kColorNames.end(), folded,
                                     [](const ColorName& n, const std::string& key) { return n.name < key; });
    return it != kColorNames.end() && it->name == folded ? &*it : nullptr;
}

ParsedValue ParseColor(std::string_view typed) {
    ParsedValue p;
    if (const ColorName* named = NamedColor(typed)) {
        // The packed colour has red in its highest byte: 0xFF8800 shifted by 16, 8 and 0 gives FF,
        // 88 and 00.
        for (int i = 0; i < 3; ++i) p.value.rgb[i] = static_cast<uint8_t>(named->rgb >> (16 - 8 * i));
    } else if (!ReadColor(typed, p.value.rgb)) {
        std::vector<std::string_view> names;
        for (const ColorName& n : kColorNames) names.push_back(n.name);
        return Refused(Quoted(typed) + " is not a colour: write #RRGGBB, R,G,B with each 0 to 255, or a CSS colour name" +
                       DidYouMean(typed, names));
    }
    p.accepted = true;
    return p;
}

}  // namespace

ParsedValue ParseValue(const ValueRules& rules, std::string_view text) {
    switch (rules.kind) {
        case ParamKind::FixedSlider: return ParseSlider(rules, text);
        case ParamKind::Angle: return ParseAngle(rules, text);
        case ParamKind::Checkbox: return ParseCheckbox(text);
        case ParamKind::Popup: return ParsePopup(rules, text);
        case ParamKind::Color: return ParseColor(text);
        case ParamKind::Layer: return Refused("a layer, not a value");
        default: return Refused("a group of parameters, not a value");
    }
}

// Computes digits x 10^scale x 65536 in 128 bits and rounds once at the end: "0.7" is 7 x 65536 /
// 10 = 45875.2, so raw is 45875. *raw is left alone when the text is not a number.
bool ParseFixed(std::string_view text, bool percent, int64_t* raw) {
    Decimal d;
    if (!ScanDecimal(text, percent, &d)) return false;
    // value = digits * 10^scale, times kFixedOne.
    const Int128 digits = d.digits;
    const int scale = d.scale;
    // Larger results are pinned to this value, which fits int64_t but not int32_t, so a caller's
    // range check still refuses them.
    constexpr int64_t kBeyond = int64_t{1} << 40;  // outside every 16.16 range
    // Worked out without the sign, which is put back after rounding, so halves move away from zero
    // on both sides.
    Int128 magnitude = 0;
    if (digits == 0) {
        magnitude = 0;
    } else if (scale >= 0) {
        // Up to 30 digits: past kBeyond the product could overflow even 128 bits.
        magnitude = scale > 12 || digits > kBeyond ? kBeyond
                                                   : std::min<Int128>(digits * Pow10(scale) * kFixedOne, kBeyond);
    } else if (scale < -37) {
        magnitude = 0;  // below half of the smallest raw step for any 30-digit number
    } else {
        // With scale no lower than -37 the divisor is at most 10^37. RoundedDivide doubles it, and
        // a doubled 10^38 would no longer fit a signed 128-bit integer.
        magnitude = std::min<Int128>(RoundedDivide(digits * kFixedOne, Pow10(-scale)), kBeyond);
    }
    *raw = static_cast<int64_t>(d.negative ? -magnitude : magnitude);
    return true;
}

bool ExactDecimal(std::string_view text, bool percent, Int128* mantissa, int* places) {
    Decimal d;
    if (!ScanDecimal(text, percent, &d)) return false;
    Int128 digits = d.digits;
    // Zero drops its scale, so that "0e50" is accepted as plain 0 instead of failing the limits
    // below.
    int scale = digits == 0 ? 0 : d.scale;
    // Trailing zeros are removed before places are counted: "0.500" goes from 500 with scale -3 to
    // 5 with scale -1, so padding does not use up the 18 places.
    while (scale < 0 && digits % 10 == 0) {
        digits /= 10;
        ++scale;
    }
    if (scale < -18 || scale > 12 || (scale > 0 && digits > Pow10(24))) return false;  // stays in 127 bits
    *mantissa = (d.negative ? -digits : digits) * Pow10(scale > 0 ? scale : 0);
    *places = scale < 0 ? -scale : 0;
    return true;
}

std::string FormatRaw(int32_t raw, bool percent) {
    // The fewest places whose nearest decimal ParseFixed reads back as `raw`; raw / kFixedOne
    // has at most 16 places (14 as a percentage), so 16 always reads back.
    const Int128 scale = percent ? 100 : 1;  // the text is raw x scale / kFixedOne
    const bool negative = raw < 0;
    // Widened before it is negated, because the lowest int32_t has no positive counterpart in 32
    // bits.
    const Int128 magnitude = negative ? -Int128{raw} : Int128{raw};
    Int128 digits = 0;
    int places = 0;
    for (; places <= 16; ++places) {
        digits = RoundedDivide(magnitude * scale * Pow10(places), kFixedOne);
        // Repeats ParseFixed's rounding to test the candidate. For raw 45875, no places gives 1,
        // which reads back as 65536; one place gives 7, and 7 x 65536 / 10 rounds to 45875, so the
        // text is "0.7".
        if (RoundedDivide(digits * kFixedOne, scale * Pow10(places)) == magnitude) break;
    }
    std::string text = std::to_string(static_cast<int64_t>(digits / Pow10(places)));
    if (places > 0) {
        std::string fraction = std::to_string(static_cast<int64_t>(digits % Pow10(places)));
        // Zeros lost in the integer are put back: digits 5 at two places has the fraction "5",
        // padded to "05" for "0.05".
        text += '.' + std::string(static_cast<size_t>(places) - fraction.size(), '0') + fraction;
    }
    if (negative && digits != 0) text.insert(0, 1, '-');
    return percent ? text + "%" : text;
}

std::string FormatShown(int32_t raw, int32_t precision, bool percent) {
    // The clamp keeps the scaled number within int64_t for the conversion to text: even the
    // largest raw as a percentage at 6 places is about 2.1 x 10^17 before the division.
    precision = std::clamp(precision, 0, 6);
    Int128 numerator = raw;
    if (percent) numerator *= 100;
    const bool negative = numerator < 0;
    if (negative) numerator = -numerator;
    const Int128 rounded = RoundedDivide(numerator * Pow10(precision), kFixedOne);
    std::string digits = std::to_string(static_cast<int64_t>(rounded));
    if (precision > 0) {
        // Pads so that one digit is left before the point: raw 8192 at 2 places rounds 12.5 to 13,
        // becomes "013" and then "0.13".
        if (digits.size() <= static_cast<size_t>(precision)) digits.insert(0, precision + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(precision), 1, '.');
    }
    // The sign is dropped when rounding leaves nothing, so a tiny negative shows as "0.00", not
    // "-0.00".
    if (negative && rounded != 0) digits.insert(0, 1, '-');
    return percent ? digits + "%" : digits;
}

std::string FormatValue(const ValueRules& rules, const HostValue& value) {
    switch (rules.kind) {
        case ParamKind::FixedSlider: return FormatRaw(value.raw, rules.percent);
        case ParamKind::Angle: return FormatRaw(value.raw, false);
        // Only the low byte decides, so a raw value of 256 counts as off.
        case ParamKind::Checkbox: return (value.raw & 0xff) != 0 ? "on" : "off";
        case ParamKind::Popup:
            // A raw value outside the choices is written as its number, which ParsePopup would
            // refuse to read back.
            return value.raw >= 1 && static_cast<size_t>(value.raw) <= rules.choices.size() ? rules.choices[value.raw - 1]
                                                                                          : std::to_string(value.raw);
        case ParamKind::Color: {
            // Seven characters and the terminating NUL fill the buffer exactly.
            char text[8];
            std::snprintf(text, sizeof text, "#%02X%02X%02X", value.rgb[0], value.rgb[1], value.rgb[2]);
            return text;
        }
        default: return "";
    }
}

std::string WrittenValue(const ValueRules& rules, const HostValue& value, std::string_view typed) {
    // The typed text is parsed again rather than trusted: once the value has changed since it was
    // typed, the comparison fails and the formatted value is written instead.
    const ParsedValue again = ParseValue(rules, typed);
    const bool same = again.accepted && (rules.kind == ParamKind::Color
                                             ? std::equal(value.rgb, value.rgb + 3, again.value.rgb)
                                             : again.value.raw == value.raw);
    return same ? std::string(Trim(typed)) : FormatValue(rules, value);
}

std::string FormatShownValue(const ValueRules& rules, const HostValue& value) {
    switch (rules.kind) {
        case ParamKind::FixedSlider: return FormatShown(value.raw, rules.precision, rules.percent);
        case ParamKind::Angle: return FormatShown(value.raw, rules.precision, false) + std::string(kDegreeSign);
        default: return FormatValue(rules, value);
    }
}

std::string Printable(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        // Through unsigned char, bytes from 0x80 up compare above 0x20 and pass unchanged, which
        // keeps UTF-8 text readable.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            out += c;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string Excerpt(std::string_view s, size_t maxBytes) {
    // The note added to a cut text takes about as much room as this margin, so slightly long texts
    // are shown whole: with the default 40, 56 bytes stay and 57 are cut.
    if (s.size() <= maxBytes + 16) return Printable(s);
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 character
    // Cut before escaping, so no escape is split; the excerpt can therefore print longer than
    // maxBytes, up to four characters for each control byte.
    return Printable(s.substr(0, cut)) + "... (" + std::to_string(s.size()) + " bytes)";
}

std::string Quoted(std::string_view s) { return '"' + Excerpt(s) + '"'; }

// Returns a view into the caller's text, valid only as long as that text is. The casts matter
// because std::isspace is undefined for negative char values.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    // Sizes are compared first because this form of std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace tressa::frontend
