// Parameter texts once found by fuzzing (fuzz/fuzz_params.cpp): each ends in one clean one-line
// error, never in undefined behaviour or a message broken over several lines.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "case_name.h"
#include "modulehost.h"
#include "value_assignment.h"
#include "tool_error.h"

namespace tressa::clitest {
namespace {

struct RefusedCase {
    const char* name;
    std::function<void(const ParamCatalog&, ParamValues&)> act;
    // Matched as a part of the message, in its escaped form: a typed line feed has to show as a
    // backslash and an n.
    const char* shown;  // what the message shows of the typed text
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedText : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedText, IsOneCleanLine) {
    const ParamCatalog catalog;
    ParamValues values = catalog.Defaults();
    try {
        GetParam().act(catalog, values);
        FAIL() << "accepted";
    } catch (const ToolError& e) {
        const std::string message = e.what();
        EXPECT_EQ(e.Code(), kExitBadInput);
        EXPECT_EQ(message.find_first_of("\n\r"), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().shown), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Found, RefusedText,
    testing::Values(
        RefusedCase{"CarriageReturnAsSetText", [](auto&, auto&) { ParseSetOption("\r"); }, "\"\\r\""},
        RefusedCase{"ControlCharactersInValue",
                    [](auto& c, auto& v) { Apply(c, ParseSetOption("Length=4\n\x01"), v); }, "\"4\\n\\x01\""},
        RefusedCase{"NewlineInPresetLabelGivenTwice",
                    [](auto&, auto&) { ParsePreset("{\"a\\nb\": 1, \"A\\nB\": 2}", "p.json"); },
                    "\"A\\nB\" is given twice"},
        RefusedCase{"NewlineInPresetLabelOfABadValue",
                    [](auto&, auto&) { ParsePreset("{\"x\\ny\": null}", "p.json"); }, "x\\ny: expected"},
        // 30 significant digits times 10^12 overflowed the 128-bit product before the range check.
        RefusedCase{"ThirtyDigitsTimesTenToTheTwelve",
                    [](auto& c, auto& v) {
                        Apply(c, ParseSetOption("Length=999999999999999999999999999999e12"), v);
                    },
                    "outside the valid range"}),
    test::NameOf());

// A number too large to hold still counts as well formed: ParseFixed returns true and leaves a
// value outside 32 bits, so the range check can refuse it.
TEST(ParseFixedBeyond, HugeMantissaIsBeyondEveryRange) {
    int64_t raw = 0;
    ASSERT_TRUE(frontend::ParseFixed("999999999999999999999999999999e12", false, &raw));
    EXPECT_GT(raw, INT32_MAX);
    // About -10^34, far beyond 64 bits, where the first text is about 10^42 and beyond 128 bits
    // too.
    ASSERT_TRUE(frontend::ParseFixed("-999999999999999999999999999999e4", false, &raw));
    EXPECT_LT(raw, INT32_MIN);
}

}  // namespace
}  // namespace tressa::clitest
