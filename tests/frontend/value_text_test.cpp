// Value texts against the table's rows: every shared case, and the edges of the formatting.
#include "value_text.h"

#include <gtest/gtest.h>

#include <climits>

#include "case_name.h"
#include "parameter_table.h"
#include "value_table.h"

namespace tressa::frontend {
namespace {

using testdata::ValueTextCase;

// Returns a pointer into the table, or null for an unknown label, so that a misspelt case fails
// its own test with the label shown.
const ParamRow* RowLabelled(std::string_view label) {
    for (const ParamRow& row : kParameterTable) {
        if (UserLabel(row) == label) return &row;
    }
    return nullptr;
}

class SharedValueTexts : public testing::TestWithParam<ValueTextCase> {};

// Takes one shared case through parsing, showing and writing, then parses the written form again.
// A refused text ends after its message is compared, since it has no value to check further.
TEST_P(SharedValueTexts, ReadAndShowAsTheTableSays) {
    const ValueTextCase& c = GetParam();
    const ParamRow* row = RowLabelled(c.parameter);
    ASSERT_NE(row, nullptr) << c.parameter;
    const ValueRules rules = RulesOf(*row);
    const ParsedValue parsed = ParseValue(rules, c.text);
    ASSERT_EQ(parsed.accepted, c.accepted) << parsed.refusal;
    if (!c.accepted) {
        EXPECT_EQ(parsed.refusal, c.refusal);
        return;
    }
    const HostValue& v = parsed.value;
    // A colour is packed as 0xRRGGBB to compare with the single raw number of the case: 240, 160,
    // 32 becomes 0xF0A020.
    const int64_t raw = row->kind == ParamKind::Color ? (v.rgb[0] << 16 | v.rgb[1] << 8 | v.rgb[2]) : v.raw;
    EXPECT_EQ(raw, c.raw);
    EXPECT_EQ(FormatShownValue(rules, v), c.shown);
    // An empty written field means the case states no written form; the round trip below is still
    // checked.
    if (!c.written.empty()) {
        EXPECT_EQ(FormatValue(rules, v), c.written);
    }
    // What was typed is written as typed: it reads back as the same value.
    EXPECT_EQ(WrittenValue(rules, v, c.text), std::string(Trim(c.text)));
    // The written form reads back to the same value.
    const ParsedValue again = ParseValue(rules, FormatValue(rules, v));
    ASSERT_TRUE(again.accepted) << FormatValue(rules, v) << ": " << again.refusal;
    EXPECT_EQ(again.value.raw, v.raw);
    // The explicit length of 3 compares all the channels; without it a zero channel would end the
    // string early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.value.rgb), 3),
              std::string(reinterpret_cast<const char*>(v.rgb), 3));
}

// The cases are loaded when the parameters are generated, before the first test runs.
INSTANTIATE_TEST_SUITE_P(Table, SharedValueTexts, testing::ValuesIn(testdata::LoadValueTexts(TRESSA_VALUE_TEXTS)),
                         test::NameOf());

struct ShownCase {
    const char* name;
    int32_t raw, precision;
    bool percent;
    const char* shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class Shown : public testing::TestWithParam<ShownCase> {};

// Raw values are 16.16 fixed point: 8192 / 65536 = 0.125 shows as 0.13 at two decimals, and -8192
// as -0.13.
TEST_P(Shown, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(FormatShown(GetParam().raw, GetParam().precision, GetParam().percent), GetParam().shown);
}

// The extremes guard against overflow: INT32_MAX is about 32767.99998, so rounding to four
// decimals carries it to 32768.0000, past what a 16.16 value holds. Precision is held between 0
// and 6, so raw 98304 (1.5) at precision -2 shows as 2.
INSTANTIATE_TEST_SUITE_P(
    Values, Shown,
    testing::Values(ShownCase{"HalfUp", 8192, 2, false, "0.13"}, ShownCase{"NegativeHalf", -8192, 2, false, "-0.13"},
                    ShownCase{"NoNegativeZero", -1, 3, false, "0.000"}, ShownCase{"Whole", 65536 * 25, 0, false, "25"},
                    ShownCase{"PercentHalf", 4096, 1, true, "6.3%"},  // 6.25%
                    ShownCase{"PrecisionAboveSixIsSix", 1, 9, false, "0.000015"},
                    ShownCase{"NegativePrecisionIsZero", 98304, -2, false, "2"},
                    ShownCase{"Smallest", INT32_MIN, 1, false, "-32768.0"},
                    ShownCase{"LargestRoundsUp", INT32_MAX, 4, false, "32768.0000"}),
    test::NameOf());

// Popup choices are counted by position, so dropping an empty one would shift those after it. Only
// an empty text gives no choices at all.
TEST(SplitChoices, KeepsEmptyChoicesInPlace) {
    EXPECT_EQ(SplitChoices("Red||Blue"), (std::vector<std::string>{"Red", "", "Blue"}));
    EXPECT_EQ(SplitChoices(""), std::vector<std::string>{});
}

// As a module's declared choices are read: the bar ends the last choice, it starts none.
TEST(SplitChoices, ATrailingBarAddsNoChoice) {
    EXPECT_EQ(SplitChoices("Red|Blue|"), (std::vector<std::string>{"Red", "Blue"}));
    // A lone bar ends one empty choice, unlike the empty text, which has none.
    EXPECT_EQ(SplitChoices("|"), (std::vector<std::string>{""}));
}

TEST(Printable, KeepsAMessageOnOneLine) {
    // The literal is split before c because a hex escape takes in every hex digit that follows,
    // and c is one.
    EXPECT_EQ(Quoted("a\nb\r\t\x01\x7f" "c"), "\"a\\nb\\r\\t\\x01\\x7Fc\"");
    EXPECT_EQ(Printable("\xC2\xB0"), "\xC2\xB0");  // UTF-8 passes
}

}  // namespace
}  // namespace tressa::frontend
