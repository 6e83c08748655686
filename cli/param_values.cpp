/*
 * Turns the text of --set options and JSON presets into raw parameter values, and raw values back
 * into text. ParseSetOption and ParsePreset give assignments that still hold text; Apply finds the
 * parameter by its label and parses the text by the parameter's kind. ResolveValues starts from
 * the defaults and applies the preset, then the sets, so a later assignment overwrites an earlier
 * one. Sliders and angles are 16.16 fixed point, and the arithmetic on them stays in 128-bit
 * integers, so that rounding is exact. Text that does not fit ends in a BadInput naming its origin
 * and label.
 */
#include "param_values.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frame_sequence.h"
#include "param_fields.h"
#include "tool_error.h"

namespace tressa::cli {
namespace {

using Int128 = __int128;

// isspace is undefined for a negative char, such as a byte of UTF-8 text may be, hence the casts.
// The result is a view into the caller's text and lives no longer than it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Folds case byte by byte, so that length finds Length. The sizes are compared first because
// std::equal reads b as far as a reaches.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// User text inside a message: control characters written as \n, \r, \t or \xNN, so that every
// message stays one line whatever was typed.
std::string Printable(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        // As a signed char, a byte from 0x80 up would be negative and fail the next test. Unsigned
        // it passes unchanged, and UTF-8 text stays readable, while byte 7 comes out as \x07.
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

std::string Quoted(std::string_view s) { return '"' + Printable(s) + '"'; }

// Reads the slider part of the record, so it is to be called for sliders only, as ApplySlider and
// FormatValue do.
bool IsPercent(const DeclaredParam& p) { return (p.record.u.slider.displayFlags & kDisplayPercent) != 0; }

// Exact up to n = 38, the largest power of ten that fits in 127 bits; the callers stay at 37 or
// below. An n of zero or less gives 1.
Int128 Pow10(int n) {
    Int128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// An integer 0 to max in decimal, nothing else.
bool ParseSmallInt(std::string_view text, int32_t max, int32_t* out) {
    text = Trim(text);
    // Nine digits reach at most 999999999, which fits int32_t, so the loop cannot overflow. A sign
    // is refused by the digit test.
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

// a.at is empty for a constant and reads " at frame 10" for a key, so one wording serves both.
[[noreturn]] void Refuse(const Assignment& a, const std::string& label, const std::string& cause) {
    throw BadInput(a.origin + ": " + label + a.at + ": " + cause);
}

void ApplySlider(const Assignment& a, const std::string& label, const DeclaredParam& p, ParamValues& values) {
    const bool percent = IsPercent(p);
    std::string_view text = Trim(a.value);
    bool asPercent = false;
    // On a percent slider 25% and 0.25 are the same value, raw 16384, while a plain 25 there means
    // 2500%.
    if (!text.empty() && text.back() == '%') {
        if (!percent) Refuse(a, label, Quoted(text) + ": this slider takes a plain number, not a percentage");
        asPercent = true;
        text.remove_suffix(1);
    }
    int64_t raw = 0;
    if (!ParseFixed(text, asPercent, &raw)) Refuse(a, label, Quoted(a.value) + " is not a number");
    const auto& s = p.record.u.slider;
    // Tested on the rounded value while it is still 64 bits wide. ParseFixed stops at 2^40, so a
    // huge number is seen as out of range here and does not wrap in the cast below.
    if (raw < s.validMin || raw > s.validMax) {
        Refuse(a, label,
               std::string(Trim(a.value)) + " is outside the valid range " + FormatRaw(s.validMin, percent) + " to " +
                   FormatRaw(s.validMax, percent));
    }
    values.raw[p.Id()] = static_cast<int32_t>(raw);
}

void ApplyAngle(const Assignment& a, const std::string& label, const DeclaredParam& p, ParamValues& values) {
    int64_t raw = 0;
    if (!ParseFixed(a.value, false, &raw)) Refuse(a, label, Quoted(a.value) + " is not a number of degrees");
    // The only limits applied are those of the 32-bit raw value, -32768 to just under 32768
    // degrees. Full turns are kept: 1080 stays 1080.
    if (raw < INT32_MIN || raw > INT32_MAX) {
        Refuse(a, label,
               std::string(Trim(a.value)) + " is outside the range of an angle, " + FormatRaw(INT32_MIN, false) +
                   " to " + FormatRaw(INT32_MAX, false) + " degrees");
    }
    values.raw[p.Id()] = static_cast<int32_t>(raw);
}

void ApplyCheckbox(const Assignment& a, const std::string& label, const DeclaredParam& p, ParamValues& values) {
    const std::string_view text = Trim(a.value);
    for (const char* on : {"on", "true", "1"}) {
        if (SameText(text, on)) {
            values.raw[p.Id()] = 1;
            return;
        }
    }
    for (const char* off : {"off", "false", "0"}) {
        if (SameText(text, off)) {
            values.raw[p.Id()] = 0;
            return;
        }
    }
    Refuse(a, label, Quoted(a.value) + " is not one of on, off, true, false, 1, 0");
}

void ApplyPopup(const Assignment& a, const std::string& label, const DeclaredParam& p, ParamValues& values) {
    const std::string_view text = Trim(a.value);
    for (size_t i = 0; i < p.choices.size(); ++i) {
        if (SameText(text, p.choices[i])) {
            // Choices count from 1, as FormatValue reads them back. Names are tried before
            // numbers, so a choice named "3" wins over the third position.
            values.raw[p.Id()] = static_cast<int32_t>(i + 1);
            return;
        }
    }
    int32_t number = 0;
    // ParseSmallInt has checked the upper end but lets 0 through, hence the second test.
    if (ParseSmallInt(text, static_cast<int32_t>(p.choices.size()), &number) && number >= 1) {
        values.raw[p.Id()] = number;
        return;
    }
    std::string list;
    for (const std::string& c : p.choices) list += (list.empty() ? "" : ", ") + c;
    Refuse(a, label,
           Quoted(a.value) + " is not one of its choices: " + list + " (or their numbers 1 to " +
               std::to_string(p.choices.size()) + ")");
}

// Takes #RRGGBB or R,G,B. On failure rgb may be partly written; ApplyColor passes a local array,
// so the parameter values stay as they were.
bool ParseColor(std::string_view text, uint8_t rgb[3]) {
    text = Trim(text);
    if (!text.empty() && text.front() == '#') {
        if (text.size() != 7) return false;
        for (int i = 0; i < 3; ++i) {
            int v = 0;
            // Each pair is read in base 16: F0 gives 15 * 16 + 0 = 240. The length test above
            // makes sure that three full pairs are there.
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
        // The first two numbers must have a comma after them and the third must not, so 1,2 and
        // 1,2,3,4 are both refused.
        if ((i < 2) != (comma != std::string_view::npos)) return false;
        int32_t v = 0;
        if (!ParseSmallInt(text.substr(0, comma), 255, &v)) return false;
        rgb[i] = static_cast<uint8_t>(v);
        if (i < 2) text.remove_prefix(comma + 1);
    }
    return true;
}

void ApplyColor(const Assignment& a, const std::string& label, ParamValues& values) {
    uint8_t rgb[3] = {};
    if (!ParseColor(a.value, rgb)) {
        Refuse(a, label, Quoted(a.value) + " is not a colour: write #RRGGBB or R,G,B with each 0 to 255");
    }
    // ParamValues holds one colour, so no slot is indexed. Its fourth component keeps what
    // Defaults gave it.
    values.color.red = rgb[0];
    values.color.green = rgb[1];
    values.color.blue = rgb[2];
}

// Brings a JSON value to the text that --set takes, so that the same parsers serve both: true
// becomes on, and [240, 192, 96] becomes 240,192,96. Ranges are left to those parsers; a 300 in a
// colour passes here and is refused by ParseColor.
std::string FromJson(const nlohmann::json& v, const std::string& origin, const std::string& label) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
    if (v.is_number()) return v.dump();  // shortest text that reads back as the same number
    if (v.is_array() && v.size() == 3 && std::all_of(v.begin(), v.end(), [](const auto& c) {
            return c.is_number_integer();
        })) {
        return v[0].dump() + "," + v[1].dump() + "," + v[2].dump();
    }
    throw BadInput(origin + ": " + Printable(label) + ": expected a string, a number, true/false, [R, G, B] or " +
                   "{\"keys\": [[FRAME, VALUE], ...]}, not " + v.dump());
}

// {"keys": [[FRAME, VALUE], ...]}, sorted by frame.
std::vector<Key> KeysFromJson(const nlohmann::json& v, const std::string& origin, const std::string& label) {
    const std::string form = ": keyframes are written {\"keys\": [[FRAME, VALUE], ...]}";
    // contains is asked before v["keys"] is read, because operator[] on a const JSON object
    // requires the key to exist.
    if (v.size() != 1 || !v.contains("keys") || !v["keys"].is_array() || v["keys"].empty()) {
        throw BadInput(origin + ": " + Printable(label) + form + " with at least one key, not " + v.dump());
    }
    std::vector<Key> keys;
    for (const nlohmann::json& k : v["keys"]) {
        if (!k.is_array() || k.size() != 2 || !k[0].is_number_integer()) {
            throw BadInput(origin + ": " + Printable(label) + form + ", each key a whole frame number and a value, not " +
                           k.dump());
        }
        const int64_t frame = k[0].get<int64_t>();
        // The limit also bounds the distance between two keys, on which the 128-bit products in
        // ApplyAnimated rely.
        if (frame < -kMaxFrame || frame > kMaxFrame) {
            throw BadInput(origin + ": " + Printable(label) + ": key at frame " + k[0].dump() +
                           ": key frames run from -" + std::to_string(kMaxFrame) + " to " + std::to_string(kMaxFrame));
        }
        // FromJson would refuse an object too, but its message offers the keys form, which cannot
        // be nested.
        if (k[1].is_object())
            throw BadInput(origin + ": " + Printable(label) + form + "; a key's value is not an object");
        keys.push_back({frame, FromJson(k[1], origin, label + " at frame " + std::to_string(frame))});
    }
    // ApplyAnimated searches the keys with upper_bound, which needs them in order. Sorting also
    // brings equal frames side by side for the test below.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.frame < b.frame; });
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].frame == keys[i - 1].frame) {
            throw BadInput(origin + ": " + Printable(label) + ": two keys at frame " + std::to_string(keys[i].frame));
        }
    }
    return keys;
}

// A decimal number as written: value = digits x 10^scale (a percentage already over 100).
struct Decimal {
    bool negative;
    Int128 digits;  // at most 30 significant digits
    int scale;
};

// Reads a sign, digits with at most one point, and an optional exponent; the caller has already
// removed any % sign. For 12.50 as a percentage, digits is 1250 and fraction 2, so scale is 0 - 2
// - 2 = -4 and the value 0.125. *out is written only on success.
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
        // Leading zeros are not significant: 0.005 has one digit and a fraction of 3. The limit
        // keeps digits below 10^30, which the overflow bounds in ParseFixed and ExactDecimal build
        // on.
        if (digits != 0 || c != '0') {
            if (++significant > 30) return false;  // more digits than any 16.16 value needs
            digits = digits * 10 + (c - '0');
        }
        if (point) ++fraction;
    }
    if (!any) return false;
    if (i < text.size()) {
        // A second point or any stray character ends the digit loop above and is refused here.
        if (text[i] != 'e' && text[i] != 'E') return false;
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
        if (i == text.size()) return false;
        for (; i < text.size(); ++i) {
            // The exponent is tested before it grows, so it stops at 10009 at most and cannot
            // overflow int, however many digits follow.
            if (text[i] < '0' || text[i] > '9' || exponent > 1000) return false;
            exponent = exponent * 10 + (text[i] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    *out = Decimal{negative, digits, exponent - fraction - (percent ? 2 : 0)};
    return true;
}

// A decimal number exactly: value = mantissa / 10^places, with places from 0 to 18. The text has
// already been accepted as a value of its parameter, so it is a number within a 16.16 range.
bool ExactDecimal(std::string_view text, bool percent, Int128* mantissa, int* places) {
    Decimal d;
    if (!ScanDecimal(text, percent, &d)) return false;
    Int128 digits = d.digits;
    // Zero is zero at any exponent; without this, 0e500 would fail the limit below.
    int scale = digits == 0 ? 0 : d.scale;
    // Trailing zeros are dropped before the places are judged: 2.50 goes from 250 and -2 to 25 and
    // -1. A number is then refused only for places it really uses.
    while (scale < 0 && digits % 10 == 0) {
        digits /= 10;
        ++scale;
    }
    if (scale < -18 || scale > 12 || (scale > 0 && digits > Pow10(24))) return false;  // stays in 127 bits
    *mantissa = (d.negative ? -digits : digits) * Pow10(scale > 0 ? scale : 0);
    *places = scale < 0 ? -scale : 0;
    return true;
}

// n / d rounded to the nearest integer, halves away from zero; d > 0.
Int128 RoundedDivide(Int128 n, Int128 d) { return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d)); }

}  // namespace

// A checkbox declared without a label is known by its text instead, so that --set and presets can
// name it.
std::string UserLabel(const DeclaredParam& param) {
    if (KindOf(param) == ParamKind::Checkbox && param.label.empty()) return param.text;
    return param.label;
}

ParamKind KindOf(const DeclaredParam& param) { return static_cast<ParamKind>(param.Type()); }

const DeclaredParam* ParamCatalog::Find(std::string_view label) const {
    label = Trim(label);
    // Without this, an empty label would match the first parameter that has none. The pointer
    // returned below leads into declared_ and is good only as long as the catalog is.
    if (label.empty()) return nullptr;
    for (const DeclaredParam& p : declared_) {
        if (SameText(UserLabel(p), label)) return &p;
    }
    return nullptr;
}

ParamValues ParamCatalog::Defaults() const {
    ParamValues values;
    for (const DeclaredParam& p : declared_) {
        // Ids index values.raw, so one outside its slots is passed over; FormatValue makes the
        // same test and takes 0 for it.
        if (p.Id() < 0 || p.Id() >= kParamSlots) continue;
        const ParamKind kind = KindOf(p);
        // A pointer here marks a colour, whose default goes to values.color and not into a raw
        // slot.
        if (const uint8_t* c = host::ColorDefault(p.record, kind)) {
            values.color = {c[0], c[1], c[2], c[3]};
        } else if (kind != ParamKind::GroupStart && kind != ParamKind::GroupEnd) {
            values.raw[p.Id()] = host::DefaultValue(p.record, kind);
        }
    }
    return values;
}

Assignment ParseSetOption(std::string_view text) {
    // The first equals sign splits, so the value may contain others. An empty value passes here
    // and is left to the parser of the parameter's kind.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw BadInput("--set " + Quoted(text) + ": expected LABEL=VALUE, e.g. --set \"Length=40\"");
    }
    return {std::string(Trim(text.substr(0, equals))), std::string(Trim(text.substr(equals + 1))), "--set"};
}

std::vector<Assignment> ParsePreset(std::string_view json, const std::string& origin) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 2, column 3: ..." -> from "parse error".
        const size_t at = what.find("] ");
        throw BadInput(origin + ": not valid JSON: " + (at != std::string::npos ? what.substr(at + 2) : what));
    }
    if (!document.is_object()) throw BadInput(origin + ": expected a JSON object of \"Label\": value");
    std::vector<Assignment> out;
    for (const auto& [label, value] : document.items()) {
        // The JSON parser has already merged keys of identical text. This finds labels that differ
        // only in case, such as Length and length, which Find would lead to the same parameter.
        for (const Assignment& earlier : out) {
            if (SameText(earlier.label, label)) throw BadInput(origin + ": " + Printable(label) + " is given twice");
        }
        // An object can only mean keyframes, so the constant value stays empty and KeysFromJson
        // judges the form.
        if (value.is_object()) out.push_back({label, "", origin, KeysFromJson(value, origin, label), ""});
        else out.push_back({label, FromJson(value, origin, label), origin});
    }
    return out;
}

std::vector<Assignment> LoadPreset(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw BadInput(path + ": cannot open the preset: " + std::strerror(errno));
    std::ostringstream text;
    // An empty file gives empty text here, which ParsePreset then refuses as invalid JSON.
    text << file.rdbuf();
    if (file.bad()) throw BadInput(path + ": cannot read the preset");
    return ParsePreset(text.str(), path);
}

namespace {

void ApplyConstant(const DeclaredParam& p, const Assignment& a, ParamValues& values) {
    const std::string label = UserLabel(p);
    switch (KindOf(p)) {
        case ParamKind::FixedSlider: ApplySlider(a, label, p, values); break;
        case ParamKind::Angle: ApplyAngle(a, label, p, values); break;
        case ParamKind::Checkbox: ApplyCheckbox(a, label, p, values); break;
        case ParamKind::Popup: ApplyPopup(a, label, p, values); break;
        case ParamKind::Color: ApplyColor(a, label, values); break;
        case ParamKind::Layer: Refuse(a, label, "a layer is chosen with --map-layer PATH");
        default: Refuse(a, label, "a group of parameters, not a value");
    }
}

// One key as a constant of its own, for applying and for messages.
Assignment KeyAssignment(const Assignment& a, const Key& key) {
    return {a.label, key.value, a.origin, {}, " at frame " + std::to_string(key.frame)};
}

void RefuseIfFixedInTime(const DeclaredParam& p, const Assignment& a) {
    if ((p.record.flags & kFlagCannotTimeVary) != 0) {
        Refuse(a, UserLabel(p),
               "cannot be animated: the module declares that its value cannot vary over time; give one value, "
               "not keys");
    }
}

// The exact value of a slider or angle key, already accepted as a constant.
void KeyDecimal(const DeclaredParam& p, const Assignment& key, Int128* mantissa, int* places) {
    // ApplyConstant must have accepted the key first: it refuses a % on an angle or a plain
    // slider, which this function would simply read as a division by 100.
    std::string_view text = Trim(key.value);
    const bool percent = !text.empty() && text.back() == '%';
    if (percent) text.remove_suffix(1);
    if (!ExactDecimal(text, percent, mantissa, places)) {
        Refuse(key, UserLabel(p), Quoted(key.value) + ": a keyframe takes at most 18 decimal places");
    }
}

// Gives an animated parameter its value at one frame. Before the first key and after the last, the
// nearest key's value holds; between two keys sliders, angles and colours follow a straight line,
// while checkboxes and popups keep the earlier key's value until the next one is reached.
void ApplyAnimated(const DeclaredParam& p, const Assignment& a, ParamValues& values, int64_t frame) {
    RefuseIfFixedInTime(p, a);
    const std::vector<Key>& keys = a.keys;
    // The first key after the frame. With keys at 0 and 10, frame 4 gives the key at 10 and frame
    // 10 gives end(), so the key in force is the one before next, if there is one.
    const auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                       [](int64_t f, const Key& k) { return f < k.frame; });
    const ParamKind kind = KindOf(p);
    const bool stepped = kind == ParamKind::Checkbox || kind == ParamKind::Popup;
    if (next == keys.begin() || next == keys.end() || std::prev(next)->frame == frame || stepped) {
        ApplyConstant(p, KeyAssignment(a, next == keys.begin() ? *next : *std::prev(next)), values);
        return;
    }
    const Assignment before = KeyAssignment(a, *std::prev(next)), after = KeyAssignment(a, *next);
    // Neither span nor the distances are zero here: keys have distinct frames, and a frame that
    // falls on a key has returned above. At frame 4 between keys 0 and 10, toAfter is 6 and
    // sinceBefore 4, so values 10 and 20 give (10 * 6 + 20 * 4) / 10 = 14.
    const Int128 span = next->frame - std::prev(next)->frame;
    const Int128 sinceBefore = frame - std::prev(next)->frame, toAfter = next->frame - frame;
    if (kind == ParamKind::Color) {
        // Each key is parsed into a copy, because ApplyConstant writes the colour and both ends
        // are needed at once.
        ParamValues first = values, second = values;
        ApplyConstant(p, before, first);
        ApplyConstant(p, after, second);
        const auto channel = [&](uint8_t c0, uint8_t c1) {
            // Halfway from 0 to 255 over 10 frames this is 1275 / 10 = 127.5, rounded to 128. The
            // result lies between the two bytes, so the cast loses nothing.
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
    // Run for the refusals only; the raw values written to scratch are already rounded and are not
    // used for the line.
    ApplyConstant(p, before, scratch);
    ApplyConstant(p, after, scratch);
    Int128 m0 = 0, m1 = 0;
    int places0 = 0, places1 = 0;
    KeyDecimal(p, before, &m0, &places0);
    KeyDecimal(p, after, &m1, &places1);
    // Brings both values to one denominator: 1.5 is 15 / 10 and 2.25 is 225 / 100, so at two
    // places m0 becomes 150 and m1 stays 225.
    const int places = std::max(places0, places1);
    m0 *= Pow10(places - places0);
    m1 *= Pow10(places - places1);
    // |m| <= 32768 * 10^18 and span <= 2 * 10^7: the products stay far inside 127 bits.
    const Int128 raw = RoundedDivide((m0 * toAfter + m1 * sinceBefore) * 65536, Pow10(places) * span);
    // Both keys passed their range test and the value lies between them, so it fits 32 bits and
    // needs no further test.
    values.raw[p.Id()] = static_cast<int32_t>(raw);
}

}  // namespace

void Apply(const ParamCatalog& catalog, const Assignment& a, ParamValues& values, int64_t frame) {
    const DeclaredParam* p = catalog.Find(a.label);
    if (p == nullptr) {
        throw BadInput(a.origin + ": no parameter is labelled " + Quoted(a.label) +
                       " (`tressa params` lists them)");
    }
    // The frame matters only to keys; a constant gives the same value at each frame.
    if (a.Animated()) ApplyAnimated(*p, a, values, frame);
    else ApplyConstant(*p, a, values);
}

// ApplyAnimated parses at most the two keys around its frame, so a mistake in a later key would
// show only when the render got there. This tries each key against scratch values, including the
// limit on decimal places, which constants do not have.
void CheckKeyframes(const ParamCatalog& catalog, const Assignment& a) {
    if (!a.Animated()) return;
    const DeclaredParam* p = catalog.Find(a.label);
    if (p == nullptr) {
        throw BadInput(a.origin + ": no parameter is labelled " + Quoted(a.label) +
                       " (`tressa params` lists them)");
    }
    RefuseIfFixedInTime(*p, a);
    ParamValues scratch = catalog.Defaults();
    for (const Key& key : a.keys) {
        const Assignment k = KeyAssignment(a, key);
        ApplyConstant(*p, k, scratch);
        if (KindOf(*p) == ParamKind::FixedSlider || KindOf(*p) == ParamKind::Angle) {
            Int128 mantissa = 0;
            int places = 0;
            KeyDecimal(*p, k, &mantissa, &places);
        }
    }
}

ParamValues ResolveValues(const ParamCatalog& catalog, const std::vector<Assignment>& preset,
                          const std::vector<Assignment>& sets, int64_t frame) {
    ParamValues values = catalog.Defaults();
    for (const Assignment& a : preset) Apply(catalog, a, values, frame);
    for (const Assignment& a : sets) Apply(catalog, a, values, frame);
    return values;
}

// Gives the nearest raw value, halves away from zero. For 0.5, digits is 5 and scale -1, so the
// magnitude is (5 * 65536 * 2 + 10) / 20 = 32768. A number too large for the format is not refused
// but held at kBeyond, for the caller's range test to catch.
bool ParseFixed(std::string_view text, bool percent, int64_t* raw) {
    Decimal d;
    if (!ScanDecimal(text, percent, &d)) return false;
    // value = digits * 10^scale, times 65536.
    const Int128 digits = d.digits;
    const int scale = d.scale;
    constexpr int64_t kBeyond = int64_t{1} << 40;  // outside every 16.16 range
    Int128 magnitude = 0;
    if (digits == 0) {
        magnitude = 0;
    } else if (scale >= 0) {
        // Up to 30 digits: past kBeyond the product could overflow even 128 bits.
        magnitude = scale > 12 || digits > kBeyond ? kBeyond
                                                   : std::min<Int128>(digits * Pow10(scale) * 65536, kBeyond);
    } else if (scale < -37) {
        magnitude = 0;  // below half of the smallest raw step for any 30-digit number
    } else {
        const Int128 denominator = Pow10(-scale);
        magnitude = std::min<Int128>((digits * 65536 * 2 + denominator) / (2 * denominator), kBeyond);
    }
    *raw = static_cast<int64_t>(d.negative ? -magnitude : magnitude);
    return true;
}

// Prints the value exactly, so that the text reads back as the same raw value. Raw 98304 has whole
// 1 and rest 32768; 327680 / 65536 gives the digit 5 with nothing left, so the text is 1.5.
std::string FormatRaw(int32_t raw, bool percent) {
    // raw / 65536 is a finite decimal with at most 16 places; times 100 it stays exact.
    Int128 numerator = raw;
    if (percent) numerator *= 100;
    const bool negative = numerator < 0;
    if (negative) numerator = -numerator;
    const Int128 whole = numerator / 65536;
    Int128 rest = numerator % 65536;
    std::string text(negative ? 1 : 0, '-');
    text += std::to_string(static_cast<int64_t>(whole));
    if (rest != 0) {
        text += '.';
        while (rest != 0) {
            rest *= 10;
            text += static_cast<char>('0' + static_cast<int>(rest / 65536));
            rest %= 65536;
        }
    }
    return percent ? text + "%" : text;
}

std::string FormatShown(int32_t raw, int32_t precision, bool percent) {
    // Six places at most keep the scaled value well inside the 64 bits that to_string is given.
    precision = std::clamp(precision, 0, 6);
    Int128 numerator = raw;
    if (percent) numerator *= 100;
    const bool negative = numerator < 0;
    if (negative) numerator = -numerator;
    const Int128 scale = Pow10(precision);
    // Raw 81920 is 1.25; at one place this is (81920 * 10 * 2 + 65536) / 131072 = 13, shown as
    // 1.3.
    const Int128 rounded = (numerator * scale * 2 + 65536) / (2 * 65536);  // halves away from zero
    std::string digits = std::to_string(static_cast<int64_t>(rounded));
    if (precision > 0) {
        // Pads until a digit stands before the point: 5 at two places becomes 005, then 0.05.
        if (digits.size() <= static_cast<size_t>(precision)) digits.insert(0, precision + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(precision), 1, '.');
    }
    // A negative value that rounds to zero loses its sign, so -0.001 at two places shows as 0.00.
    if (negative && rounded != 0) digits.insert(0, 1, '-');
    return percent ? digits + "%" : digits;
}

std::string FormatValue(const DeclaredParam& p, const ParamValues& values) {
    const int32_t raw = p.Id() >= 0 && p.Id() < kParamSlots ? values.raw[p.Id()] : 0;
    switch (KindOf(p)) {
        case ParamKind::FixedSlider: return FormatRaw(raw, IsPercent(p));
        case ParamKind::Angle: return FormatRaw(raw, false);
        // Only the low byte decides, so a raw value of 256 reads as off.
        case ParamKind::Checkbox: return (raw & 0xff) != 0 ? "on" : "off";
        case ParamKind::Popup:
            // A value with no matching choice is printed as its number, which also keeps the index
            // within the list.
            return raw >= 1 && static_cast<size_t>(raw) <= p.choices.size() ? p.choices[raw - 1] : std::to_string(raw);
        case ParamKind::Color: {
            // Room for the # sign, six digits and the terminating zero.
            char text[8];
            std::snprintf(text, sizeof text, "#%02X%02X%02X", values.color.red, values.color.green, values.color.blue);
            return text;
        }
        default: return "";
    }
}

}  // namespace tressa::cli
