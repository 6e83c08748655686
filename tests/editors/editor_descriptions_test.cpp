// The generated editor descriptions read the way Kdenlive 22.12 and Shotcut 22.12 use them: a value
// typed into their panels is stored as the project text those editors write, MLT hands that text
// to the frei0r module as a double, and the module's mapping must give the raw value that
// `tressa --set` gives for the same typed text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "editor_files.h"
#include "param_mapping.h"
#include "value_text.h"

namespace tressa::frei0r {
namespace {

std::string Read(const std::string& relative) { return ReadEditorFile(relative); }

using Attributes = std::map<std::string, std::string>;

// Every <parameter ...> of a Kdenlive description, by its name attribute.
std::map<std::string, Attributes> KdenliveParameters(const std::string& xml) {
    std::map<std::string, Attributes> out;
    const std::regex tag(R"(<parameter\s([^>]*)>)"), attribute(R"re((\w+)="([^"]*)")re");
    for (auto t = std::sregex_iterator(xml.begin(), xml.end(), tag); t != std::sregex_iterator(); ++t) {
        Attributes attributes;
        const std::string inside = (*t)[1];
        for (auto a = std::sregex_iterator(inside.begin(), inside.end(), attribute); a != std::sregex_iterator(); ++a)
            attributes[(*a)[1]] = (*a)[2];
        out[attributes["name"]] = attributes;
    }
    return out;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The frei0r value as MLT reads a property's text (strtod in the C locale), set through the module's
// mapping.
ParamValues Through(const FreiParam& param, const std::string& stored) {
    ParamValues values;
    FillDefaults(values);
    const double v = Number(stored);
    SetFromFrei(param, &v, values);
    return values;
}

// The texts the editors write for a frei0r value they computed from a typed one.
std::string KdenliveConstant(double v) {  // QString::number(v, 'f'): 6 decimals
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}
std::string MltDouble(double v) {  // keyframes go through MLT's animation, which writes %g
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}
std::string JavaScriptString(double v) {  // String(v) in Shotcut's panel: the shortest round trip
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    for (int digits = 1; digits <= 17; ++digits) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, v);
        if (std::strtod(shorter, nullptr) == v) return shorter;
    }
    return text;
}

// The typed texts checked for one control: every step of its decimals over what it can type when
// that is a few thousand values, else an even spread of steps with the ends of both ranges.
std::vector<std::string> TypedTexts(double min, double max, double sliderMin, double sliderMax, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const long long first = std::llround(std::ceil(min * scale - 1e-9)), last = std::llround(std::floor(max * scale + 1e-9));
    const long long stride = std::max(1LL, (last - first) / 20000);
    std::vector<long long> steps;
    for (long long k = first; k <= last; k += stride) steps.push_back(k);
    for (double end : {sliderMin, sliderMax}) steps.push_back(std::llround(end * scale));
    steps.push_back(last);
    std::vector<std::string> texts;
    for (long long k : steps) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, k / scale);
        texts.push_back(text);
    }
    return texts;
}

// The raw value `tressa --set "LABEL=TEXT"` gives (the tool's own parser), or nothing when the
// tool refuses the text (outside the valid range). Percent sliders are typed in percent.
std::optional<int32_t> SetRaw(const ParamRow& row, const std::string& text) {
    const frontend::ParsedValue parsed = frontend::ParseValue(RulesOf(row), IsPercent(row) ? text + "%" : text);
    if (!parsed.accepted) return std::nullopt;
    return parsed.value.raw;
}

const FreiParam* ParamNamed(const std::string& name) {
    for (const FreiParam& param : kFreiParams)
        if (param.name == name) return &param;
    return nullptr;
}

struct DescriptionCase {
    const char* name;
    const char* file;  // under the editors' folder
};
void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.file; }

class Descriptions : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Descriptions, KdenliveDescribesEveryParameterWithItsTypeAndDefault) {
    const std::string xml = Read(GetParam().file);
    ASSERT_FALSE(xml.empty()) << GetParam().file;
    const auto parameters = KdenliveParameters(xml);
    // The table's parameters, then Over the Original and Grow From.
    EXPECT_EQ(parameters.size(), static_cast<size_t>(kFreiParamCount) + 2);
    ASSERT_EQ(parameters.count("Over the Original"), 1u);
    EXPECT_EQ(parameters.at("Over the Original").at("type"), "bool");
    EXPECT_EQ(parameters.at("Over the Original").at("default"), "0");
    ASSERT_EQ(parameters.count("Grow From"), 1u);
    EXPECT_EQ(parameters.at("Grow From").at("type"), "list");
    // The filter has no second input: only the layer's own choices.
    const size_t growChoices = std::string(GetParam().file).find("transitions") != std::string::npos ? 7 : 3;
    const std::string list = parameters.at("Grow From").at("paramlist");
    EXPECT_EQ(static_cast<size_t>(std::count(list.begin(), list.end(), ';')) + 1, growChoices) << list;
    ParamValues defaults;
    FillDefaults(defaults);
    for (const FreiParam& param : kFreiParams) {
        SCOPED_TRACE(std::string(param.name));
        ASSERT_EQ(parameters.count(std::string(param.name)), 1u);
        const Attributes& a = parameters.at(std::string(param.name));
        const ParamRow& row = *param.row;
        switch (row.kind) {
            case ParamKind::FixedSlider:
            case ParamKind::Angle:
                // Kdenlive 22.12 shows v x factor, with no offset: a slider not starting at 0 shows the
                // frei0r value in percent. Never a list, so that every slider may take keyframes.
                EXPECT_EQ(a.at("type"), (row.flags & kFlagCannotTimeVary) != 0 ? "constant" : "animated");
                EXPECT_EQ(a.count("offset"), 0u);
                if (row.kind == ParamKind::Angle || row.sliderMin != 0) {
                    EXPECT_EQ(a.at("factor"), "100");
                    EXPECT_EQ(a.at("suffix"), "%");
                    break;
                }
                EXPECT_EQ(a.count("suffix"), (row.displayFlags & kDisplayPercent) ? 1u : 0u);
                break;
            case ParamKind::Popup: EXPECT_EQ(a.at("type"), "list"); break;
            case ParamKind::Checkbox: EXPECT_EQ(a.at("type"), "bool"); break;
            default: EXPECT_EQ(a.at("type"), "color"); break;
        }
        if (row.kind == ParamKind::Color) {
            // Kdenlive passes 0xRRGGBBAA on; MLT gives frei0r each byte over 255.
            const unsigned long rgba = std::strtoul(a.at("default").c_str(), nullptr, 16);
            EXPECT_EQ(rgba >> 24, defaults.color.red);
            EXPECT_EQ((rgba >> 16) & 255, defaults.color.green);
            EXPECT_EQ((rgba >> 8) & 255, defaults.color.blue);
            continue;
        }
        // The default as Kdenlive first writes it (the attribute's text) and as it writes it back.
        for (const std::string& stored : {a.at("default"), KdenliveConstant(Number(a.at("default"))),
                                          MltDouble(Number(a.at("default")))}) {
            EXPECT_EQ(Through(param, stored).raw[row.id], defaults.raw[row.id]) << stored;
        }
    }
}

// The entries of a Kdenlive list: what it shows and what it stores, in order.
std::vector<std::pair<std::string, std::string>> ListEntries(const std::string& xml, const std::string& name) {
    std::smatch m;
    const std::regex list("<parameter type=\"list\" name=\"" + name +
                          "\"[^>]*paramlist=\"([^\"]*)\">\\s*<paramlistdisplay>([^<]*)</paramlistdisplay>");
    if (!std::regex_search(xml, m, list)) return {};
    std::vector<std::string> stored, shown;
    std::stringstream s(m[1].str()), d(m[2].str());
    for (std::string item; std::getline(s, item, ';');) stored.push_back(item);
    for (std::string item; std::getline(d, item, ',');) shown.push_back(item);
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < stored.size() && i < shown.size(); ++i) entries.emplace_back(shown[i], stored[i]);
    EXPECT_EQ(stored.size(), shown.size()) << name;
    return entries;
}

TEST_P(Descriptions, KdenliveSlidersStoreWhatTheToolSetsForTheSameText) {
    const std::string xml = Read(GetParam().file);
    const auto parameters = KdenliveParameters(xml);
    for (const FreiParam& param : kFreiParams) {
        const ParamRow& row = *param.row;
        if (row.kind != ParamKind::FixedSlider && row.kind != ParamKind::Angle) continue;
        SCOPED_TRACE(std::string(param.name));
        const Attributes& a = parameters.at(std::string(param.name));
        const bool animated = a.at("type") == "animated";
        if (row.kind == ParamKind::Angle || row.sliderMin != 0) {
            // Shown in percent of the effect's slider: a user wanting the value TEXT types the
            // percent at the control's decimals, and Kdenlive stores it over 100.
            const double lo = row.kind == ParamKind::Angle ? -180.0 : FixedToDouble(row.sliderMin);
            const double span = row.kind == ParamKind::Angle ? 360.0 : FixedToDouble(row.sliderMax) - lo;
            const double scale = std::pow(10.0, std::atoi(a.at("decimals").c_str()));
            int checked = 0;
            const bool angle = row.kind == ParamKind::Angle;
            for (const std::string& text :
                 TypedTexts(angle ? -360.0 : FixedToDouble(row.validMin), angle ? 360.0 : FixedToDouble(row.validMax),
                            lo, lo + span, angle ? 2 : row.precision)) {
                const auto want = SetRaw(row, text);
                if (!want) continue;
                const double typed = std::round((Number(text) - lo) / span * 100.0 * scale) / scale;
                const double v = typed / 100.0;
                const std::string stored = animated ? MltDouble(v) : KdenliveConstant(v);
                const int32_t got = Through(param, stored).raw[row.id];
                if (v >= 0.0 && v <= 1.0) {
                    ASSERT_EQ(got, *want) << "wanted " << text << ", typed " << typed << "%, stored " << stored;
                } else {
                    // Beyond the slider the percent has more than 6 significant digits, and the text
                    // Kdenlive keeps is a second rounding: the value comes within that text's step.
                    ASSERT_LE(std::fabs(FixedToDouble(got - *want)), span * 1e-5)
                        << "wanted " << text << ", typed " << typed << "%, stored " << stored;
                }
                ++checked;
            }
            EXPECT_GT(checked, 0);
            continue;
        }
        const double factor = Number(a.at("factor"));
        int checked = 0;
        for (const std::string& text : TypedTexts(Number(a.at("min")), Number(a.at("max")), Number(a.at("visualmin")),
                                                  Number(a.at("visualmax")), std::atoi(a.at("decimals").c_str()))) {
            // Kdenlive divides the shown value by the factor.
            const double v = Number(text) / factor;
            const std::string stored = animated ? MltDouble(v) : KdenliveConstant(v);
            const auto want = SetRaw(row, text);
            if (!want) continue;  // the tool refuses it too: outside the valid range
            ASSERT_EQ(Through(param, stored).raw[row.id], *want) << "typed " << text << ", stored " << stored;
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kdenlive, Descriptions,
                         ::testing::Values(DescriptionCase{"Filter", "kdenlive/effects/frei0r_tressa.xml"},
                                           DescriptionCase{"Composition", "kdenlive/transitions/frei0r_tressa_map.xml"}),
                         test::NameOf());

TEST(KdenliveList, OffersTheChoicesInOrderAndEachLandsOnItsOwn) {
    const FreiParam& param = *ParamNamed("Map Property");
    const auto entries = ListEntries(Read("kdenlive/effects/frei0r_tressa.xml"), "Map Property");
    ASSERT_EQ(entries.size(), static_cast<size_t>(param.row->choiceCount));
    // Kdenlive shows the names and stores the value at the same position.
    std::stringstream table{std::string(param.row->text)};
    int32_t choice = 0;
    for (std::string name; std::getline(table, name, '|');) {
        const auto& [shown, stored] = entries[choice++];
        EXPECT_EQ(shown, name);
        EXPECT_EQ(Through(param, stored).raw[param.row->id], choice) << name;
    }
}

// Shotcut's panel: `store(NAME, value, DECIMALS, FACTOR, OFFSET)` for each slider, inside a
// SliderSpinner whose minimumValue and maximumValue bound what can be typed.
TEST(ShotcutPanel, SlidersStoreWhatTheToolSetsForTheSameText) {
    const std::string qml = Read("shotcut/filters/tressa/ui.qml");
    ASSERT_FALSE(qml.empty());
    const std::regex spinner(
        R"(minimumValue: ([-0-9.e]+)\s+maximumValue: ([-0-9.e]+)\s+decimals: (\d+)[^}]*?onValueChanged: store\('([^']+)', value, (\d+), ([-0-9.e]+), ([-0-9.e]+)\))");
    int sliders = 0;
    for (auto m = std::sregex_iterator(qml.begin(), qml.end(), spinner); m != std::sregex_iterator(); ++m) {
        const FreiParam* param = ParamNamed((*m)[4]);
        ASSERT_NE(param, nullptr) << (*m)[4];
        SCOPED_TRACE(std::string(param->name));
        const ParamRow& row = *param->row;
        const double factor = Number((*m)[6]), offset = Number((*m)[7]);
        const int decimals = std::atoi((*m)[3].str().c_str());
        EXPECT_EQ(decimals, std::atoi((*m)[5].str().c_str()));
        for (const std::string& text :
             TypedTexts(Number((*m)[1]), Number((*m)[2]), Number((*m)[1]), Number((*m)[2]), decimals)) {
            const std::string stored = JavaScriptString((Number(text) - offset) / factor);
            const auto want = SetRaw(row, text);
            if (!want) continue;  // the tool refuses it too: outside the valid range
            ASSERT_EQ(Through(*param, stored).raw[row.id], *want) << "typed " << text << ", stored " << stored;
        }
        ++sliders;
    }
    int expected = 0;
    for (const FreiParam& param : kFreiParams)
        expected += param.row->kind == ParamKind::FixedSlider || param.row->kind == ParamKind::Angle ? 1 : 0;
    EXPECT_EQ(sliders, expected);
}

TEST(ShotcutPanel, IsFoundByTheWordsUsersType) {
    const std::string meta = Read("shotcut/filters/tressa/meta_tressa.qml");
    EXPECT_NE(meta.find("mlt_service: 'frei0r.tressa'"), std::string::npos);
    for (const char* word : {"hair", "fur"}) EXPECT_NE(meta.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace tressa::frei0r
