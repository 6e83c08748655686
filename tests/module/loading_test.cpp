// What the host learns from the module before any render: registration, Global Setup, the
// declared parameters as the host receives them, About, and the commands the effect ignores.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_name.h"
#include "module_fixture.h"
#include "parameter_table.h"

namespace tressa::hostaudit::testing {
namespace {

// Checks what a loaded module told the host, using exact literals and the shared parameter table.
// Many tests read the registration, parameters and flags that TheModule() holds from its one load.
// Others send a single command with a prepared output record or injected faults and inspect the
// reply, and the Loading tests call Module::Load on unsuitable libraries and read the exception
// text. The parameters are held to the table twice: byte by byte through RecordFor, and by wording
// through DifferenceFromTable. The loaded module is shared by the tests and const, so a test that
// needs altered data works on a copy.
TEST(Registration, CallsTheCallbackOnceWithTheEffectsFacts) {
    const Registration& g = TheModule().GetRegistration();
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.result, 0);
    EXPECT_TRUE(g.hostPointerKept);
    EXPECT_EQ(g.name, "Tressa");
    EXPECT_EQ(g.matchName, "Tressa");
    EXPECT_EQ(g.category, "$$$/MediaCore/FiltersAndEffects/Category/Simulation=Simulation");
    EXPECT_EQ(g.entryPointName, "MainEntry");
    // The four ASCII bytes 65 46 4B 54 (hex) with 'e' as the highest byte, so 0x65464B54 is
    // 1699105620 in decimal.
    EXPECT_EQ(g.kind, 1699105620);  // 'eFKT'
    EXPECT_EQ(g.interfaceMajor, 13);
    EXPECT_EQ(g.interfaceMinor, 28);
    EXPECT_EQ(g.reservedInfo, 8);  // the property list holds 0 here; both stand
}

TEST(Registration, SupportAddressIsASecure63CharacterHelpPage) {
    const std::string& url = TheModule().GetRegistration().supportUrl;
    const std::string path = "/after-effects/using/vantor-plugins.html";
    EXPECT_EQ(url.size(), 63u);
    // rfind with position 0 can match only at the start, which makes it a prefix test without
    // scanning the rest.
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    // Fatal on purpose: sizes are unsigned, so with a shorter address the subtraction below would
    // wrap and substr would throw. The path takes 40 of the 63 characters and the scheme 8, which
    // leaves 15 for the host name.
    ASSERT_GE(url.size(), path.size());
    EXPECT_EQ(url.substr(url.size() - path.size()), path);
}

TEST(Registration, ReturnsTheCallbacksResultUnchanged) {
    Faults faults;
    // The first registration callback answers 42. The module must pass that on as its own result
    // and must not call again, hence one call in the record.
    faults.failAt = {{CallKind::Register, 1, 42}};
    const Registration g = TheModule().Register(faults);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.result, 42);
}

TEST(Loading, NamesThePathWhenTheFileIsMissing) {
    try {
        Module::Load("/nonexistent/Tressa.so");
        // FAIL records the failure and returns from the test, so the catch below sees only what
        // Load threw. An exception of another type leaves the test and is reported by GoogleTest
        // as a failure.
        FAIL() << "loaded a module that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/Tressa.so"), std::string::npos) << e.what();
    }
}

TEST(Loading, RefusesALibraryWithoutTheRegistrationEntry) {
    try {
        // The math library of glibc systems is a valid shared library, so the refusal has to come
        // from the missing entry point, which the message must name, and not from a file that
        // cannot be opened.
        Module::Load("libm.so.6");
        FAIL() << "loaded a library that is no module";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("PluginDataEntryFunction2"), std::string::npos) << e.what();
    }
}

TEST(Loading, RefusesARegistrationWithoutTheHostPointer) {
    try {
        Module::Load(NULL_HOST_POINTER_MODULE_PATH);
        FAIL() << "loaded a module whose registration reached no host";
    } catch (const std::runtime_error& e) {
        // The message must carry the count, so that a registration that never arrived can be told
        // from other refusals.
        EXPECT_NE(std::string(e.what()).find("after 0 callback call(s)"), std::string::npos) << e.what();
    }
}

TEST(GlobalSetup, DeclaresVersionDeepColourAndThreadedRendering) {
    const Module& m = TheModule();
    EXPECT_EQ(m.Version(), 755200u);
    // Whole words are compared, not single bits: 0x2000000 is bit 25 alone and 0x8000000 in the
    // second word is bit 27 alone, so an additional flag fails here too.
    EXPECT_EQ(m.Flags(), 0x2000000);
    EXPECT_EQ(m.Flags2(), 0x8000000);
    EXPECT_TRUE(m.GlobalSetup().calls.empty());
}

TEST(GlobalSetup, KeepsTheBitsTheHostAlreadySet) {
    CommandRequest request;
    request.command = host::kCmdGlobalSetup;
    // Bits that the module does not set itself, so a plain assignment would lose them. Or-ing
    // gives 0x41 | 0x2000000 = 0x2000041, and 0x10 | 0x8000000 = 0x8000010 in the second word.
    request.out.flags = 0x41;
    request.out.flags2 = 0x10;
    const CommandResult r = TheModule().Send(request);
    ASSERT_TRUE(r.Succeeded()) << r.Summary();
    EXPECT_EQ(r.out.flags, 0x2000041);
    EXPECT_EQ(r.out.flags2, 0x8000010);
    EXPECT_EQ(r.out.version, 755200u);
}

// Commands the effect does not handle: result 0, nothing written, no callback.
class IgnoredCommand : public ::testing::TestWithParam<int32_t> {};

TEST_P(IgnoredCommand, ReturnsZeroAndLeavesTheOutputRecord) {
    CommandRequest request;
    request.command = GetParam();
    // A nonzero pattern in every byte, because a stray write of zero would not show in a cleared
    // record.
    std::memset(&request.out, 0x3C, sizeof(request.out));
    const CommandResult r = TheModule().Send(request);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.calls.empty()) << r.CallLog();
    EXPECT_EQ(std::memcmp(&r.out, &request.out, sizeof(r.out)), 0);
    EXPECT_TRUE(r.audit.Clean()) << r.CallLog();
}

INSTANTIATE_TEST_SUITE_P(Commands, IgnoredCommand, ::testing::Values(2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 100, -1, -11),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so -11 becomes "minus11".
                             return info.param < 0 ? "minus" + std::to_string(-info.param)
                                                   : "command" + std::to_string(info.param);
                         });

// --- Params Setup --------------------------------------------------------------------------

TEST(ParamsSetup, DeclaresTwentySevenParametersByAppendingAndCountsTheInputLayer) {
    const Module& m = TheModule();
    ASSERT_EQ(m.Params().size(), 27u);
    // The input layer sits at index 0 and is not added by the module, so the count is 27 + 1. An
    // index of -1 in each call asks the host to append, which makes the order of the calls the
    // order of the parameters.
    EXPECT_EQ(m.ParamCount(), 28);
    for (const DeclaredParam& p : m.Params()) EXPECT_EQ(p.indexPassed, -1) << p.label;
}

// The record a host receives for a table row: cleared, then only the fields of the row's kind.
host::HostParamDef RecordFor(const ParamRow& row) {
    host::HostParamDef d{};
    d.id = row.id;
    d.type = static_cast<int32_t>(row.kind);
    // copy writes no terminator. The last byte is kept out of its reach and stays zero from the
    // initialisation above, so a label that is too long is cut and still ends.
    row.label.copy(d.name, sizeof(d.name) - 1);  // an empty label's view may be null: no memcpy
    d.flags = row.flags;
    switch (row.kind) {
        case ParamKind::FixedSlider:
            // The default goes in twice, as the current value and as the default, so a module that
            // fills only one of them fails the comparison. The list is positional and must follow
            // the field order of the slider record.
            d.u.slider = {row.defaultRaw, row.validMin, row.validMax, row.sliderMin, row.sliderMax,
                          row.defaultRaw, row.precision, row.displayFlags, {}, {}};
            break;
        case ParamKind::Angle: d.u.angle = {row.defaultRaw, row.defaultRaw}; break;
        case ParamKind::Popup:
            // The choices pointer stays null here, because the test compares the choices as text
            // and clears the pointer in its copy.
            d.u.popup.value = row.defaultRaw;
            d.u.popup.choiceCount = row.choiceCount;
            d.u.popup.defaultValue = static_cast<int16_t>(row.defaultRaw);
            break;
        case ParamKind::Color:
            std::memcpy(d.u.color.value, row.colorDefault, 4);
            std::memcpy(d.u.color.defaultValue, row.colorDefault, 4);
            break;
        case ParamKind::Layer: d.u.layer.defaultLayer = -1; break;
        // A checkbox row ends up here too. Its part of the union stays zero, so the comparison
        // expects the box to be off by default.
        default: break;
    }
    return d;
}

class DeclaredRecord : public ::testing::TestWithParam<ParamRow> {};

TEST_P(DeclaredRecord, ArrivesAsTheTableSaysWithEveryOtherByteZero) {
    const ParamRow& row = GetParam();
    // Ids start at 1 and follow the order of declaration, so id 9 is at position 8. at() throws if
    // the module declared too few.
    const DeclaredParam& p = TheModule().Params().at(static_cast<size_t>(row.id - 1));
    // A copy, since the text pointers are cleared below and the module's own record must stay as
    // received.
    host::HostParamDef got = p.record;
    // The texts behind the pointers are compared as text; the pointers themselves are the module's.
    if (row.kind == ParamKind::Checkbox) {
        EXPECT_EQ(p.text, row.text);
        got.u.checkbox.text = nullptr;
    }
    if (row.kind == ParamKind::Popup) {
        EXPECT_EQ(p.text, row.text);
        got.u.popup.choices = nullptr;
    }
    const host::HostParamDef want = RecordFor(row);
    const auto* a = reinterpret_cast<const unsigned char*>(&got);
    const auto* b = reinterpret_cast<const unsigned char*>(&want);
    // Comparing bytes also catches values in fields that the row's kind does not use. For a
    // checkbox the first 5 bytes of the union still count; with the text pointer at offset 8, only
    // bytes 5, 6 and 7 are skipped.
    for (size_t i = 0; i < sizeof(got); ++i) {
        // The bytes between the checkbox's default and its text pointer are alignment, no field.
        if (row.kind == ParamKind::Checkbox && i >= offsetof(host::HostParamDef, u) + 5 &&
            i < offsetof(host::HostParamDef, u) + offsetof(host::HostCheckboxDef, text))
            continue;
        ASSERT_EQ(a[i], b[i]) << "byte " << i << " of parameter " << row.id << " \"" << row.label << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DeclaredRecord, ::testing::ValuesIn(kParameterTable), [](const auto& info) {
    // The id keeps names unique and valid even for an empty label: parameter 9, "Map Property",
    // gives "p9MapProperty", while the unlabelled checkbox gives just "p4".
    std::string name(1, 'p');
    name += std::to_string(info.param.id);
    for (char c : info.param.label)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
});

TEST(ParamsSetup, EdgesOfTheSetAsTheHostSeesThem) {
    const std::vector<DeclaredParam>& p = TheModule().Params();
    // Fatal, because the fixed positions below reach up to p[25]. Position i holds the parameter
    // with id i + 1.
    ASSERT_EQ(p.size(), 27u);
    // The checkbox has no label and shows its text beside the box.
    EXPECT_EQ(p[3].label, "");
    EXPECT_EQ(p[3].text, "Constant Mass");
    // Density alone cannot vary over time and starts collapsed.
    for (const DeclaredParam& d : p) EXPECT_EQ(d.record.flags, d.Id() == 5 ? 34 : 0) << d.label;
    // The popup's default picks Luminance among eight choices.
    ASSERT_EQ(p[8].choices.size(), 8u);
    // The host counts popup choices from 1 and the vector from 0. Luminance is the fifth choice,
    // so the default is 5 and the position 4.
    EXPECT_EQ(p[8].choices[p[8].record.u.popup.defaultValue - 1], "Luminance");
    EXPECT_EQ(p[8].choices.front(), "Red");
    EXPECT_EQ(p[8].choices.back(), "Saturation");
    // Defaults that are no short decimals arrive as exact raw values.
    EXPECT_EQ(p[1].record.u.slider.defaultValue, 45875);
    // One unit is 65536 in this fixed-point form. 0.02 * 65536 is 1310.72, so 1310 is the value
    // cut off; rounding would give 1311 and fail.
    EXPECT_EQ(p[10].record.u.slider.defaultValue, 1310);
    EXPECT_EQ(p[25].record.u.slider.defaultValue, 4915);
    EXPECT_EQ(p[25].record.u.slider.validMin, 65);
    // Map Softness: the slider starts at 4 while 0 is valid.
    EXPECT_EQ(p[9].record.u.slider.sliderMin, 4 * 65536);
    EXPECT_EQ(p[9].record.u.slider.validMin, 0);
    // The percent sliders.
    for (int i : {11, 15, 16}) EXPECT_EQ(p[i - 1].record.u.slider.displayFlags, 1) << p[i - 1].label;
    // The Map Layer defaults to the effect's own layer.
    EXPECT_EQ(p[7].record.u.layer.defaultLayer, -1);
}

// What our host finds when the records declared are not the table's: the first difference, named.
struct Departure {
    const char* name;
    // Applied to a copy of the declared parameters just before the comparison. A plain function
    // pointer, so the lambdas in the list cannot capture anything.
    void (*change)(std::vector<DeclaredParam>&);
    const char* found;  // empty: none
};

// The first entry changes nothing and proves that an empty answer is possible. The numbers in the
// messages are raw: 600 * 65536 = 39321600 against 500 * 65536 = 32768000. The checkbox has an
// empty label, so its message names it by the table's text, even after the declared text was
// changed.
const Departure kDepartures[] = {
    {"AsDeclared", [](std::vector<DeclaredParam>&) {}, ""},
    {"OneParameterShort", [](std::vector<DeclaredParam>& p) { p.pop_back(); },
     "declared 26 parameter(s), the table 27"},
    {"LengthValidMaximum", [](std::vector<DeclaredParam>& p) { p[0].record.u.slider.validMax = 600 * 65536; },
     "parameter 1 \"Length\": valid maximum 39321600, the table says 32768000"},
    {"CheckboxText", [](std::vector<DeclaredParam>& p) { p[3].text = "Constant Weight"; },
     "parameter 4 \"Constant Mass\": text \"Constant Weight\", the table says \"Constant Mass\""},
    {"DensityMayVaryOverTime", [](std::vector<DeclaredParam>& p) { p[4].record.flags = 32; },
     "parameter 5 \"Density\": flags 32, the table says 34"},
    {"PopupChoices", [](std::vector<DeclaredParam>& p) { p[8].text = "Red|Green|Blue"; },
     "parameter 9 \"Map Property\": choices \"Red|Green|Blue\", the table says "
     "\"Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation\""},
    {"ColorDefault", [](std::vector<DeclaredParam>& p) { p[13].record.u.color.defaultValue[1] = 80; },
     "parameter 14 \"Color\": default red 80, the table says 81"},
    {"AngleAsSlider", [](std::vector<DeclaredParam>& p) { p[19].record.type = 2; },
     "parameter 20 \"Light Direction\": type 2, the table says 3"},
};

class DeclaredAgainstTheTable : public ::testing::TestWithParam<Departure> {};

TEST_P(DeclaredAgainstTheTable, NamesTheFirstDifference) {
    // A copy, so that one departure does not leak into the next case or into other tests.
    std::vector<DeclaredParam> declared = TheModule().Params();
    GetParam().change(declared);
    EXPECT_EQ(DifferenceFromTable(declared), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Departures, DeclaredAgainstTheTable, ::testing::ValuesIn(kDepartures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Loading, RefusesAModuleThatDeclaresOtherParameters) {
    try {
        // This module adds a single layer in Params Setup, and Load compares with the table unless
        // told otherwise.
        Module::Load(MISBEHAVING_MODULE_PATH);
        FAIL() << "loaded a module that declares one layer";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(": Params Setup declared 1 parameter(s), the table 27"), std::string::npos)
            << e.what();
    }
    // The same file loads once the table is not demanded, which shows that the declarations alone
    // caused the refusal above.
    EXPECT_NE(Module::Load(MISBEHAVING_MODULE_PATH, Declarations::AnyInOrder), nullptr);
}

struct AddFailure {
    const char* name;
    // Counted from 1: the call of addParam that is refused.
    int32_t nth;
    HostError code;
};
void PrintTo(const AddFailure& c, std::ostream* os) { *os << c.name; }

class ParamsSetupRefused : public ::testing::TestWithParam<AddFailure> {};

TEST_P(ParamsSetupRefused, StopsAtTheRefusalAndLeavesTheCount) {
    const AddFailure& f = GetParam();
    CommandRequest request;
    request.command = host::kCmdParamsSetup;
    // A value the module would not produce. It must survive, because the count may be written only
    // after every parameter was accepted.
    request.out.paramCount = 99;
    request.faults.failAt = {{CallKind::AddParam, f.nth, f.code}};
    const CommandResult r = TheModule().Send(request);
    EXPECT_EQ(r.code, f.code);
    EXPECT_EQ(r.out.paramCount, 99);
    // The refused call is the last one made and declares nothing. With the checkbox case, nth 4,
    // the host sees 4 calls and holds 3 parameters.
    EXPECT_EQ(r.Count(CallKind::AddParam), f.nth);
    EXPECT_EQ(r.declared.size(), static_cast<size_t>(f.nth - 1));
    EXPECT_TRUE(r.audit.Clean()) << r.CallLog();
}

INSTANTIATE_TEST_SUITE_P(Faults, ParamsSetupRefused,
                         ::testing::Values(AddFailure{"first", 1, 4}, AddFailure{"checkbox", 4, 516},
                                           AddFailure{"last", 27, 7}),
                         test::NameOf());

// --- About ---------------------------------------------------------------------------------

constexpr char kAboutHead[] = "Kelvane 1.9.1\rTressa, v1.7  (Win x64)\r";

TEST(About, BannerVersionPlatformThenTheDescription) {
    const std::string text = TheModule().About();
    ASSERT_EQ(text.rfind(kAboutHead, 0), 0u) << text;
    // sizeof includes the terminating zero of the literal, which is not part of the message, hence
    // the - 1.
    const std::string description = text.substr(sizeof(kAboutHead) - 1);
    // A copyright line, an empty line, one sentence.
    const size_t gap = description.find("\r\r");
    ASSERT_NE(gap, std::string::npos) << description;
    EXPECT_EQ(description.rfind("Copyright", 0), 0u) << description;
    const std::string sentence = description.substr(gap + 2);
    EXPECT_FALSE(sentence.empty());
    // A carriage return separates lines in this message, so finding none means that the
    // description ends in one line.
    EXPECT_EQ(sentence.find('\r'), std::string::npos) << sentence;
    EXPECT_EQ(sentence.back(), '.');
}

TEST(About, FormatsThroughTheHostsTextCallback) {
    CommandRequest request;
    request.command = host::kCmdAbout;
    const CommandResult r = TheModule().Send(request);
    ASSERT_TRUE(r.Succeeded()) << r.Summary();
    ASSERT_EQ(r.Count(CallKind::Sprintf), 2) << r.CallLog();
    // The text recorded for the second call must equal the finished message, so nothing may change
    // the message after that call.
    EXPECT_EQ(r.calls[1].text, std::string(r.out.message));
}

TEST(About, TheHostsTextEndsTheMessage) {
    CommandRequest request;
    request.command = host::kCmdAbout;
    // Text already in the message buffer must not be lost: the module puts its own text in front
    // of it.
    std::strcpy(request.out.message, "[host text]");
    const CommandResult r = TheModule().Send(request);
    ASSERT_TRUE(r.Succeeded()) << r.Summary();
    const std::string text(r.out.message);
    EXPECT_EQ(text.rfind(kAboutHead, 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 11), "[host text]");
    // About() gives the module's text without any host text, so the whole message must be that
    // text followed by these 11 characters, with nothing in between.
    EXPECT_EQ(text, kAboutHead + TheModule().About().substr(sizeof(kAboutHead) - 1) + "[host text]");
}

TEST(About, CutsAtTwoHundredFiftyFiveCharacters) {
    CommandRequest request;
    request.command = host::kCmdAbout;
    // The module has to bound its reading of this text itself, since no zero byte stops it.
    std::memset(request.out.message, 'x', sizeof(request.out.message));  // not even terminated
    const CommandResult r = TheModule().Send(request);
    ASSERT_TRUE(r.Succeeded()) << r.CallLog();
    // strnlen keeps the test inside the buffer even if the module leaves it without a terminator.
    const std::string text(r.out.message, strnlen(r.out.message, sizeof(r.out.message)));
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.rfind(kAboutHead, 0), 0u);
    // The cut must fall in the host's filler and leave the module's own text whole. The 255
    // characters and their terminator take 256 bytes.
    EXPECT_EQ(text.back(), 'x');
}

}  // namespace
}  // namespace tressa::hostaudit::testing
