// The shared table of value texts as frei0r carries the values: each accepted value comes back
// from its frei0r value, and the docs table shows a slider's value as the other front ends do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "case_name.h"
#include "param_mapping.h"
#include "value_table.h"

namespace tressa::frei0r {
namespace {

using testdata::ValueTextCase;

const FreiParam* Named(std::string_view name) {
    for (const FreiParam& p : kFreiParams)
        if (p.name == name) return &p;
    return nullptr;
}

class FreiValueTexts : public testing::TestWithParam<ValueTextCase> {};

TEST_P(FreiValueTexts, ComeBackAndShowAsTheTableSays) {
    const ValueTextCase& c = GetParam();
    const FreiParam* param = Named(c.parameter);
    ASSERT_NE(param, nullptr) << c.parameter;
    const ParamRow& row = *param->row;
    const auto raw = static_cast<int32_t>(c.raw);
    switch (row.kind) {
        case ParamKind::FixedSlider: {
            EXPECT_EQ(SliderRawFromUnit(row, SliderUnitFromRaw(row, raw)), raw);
            // "EXACT", "EXACT (shown SHOWN)" or for percent sliders "EXACT (SHOWN)".
            const std::string text = ShownText(row, raw);
            const size_t open = text.find(" (");
            if (open == std::string::npos) {
                EXPECT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(c.shown.c_str(), nullptr)) << text;
            } else {
                std::string shown = text.substr(open + 2, text.size() - open - 3);
                if (shown.rfind("shown ", 0) == 0) shown.erase(0, 6);
                EXPECT_EQ(shown, c.shown) << text;
            }
            break;
        }
        case ParamKind::Angle: EXPECT_EQ(AngleRawFromUnit(AngleUnitFromRaw(raw)), raw); break;
        case ParamKind::Popup: EXPECT_EQ(PopupChoiceFromUnit(row, PopupUnitFromChoice(row, raw)), raw); break;
        case ParamKind::Color:
            for (int shift : {16, 8, 0}) {
                const auto byte = static_cast<uint8_t>(c.raw >> shift);
                EXPECT_EQ(ColorByteFromUnit(byte / 255.0f), byte);
            }
            break;
        default: {
            ParamValues values{};
            const double v = raw;
            SetFromFrei(*param, &v, values);
            EXPECT_EQ(values.raw[row.id], raw);
        }
    }
}

// frei0r hosts hand over numbers, not texts: only the accepted values.
std::vector<ValueTextCase> AcceptedTexts() {
    std::vector<ValueTextCase> cases = testdata::LoadValueTexts(TRESSA_VALUE_TEXTS);
    std::erase_if(cases, [](const ValueTextCase& c) { return !c.accepted; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, FreiValueTexts, testing::ValuesIn(AcceptedTexts()),
                         test::NameOf());

}  // namespace
}  // namespace tressa::frei0r
