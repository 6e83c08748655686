/*
 * Turns the parameter table into host parameters and reads their values back for the renderer.
 * DescribeParams defines them on the descriptor, FetchHandles looks them up for an instance, and
 * ValuesAt reads them through those handles at a given time. Defining and looking up both build
 * names with ParamName, so changing a label changes the name on both sides. Conversions come in
 * pairs: SliderShown writes what SliderRaw reads back, and popups count from 0 at the host but
 * from 1 in the table. A refused call throws OfxFailure.
 */
#include "panel_params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "compositing_settings.h"
#include "host_suites.h"
#include "ofx_failure.h"
#include "value_text.h"

namespace tressa::ofx {
namespace {

// Drops spaces and raises the letter after each, lowers the first character kept, and leaves the
// rest as written: "Hair Length" gives "hairLength". The result is the name the host knows the
// parameter by, so other rules here would give other names.
std::string CamelCase(std::string_view text) {
    std::string name;
    bool upper = false;
    for (char c : text) {
        if (c == ' ') {
            upper = true;
            continue;
        }
        // std::tolower and std::toupper are undefined for negative values, which a plain char can
        // hold, hence the unsigned copy.
        const unsigned char u = static_cast<unsigned char>(c);
        name += static_cast<char>(name.empty() ? std::tolower(u) : upper ? std::toupper(u) : c);
        upper = false;
    }
    return name;
}

// %g gives up to six significant digits without trailing zeros, so 0.7 prints as "0.7" and 100 as
// "100".
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

void Check(OfxStatus status, const std::string& what) {
    if (status != kOfxStatOK) throw OfxFailure{status, "the host refused " + what};
}

Props Define(OfxParamSetHandle set, const char* type, const std::string& name) {
    OfxPropertySetHandle props = nullptr;
    Check(Suites().params->paramDefine(set, type, name.c_str(), &props), "to define the parameter " + name);
    return Props(props);
}

// An empty parent leaves the property unset, which keeps the parameter at the top level of the
// panel.
void Label(const Props& p, std::string_view label, const std::string& parent, const std::string& hint) {
    p.SetString(kOfxPropLabel, std::string(label));
    if (!parent.empty()) p.SetString(kOfxParamPropParent, parent);
    if (!hint.empty()) p.SetString(kOfxParamPropHint, hint);
}

// Min and Max are the limits SliderRaw clamps to, while DisplayMin and DisplayMax only set the
// slider's travel. All pass through SliderShown, so percent rows are described times 100.
void DescribeSlider(const Props& p, const ParamRow& row) {
    p.SetString(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
    p.SetDouble(kOfxParamPropDefault, SliderShown(row, row.defaultRaw));
    p.SetDouble(kOfxParamPropMin, SliderShown(row, row.validMin));
    p.SetDouble(kOfxParamPropMax, SliderShown(row, row.validMax));
    p.SetDouble(kOfxParamPropDisplayMin, SliderShown(row, row.sliderMin));
    p.SetDouble(kOfxParamPropDisplayMax, SliderShown(row, row.sliderMax));
    p.SetInt(kOfxParamPropDigits, row.precision);
    // One step of the last digit shown: a precision of 2 gives 0.01, and 0 gives 1.
    p.SetDouble(kOfxParamPropIncrement, std::pow(10.0, -row.precision));
}

// Uses the same converted numbers as DescribeSlider, so the hint agrees with the control.
std::string SliderHint(const ParamRow& row) {
    const std::string unit = IsPercent(row) ? "%" : "";
    return std::string(row.label) + ": " + Number(SliderShown(row, row.validMin)) + unit + " to " +
           Number(SliderShown(row, row.validMax)) + unit + " (slider " + Number(SliderShown(row, row.sliderMin)) +
           " to " + Number(SliderShown(row, row.sliderMax)) + "), default " +
           Number(SliderShown(row, row.defaultRaw)) + unit;
}

}  // namespace

std::string ParamName(const ParamRow& row) { return CamelCase(UserLabel(row)); }

double SliderShown(const ParamRow& row, int32_t raw) {
    // The number the other panels write (0.7, not 0.6999969482421875): it reads back as the same raw value.
    // Percent rows are written with a trailing %, where strtod stops.
    return std::strtod(frontend::FormatRaw(raw, IsPercent(row)).c_str(), nullptr);
}

int32_t SliderRaw(const ParamRow& row, double shown) {
    // NaN is the only value unequal to itself. It is caught here because neither the conversion
    // nor the clamp has a meaningful answer for it.
    if (shown != shown) return row.defaultRaw;
    // Percent: v / 100 rounds once, then to 16.16 once more.
    return std::clamp(FixedFromDouble(IsPercent(row) ? shown / 100.0 : shown), row.validMin, row.validMax);
}

int32_t AngleRaw(double degrees) { return degrees != degrees ? 0 : FixedFromDouble(degrees); }

// 0.5 gives 127.5, which rounds away from zero to 128. NaN is handled first because std::clamp
// would let it through, and casting it to a byte is undefined.
uint8_t ColorByte(double c) {
    if (c != c) return 0;
    return static_cast<uint8_t>(std::round(std::clamp(c, 0.0, 1.0) * 255.0));
}

// Walks the table in order and carries the open group's name from row to row. That is a single
// string, so groups do not nest: a new start replaces the parent and an end clears it.
void DescribeParams(OfxParamSetHandle set) {
    std::string group;
    for (const ParamRow& row : kParameterTable) {
        const std::string name = ParamName(row);
        switch (row.kind) {
            case ParamKind::Layer:  // the Map clip
            case ParamKind::GroupEnd: {
                if (row.kind == ParamKind::GroupEnd) group.clear();
                continue;
            }
            case ParamKind::GroupStart: {
                const Props p = Define(set, kOfxParamTypeGroup, name);
                Label(p, row.label, "", "");
                p.SetInt(kOfxParamPropGroupOpen, (row.flags & kFlagStartCollapsed) != 0 ? 0 : 1);
                // Set only after the group is defined, so the rows that follow name a parent the
                // host already has.
                group = name;
                continue;
            }
            case ParamKind::FixedSlider: {
                const Props p = Define(set, kOfxParamTypeDouble, name);
                Label(p, row.label, group, SliderHint(row));
                DescribeSlider(p, row);
                p.SetInt(kOfxParamPropAnimates, CanTimeVary(row) ? 1 : 0);
                continue;
            }
            case ParamKind::Angle: {
                const Props p = Define(set, kOfxParamTypeDouble, name);
                Label(p, row.label, group, std::string(row.label) + ": degrees, any value");
                p.SetString(kOfxParamPropDoubleType, kOfxParamDoubleTypeAngle);
                p.SetDouble(kOfxParamPropDefault, std::strtod(frontend::FormatRaw(row.defaultRaw, false).c_str(), nullptr));
                p.SetDouble(kOfxParamPropDisplayMin, kAngleSliderMin);
                p.SetDouble(kOfxParamPropDisplayMax, kAngleSliderMax);
                p.SetInt(kOfxParamPropDigits, kAngleShownPrecision);
                continue;
            }
            case ParamKind::Checkbox: {
                const Props p = Define(set, kOfxParamTypeBoolean, name);
                Label(p, UserLabel(row), group, std::string(UserLabel(row)) + ": on or off");
                // Only the low byte of the default counts as the checkbox state.
                p.SetInt(kOfxParamPropDefault, row.defaultRaw & 0xFF ? 1 : 0);
                continue;
            }
            case ParamKind::Color: {
                const Props p = Define(set, kOfxParamTypeRGB, name);
                Label(p, row.label, group, std::string(row.label) + ": red, green, blue, 0 to 1 (bytes over 255)");
                // Element 0 is skipped: red, green and blue sit at 1 to 3, the same layout
                // ValuesAt fills with 255 in front. A default byte of 255 is shown as 1.
                for (int i = 0; i < 3; ++i) p.SetDouble(kOfxParamPropDefault, row.colorDefault[i + 1] / 255.0, i);
                continue;
            }
            case ParamKind::Popup: {
                const Props p = Define(set, kOfxParamTypeChoice, name);
                Label(p, row.label, group, std::string(row.label) + ": the property of the map that steers the hair");
                const std::vector<std::string> choices = SplitChoices(row.text);
                for (size_t i = 0; i < choices.size(); ++i) {
                    p.SetString(kOfxParamPropChoiceOption, choices[i], static_cast<int>(i));
                }
                // The table counts choices from 1 and the host from 0, so a default of 1 selects
                // the first option. ValuesAt adds the 1 back.
                p.SetInt(kOfxParamPropDefault, row.defaultRaw - 1);
                continue;
            }
        }
    }
    // The front-end settings follow the table's rows and have no parent, so they stay outside the
    // groups.
    const Props over = Define(set, kOfxParamTypeBoolean, kOverName);
    Label(over, kOverLabel, "", std::string(kOverHint));
    over.SetInt(kOfxParamPropDefault, kOverDefault ? 1 : 0);
    const Props grow = Define(set, kOfxParamTypeChoice, kGrowFromName);
    Label(grow, kGrowFromLabel, "", std::string(kGrowFromHint));
    for (size_t i = 0; i < kGrowFromChoices.size(); ++i) {
        grow.SetString(kOfxParamPropChoiceOption, std::string(kGrowFromChoices[i].label), static_cast<int>(i));
    }
    grow.SetInt(kOfxParamPropDefault, kGrowFromDefault);
}

PanelHandles FetchHandles(OfxParamSetHandle set) {
    PanelHandles h;
    // Fails on the first name the host does not know, so a returned PanelHandles has every lookup
    // answered.
    const auto fetch = [set](const std::string& name) {
        OfxParamHandle handle = nullptr;
        Check(Suites().params->paramGetHandle(set, name.c_str(), &handle, nullptr), "the parameter " + name);
        return handle;
    };
    for (const ParamRow& row : kParameterTable) {
        const bool value = row.kind != ParamKind::Layer && row.kind != ParamKind::GroupStart &&
                           row.kind != ParamKind::GroupEnd;
        // Rows without a value still get a null entry, which keeps positions equal to those in the
        // table. ValuesAt indexes both with the same counter.
        h.rows.push_back(value ? fetch(ParamName(row)) : nullptr);
    }
    h.over = fetch(kOverName);
    h.growFrom = fetch(kGrowFromName);
    return h;
}

PanelValues ValuesAt(const PanelHandles& h, OfxTime time) {
    const OfxParameterSuiteV1& suite = *Suites().params;
    PanelValues v;
    // Defaults go in first, so rows that are skipped for lack of a handle still hold a defined
    // value.
    FillDefaults(v.params);
    for (size_t i = 0; i < kParameterTable.size(); ++i) {
        const ParamRow& row = kParameterTable[i];
        OfxParamHandle handle = h.rows[i];
        if (handle == nullptr) continue;
        // Values are stored by row id, while handles are found by table position. The two numbers
        // need not be equal.
        int32_t& raw = v.params.raw[row.id];
        double d = 0;
        int n = 0;
        switch (row.kind) {
            case ParamKind::FixedSlider:
                // paramGetValueAtTime takes variable arguments that the compiler cannot check:
                // double parameters need a double pointer, booleans and choices an int pointer,
                // and RGB three double pointers.
                Check(suite.paramGetValueAtTime(handle, time, &d), "a value");
                raw = SliderRaw(row, d);
                break;
            case ParamKind::Angle:
                Check(suite.paramGetValueAtTime(handle, time, &d), "a value");
                raw = AngleRaw(d);
                break;
            case ParamKind::Checkbox:
                Check(suite.paramGetValueAtTime(handle, time, &n), "a value");
                raw = n != 0 ? 1 : 0;
                break;
            case ParamKind::Popup:
                Check(suite.paramGetValueAtTime(handle, time, &n), "a value");
                // With 3 choices, a host index of 5 is held to 2 and stored as 3, so the raw value
                // stays between 1 and choiceCount.
                raw = std::clamp(n, 0, row.choiceCount - 1) + 1;
                break;
            case ParamKind::Color: {
                double r = 0, g = 0, b = 0;
                Check(suite.paramGetValueAtTime(handle, time, &r, &g, &b), "a value");
                v.params.color = Pixel8{255, ColorByte(r), ColorByte(g), ColorByte(b)};
                break;
            }
            default: break;
        }
    }
    int n = 0;
    Check(suite.paramGetValueAtTime(h.over, time, &n), "a value");
    v.over = n != 0;
    Check(suite.paramGetValueAtTime(h.growFrom, time, &n), "a value");
    // Stays 0-based, unlike the table's popups, because it is a position in kGrowFromChoices. The
    // clamp keeps it a valid index.
    v.growFrom = std::clamp(n, 0, static_cast<int>(kGrowFromChoices.size()) - 1);
    return v;
}

}  // namespace tressa::ofx
