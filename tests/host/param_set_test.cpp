// The 27 parameter records the host receives at Params Setup, and a host that refuses one.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "fake_host.h"
#include "main_entry.h"
#include "param_set.h"

namespace tressa::host {
namespace {

using testing::FakeHost;

// Turns a whole number into 16.16 fixed point, the form of the slider and angle values: F(25) is
// 1638400 and F(-45) is -2949120. The product must fit 32 bits, so whole numbers above 32767 are
// out of range.
constexpr int32_t F(int32_t whole) { return whole * 65536; }

// What one declared record must look like. The two texts are held apart from the record because
// their addresses cannot be predicted, so they are compared by content. The case name is separate
// from the label since labels contain spaces and are empty for group ends.
struct ExpectedParam {
    std::string caseName;
    HostParamDef def;         // the whole record; text pointers null, their texts below
    std::string checkboxText;
    std::string choices;
};
void PrintTo(const ExpectedParam& c, std::ostream* os) { *os << c.caseName; }

HostParamDef Base(int32_t id, int32_t type, const char* label, int32_t flags = 0) {
    HostParamDef def;
    // The later memcmp covers the whole record, so union members and padding that nobody sets must
    // be zero here too.
    std::memset(&def, 0, sizeof def);
    def.id = id;
    def.type = type;
    // Copying one byte less than the array holds leaves the last zero from the memset in place as
    // the terminator.
    std::strncpy(def.name, label, sizeof def.name - 1);
    def.flags = flags;
    return def;
}

// Builds a type 2 record. The ranges and the default are raw 16.16 numbers, and the default also
// serves as the starting value, so a slider declared with a different current value fails the
// comparison.
ExpectedParam Slider(const char* caseName, int32_t id, const char* label, int32_t validMin, int32_t validMax,
                     int32_t sliderMin, int32_t sliderMax, int32_t defaultRaw, int16_t precision, bool percent = false,
                     int32_t flags = 0) {
    HostParamDef def = Base(id, 2, label, flags);
    def.u.slider.value = defaultRaw;
    def.u.slider.validMin = validMin;
    def.u.slider.validMax = validMax;
    def.u.slider.sliderMin = sliderMin;
    def.u.slider.sliderMax = sliderMax;
    def.u.slider.defaultValue = defaultRaw;
    def.u.slider.precision = precision;
    def.u.slider.displayFlags = percent ? 1 : 0;
    return {caseName, def, "", ""};
}
ExpectedParam Group(const char* caseName, int32_t id, const char* label) { return {caseName, Base(id, 13, label), "", ""}; }
ExpectedParam GroupEnd(const char* caseName, int32_t id) { return {caseName, Base(id, 14, ""), "", ""}; }

// The expected records in id order, 1 to 27. The test looks up the declared record by id, so an
// entry added in the middle shifts the ids of those after it.
std::vector<ExpectedParam> Expected() {
    // The checkbox has an empty name. Its label, Constant Mass, is expected in the checkbox text
    // instead, and the zeroed value means it starts off.
    HostParamDef checkbox = Base(4, 4, "");
    HostParamDef layer = Base(8, 0, "Map Layer");
    layer.u.layer.defaultLayer = -1;
    HostParamDef popup = Base(9, 7, "Map Property");
    popup.u.popup.value = 5;
    // The count has to agree with the choices string in the list below, which holds eight entries
    // separated by bars.
    popup.u.popup.choiceCount = 8;
    popup.u.popup.defaultValue = 5;
    HostParamDef color = Base(14, 5, "Color");
    // The bytes run alpha, red, green, blue, so this is an opaque colour with red 81, green 57 and
    // blue 22.
    const uint8_t argb[4] = {255, 81, 57, 22};
    std::memcpy(color.u.color.value, argb, 4);
    std::memcpy(color.u.color.defaultValue, argb, 4);
    HostParamDef angle = Base(20, 3, "Light Direction");
    angle.u.angle.value = angle.u.angle.defaultValue = F(-45);
    // Values that are not whole are given raw, with the fraction cut off and not rounded. 98304 is
    // 1.5 and 45875 stands for 0.7. 0.02 would be 1310.72 and is stored as 1310, and 0.005 would
    // be 327.68 and is stored as 327.
    return {
        Slider("Length", 1, "Length", F(0), F(500), F(0), F(100), F(25), 1),
        Slider("Thickness", 2, "Thickness", F(0), F(4), F(0), 98304, 45875, 2),
        Slider("Weight", 3, "Weight", F(-10), F(10), F(-3), F(3), F(1), 3),
        {"ConstantMass", checkbox, "Constant Mass", ""},
        Slider("Density", 5, "Density", F(0), F(10000), F(0), F(400), F(200), 1, false, 34),
        Group("HairfallMapGroup", 6, "Hairfall Map"),
        Slider("MapStrength", 7, "Map Strength", F(-1000), F(1000), F(0), F(100), F(60), 1),
        {"MapLayer", layer, "", ""},
        {"MapProperty", popup, "", "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation"},
        Slider("MapSoftness", 10, "Map Softness", F(0), F(511), F(4), F(50), F(25), 1),
        Slider("AddNoise", 11, "Add Noise", F(0), F(1), F(0), F(1), 1310, 1, true),
        GroupEnd("HairfallMapEnd", 12),
        Group("HairColorGroup", 13, "Hair Color"),
        {"Color", color, "", ""},
        Slider("ColorInheritance", 15, "Color Inheritance", F(0), F(1), F(0), F(1), 16384, 1, true),
        Slider("Opacity", 16, "Opacity", F(0), F(1), F(0), F(1), 32768, 1, true),
        GroupEnd("HairColorEnd", 17),
        Group("LightGroup", 18, "Light"),
        Slider("LightHeight", 19, "Light Height", F(-100), F(100), F(0), F(100), F(70), 1),
        {"LightDirection", angle, "", ""},
        GroupEnd("LightEnd", 21),
        Group("ShadingGroup", 22, "Shading"),
        Slider("Ambient", 23, "Ambient", F(0), F(200), F(0), F(100), F(10), 1),
        Slider("Diffuse", 24, "Diffuse", F(0), F(200), F(0), F(100), F(50), 1),
        Slider("Specular", 25, "Specular", F(0), F(200), F(0), F(100), F(30), 1),
        Slider("Roughness", 26, "Roughness", 65, 32768, 327, 16384, 4915, 3),
        GroupEnd("ShadingEnd", 27),
    };
}

// All cases look at one declaration, made once for the suite and kept in static members. A case
// must therefore not change the shared records.
class DeclaredParamTest : public ::testing::TestWithParam<ExpectedParam> {
protected:
    static void SetUpTestSuite() {
        host_ = new FakeHost;
        host_->out.paramCount = 1;
        result_ = DeclareParams(host_->in, host_->out);
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    static FakeHost* host_;
    static HostError result_;
};
FakeHost* DeclaredParamTest::host_ = nullptr;
// Starts as a failure code, so that a case cannot pass its first check unless DeclareParams has
// run and returned 0.
HostError DeclaredParamTest::result_ = -1;

TEST_P(DeclaredParamTest, RecordAsDeclared) {
    // These two checks stop the case early, because the lookup below has nothing to find after a
    // failed or partial declaration.
    ASSERT_EQ(result_, 0);
    ASSERT_EQ(host_->declared.size(), 27u);
    const ExpectedParam& want = GetParam();
    // Ids start at 1 and the list at 0, so id 8 is found at index 7. It is a copy, which lets the
    // text pointers be cleared below without touching the shared record.
    HostParamDef got = host_->declared.at(static_cast<std::size_t>(want.def.id - 1));
    EXPECT_EQ(got.id, want.def.id) << "declared in id order";
    EXPECT_EQ(got.type, want.def.type);
    EXPECT_STREQ(got.name, want.def.name);
    EXPECT_EQ(got.flags, want.def.flags);
    // The text is compared by content and its pointer then set to null, as in the expected record.
    // Left in place, the address would make the memcmp fail.
    if (got.type == 4) {
        ASSERT_NE(got.u.checkbox.text, nullptr);
        EXPECT_EQ(got.u.checkbox.text, want.checkboxText);
        got.u.checkbox.text = nullptr;
    }
    // The popup's choices get the same treatment as the checkbox text.
    if (got.type == 7) {
        ASSERT_NE(got.u.popup.choices, nullptr);
        EXPECT_EQ(got.u.popup.choices, want.choices);
        got.u.popup.choices = nullptr;
    }
    // Ranges, defaults, precision and display flags, and zero in every field not set.
    EXPECT_EQ(std::memcmp(&got, &want.def, sizeof got), 0);
    // The memcmp already covers these fields but reports no more than that something differs.
    // Repeating them one by one names the field in the failure message.
    if (got.type == 2) {
        EXPECT_EQ(got.u.slider.value, want.def.u.slider.defaultValue);
        EXPECT_EQ(got.u.slider.validMin, want.def.u.slider.validMin);
        EXPECT_EQ(got.u.slider.validMax, want.def.u.slider.validMax);
        EXPECT_EQ(got.u.slider.sliderMin, want.def.u.slider.sliderMin);
        EXPECT_EQ(got.u.slider.sliderMax, want.def.u.slider.sliderMax);
        EXPECT_EQ(got.u.slider.precision, want.def.u.slider.precision);
        EXPECT_EQ(got.u.slider.displayFlags, want.def.u.slider.displayFlags);
    }
}

INSTANTIATE_TEST_SUITE_P(Params, DeclaredParamTest, ::testing::ValuesIn(Expected()),
                         [](const auto& info) { return info.param.caseName; });

// The count goes from 1 to 28, the 27 new records added to the one already counted. The call log
// shows that each record was passed with index -1.
TEST(DeclareParamsTest, AppendsEachRecordAndCountsTheInputLayer) {
    FakeHost host;
    host.out.paramCount = 1;
    ASSERT_EQ(DeclareParams(host.in, host.out), 0);
    EXPECT_EQ(host.out.paramCount, 28);
    EXPECT_EQ(host.calls, std::vector<std::string>(27, "add -1"));
}

// A code returned by the host's callback travels through DeclareParams and the dispatch unchanged.
// Here 9 comes back, not the 516 that an unknown exception would give.
TEST(DeclareParamsTest, ParamsSetupCommandReturnsTheDeclaration) {
    FakeHost host;
    host.refuseAddAt = 1;
    host.refuseAddCode = 9;
    EXPECT_EQ(DispatchCommand(kCmdParamsSetup, &host.in, &host.out, nullptr, nullptr, nullptr), 9);
}

struct Refusal {
    const char* name;
    int32_t at;  // 1-based call refused
    HostError code;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusingHostTest : public ::testing::TestWithParam<Refusal> {};

// The call that is refused is logged as well, so a refusal at call 8 leaves eight entries in the
// log. The count starts at 7, a number the declaration would not produce, and must still be 7
// afterwards, although some records may have been accepted by then.
TEST_P(RefusingHostTest, StopsAtTheRefusalAndLeavesTheCount) {
    FakeHost host;
    host.refuseAddAt = GetParam().at;
    host.refuseAddCode = GetParam().code;
    host.out.paramCount = 7;
    EXPECT_EQ(DeclareParams(host.in, host.out), GetParam().code);
    EXPECT_EQ(host.out.paramCount, 7);
    EXPECT_EQ(host.calls.size(), static_cast<std::size_t>(GetParam().at)) << "nothing declared after the refusal";
}

// The first, a middle and the last call are refused, with codes of different kinds. The negative
// one shows that a refusal is recognised by being non-zero, not by being positive.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusingHostTest,
                         ::testing::Values(Refusal{"First", 1, 4}, Refusal{"MapLayer", 8, 516},
                                           Refusal{"Last", 27, -3}),
                         test::NameOf());

}  // namespace
}  // namespace tressa::host
