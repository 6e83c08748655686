// The shared table of value texts through the tool's assignments: the same values, and each refusal
// as one line naming where the text came from.
#include <gtest/gtest.h>

#include <memory>

#include "case_name.h"
#include "value_assignment.h"
#include "tool_error.h"
#include "value_table.h"

namespace tressa::clitest {
namespace {

using testdata::ValueTextCase;

class ToolValueTexts : public testing::TestWithParam<ValueTextCase> {};

TEST_P(ToolValueTexts, ReadAsTheTableSays) {
    const ValueTextCase& c = GetParam();
    const ParamCatalog catalog;
    const ParamRow* p = catalog.Find(c.parameter);
    ASSERT_NE(p, nullptr) << c.parameter;
    ParamValues values = catalog.Defaults();
    const Assignment a(c.parameter, c.text, "preset.json");
    if (!c.accepted) {
        try {
            Apply(catalog, a, values);
            FAIL() << "accepted";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.Code(), kExitBadInput);
            EXPECT_EQ(std::string(e.what()), "preset.json: " + c.parameter + ": " + c.refusal);
        }
        return;
    }
    Apply(catalog, a, values);
    if (p->kind == ParamKind::Color) {
        EXPECT_EQ(values.color.red << 16 | values.color.green << 8 | values.color.blue, c.raw);
    } else {
        EXPECT_EQ(values.raw[p->id], c.raw);
    }
    // What -v prints reads back to the same value.
    ParamValues again = catalog.Defaults();
    Apply(catalog, Assignment(c.parameter, FormatValue(*p, values), "-v"), again);
    EXPECT_EQ(again.raw, values.raw);
    EXPECT_EQ(again.color.red << 16 | again.color.green << 8 | again.color.blue,
              values.color.red << 16 | values.color.green << 8 | values.color.blue);
}

INSTANTIATE_TEST_SUITE_P(Table, ToolValueTexts, testing::ValuesIn(testdata::LoadValueTexts(TRESSA_VALUE_TEXTS)),
                         test::NameOf());

}  // namespace
}  // namespace tressa::clitest
