// The command dispatch: the guard, About, Global Setup and the commands that are ignored.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <ostream>
#include <string>

#include "case_name.h"
#include "fake_host.h"
#include "main_entry.h"

namespace tressa::host {
namespace {

using testing::FakeHost;

// One row of the guard table. The handler runs inside RunGuarded, and expected is the code that
// must come out, whether the handler returned it or left by an exception.
struct GuardCase {
    const char* name;
    std::function<HostError()> handler;
    HostError expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name when a case
// fails. Without it the report would show the bytes of the struct.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class GuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardTest, MapsWhatIsThrown) { EXPECT_EQ(RunGuarded(GetParam().handler), GetParam().expected); }

// The rows fix the order of precedence in the guard. A plain return passes through, memory
// exhaustion gives 4 (also through the derived bad_array_new_length), a thrown HostError is itself
// the result, and other exceptions give 516. Catch clauses do no integer conversions, so 17 thrown
// as int64_t or int16_t ends as 516 and not as 17. The lambdas that throw spell out their return
// type because it would otherwise be deduced as void, which std::function<HostError()> cannot
// hold.
INSTANTIATE_TEST_SUITE_P(
    Thrown, GuardTest,
    ::testing::Values(GuardCase{"Returns", [] { return HostError{23}; }, 23},
                      GuardCase{"BadAlloc", []() -> HostError { throw std::bad_alloc(); }, 4},
                      GuardCase{"BadArrayNewLength", []() -> HostError { throw std::bad_array_new_length(); }, 4},
                      GuardCase{"HostError17", []() -> HostError { throw HostError{17}; }, 17},
                      GuardCase{"HostError516", []() -> HostError { throw HostError{516}; }, 516},
                      GuardCase{"String", []() -> HostError { throw std::string("no"); }, 516},
                      GuardCase{"Int64", []() -> HostError { throw int64_t{17}; }, 516},
                      GuardCase{"Int16", []() -> HostError { throw int16_t{17}; }, 516},
                      GuardCase{"RuntimeError", []() -> HostError { throw std::runtime_error("no"); }, 516}),
    test::NameOf());

// A host callback that throws reaches the guard of the dispatch, not the host.
TEST(DispatchTest, ThrowDuringParamsSetupBecomesTheResult) {
    FakeHost host;
    // A copy of the callback table, so that one entry can be replaced while the others still lead
    // to the fake host.
    HostInteractCallbacks throwing = host.interact;
    throwing.addParam = [](void*, int32_t, HostParamDef*) -> HostError { throw std::bad_alloc(); };
    host.in.interact = &throwing;
    EXPECT_EQ(DispatchCommand(kCmdParamsSetup, &host.in, &host.out, nullptr, nullptr, nullptr), 4);
    // The host record already points at this table, so changing the entry is enough and the
    // pointer need not be set again.
    throwing.addParam = [](void*, int32_t, HostParamDef*) -> HostError { throw HostError{17}; };
    EXPECT_EQ(DispatchCommand(kCmdParamsSetup, &host.in, &host.out, nullptr, nullptr, nullptr), 17);
    // A double is neither an allocation failure nor a HostError, so it falls to the general code
    // 516.
    throwing.addParam = [](void*, int32_t, HostParamDef*) -> HostError { throw 2.5; };
    EXPECT_EQ(DispatchCommand(kCmdParamsSetup, &host.in, &host.out, nullptr, nullptr, nullptr), 516);
}

// The text is 147 characters long. The expected results below put it in front of what the host had
// left in the buffer.
const std::string kAboutText =
    "Kelvane 1.9.1\rTressa, v1.7  (Win x64)\rCopyright 2026 The Tressa developers.\r\r"
    "Grows lit, anti-aliased hair strands from the opaque parts of a layer.";

struct AboutCase {
    const char* name;
    std::string hostText;  // what the host left in the message buffer (at most 255 characters)
    bool terminated;       // false: all 256 bytes hold text
    std::string expected;
};
void PrintTo(const AboutCase& c, std::ostream* os) { *os << c.name; }

class AboutTest : public ::testing::TestWithParam<AboutCase> {};

// Each case prepares the message buffer as a host might leave it, dispatches About and checks that
// the old text now follows the module's own, cut so that a terminator still fits in the 256 bytes.
TEST_P(AboutTest, WritesTheTextCutTo255) {
    const AboutCase& c = GetParam();
    FakeHost host;
    // The filler makes the bytes behind the terminator non-zero. In the Empty case a handler that
    // ignored the terminator would carry these letters into the result.
    std::memset(host.out.message, 'y', sizeof host.out.message);
    std::memcpy(host.out.message, c.hostText.data(), c.hostText.size());
    // An unterminated case has 256 characters, so its size would index one past the end of the
    // buffer. The condition keeps that write from happening.
    if (c.terminated) host.out.message[c.hostText.size()] = '\0';
    const HostOutData before = host.out;
    EXPECT_EQ(DispatchCommand(kCmdAbout, &host.in, &host.out, nullptr, nullptr, nullptr), 0);
    // This has to be an ASSERT, since the string constructor and strlen below would read past the
    // array if no terminator were found.
    ASSERT_NE(std::memchr(host.out.message, '\0', sizeof host.out.message), nullptr);
    EXPECT_EQ(std::string(host.out.message), c.expected);
    EXPECT_LE(std::strlen(host.out.message), 255u);
    EXPECT_EQ(host.out.version, before.version);
    EXPECT_EQ(host.out.flags, before.flags);
    EXPECT_EQ(host.out.paramCount, before.paramCount);
}

// Full and Unterminated expect the same result: 147 characters of About text and the first 108 of
// the x's make 255, and byte 256 is the terminator.
INSTANTIATE_TEST_SUITE_P(
    Buffers, AboutTest,
    ::testing::Values(AboutCase{"Empty", "", true, kAboutText},
                      AboutCase{"HostText", "Hello", true, kAboutText + "Hello"},
                      AboutCase{"Full", std::string(255, 'x'), true,
                                (kAboutText + std::string(255, 'x')).substr(0, 255)},
                      AboutCase{"Unterminated", std::string(256, 'x'), false,
                                (kAboutText + std::string(255, 'x')).substr(0, 255)}),
    test::NameOf());

// With fewer than 200 characters, at least 56 of the 255 stay free for text the host has already
// put there.
TEST(AboutTest, EmptyBufferLeavesRoomToSpare) { EXPECT_LT(kAboutText.size(), 200u); }

class IgnoredCommandTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(IgnoredCommandTest, ReturnsZeroAndTouchesNothing) {
    FakeHost host;
    // A non-zero pattern over the whole record reveals a stray write of zero, which a cleared
    // record would hide.
    std::memset(&host.out, 0xAB, sizeof host.out);
    const HostOutData before = host.out;
    EXPECT_EQ(DispatchCommand(GetParam(), &host.in, &host.out, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::memcmp(&host.out, &before, sizeof before), 0);
    EXPECT_TRUE(host.calls.empty());
}

// GoogleTest allows letters, digits and underscores in these names, so the minus sign of -1 is
// spelled out and the case is called Minus1.
INSTANTIATE_TEST_SUITE_P(Commands, IgnoredCommandTest, ::testing::Values(2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 100, -1),
                         [](const auto& info) {
                             return info.param < 0 ? "Minus" + std::to_string(-info.param)
                                                   : "Command" + std::to_string(info.param);
                         });

struct FlagsCase {
    const char* name;
    int32_t flags, flags2;
};
void PrintTo(const FlagsCase& c, std::ostream* os) { *os << c.name; }

class GlobalSetupTest : public ::testing::TestWithParam<FlagsCase> {};

// The version replaces what was there, while the two flag words gain one bit apiece and keep the
// bits the host had set. OtherBits, for example, turns 0x41 into 0x2000041 and 0x10004 into
// 0x8010004.
TEST_P(GlobalSetupTest, WritesVersionAndAddsTheTwoFlags) {
    FakeHost host;
    host.out.version = 12345;
    host.out.flags = GetParam().flags;
    host.out.flags2 = GetParam().flags2;
    host.out.paramCount = 3;
    EXPECT_EQ(DispatchCommand(kCmdGlobalSetup, &host.in, &host.out, nullptr, nullptr, nullptr), 0);
    // 755200 is 0x0B8600, the same value that the effect_version property holds as the bytes 00 86
    // 0B 00.
    EXPECT_EQ(host.out.version, 755200u);
    EXPECT_EQ(host.out.flags, GetParam().flags | 0x2000000);
    EXPECT_EQ(host.out.flags2, GetParam().flags2 | 0x8000000);
    EXPECT_EQ(host.out.paramCount, 3);
    EXPECT_TRUE(host.calls.empty());
}

// AlreadySet and AllSet tell a bitwise OR from an addition or a toggle: a bit that is already
// there must stay as it is and carry nothing into its neighbours.
INSTANTIATE_TEST_SUITE_P(Flags, GlobalSetupTest,
                         ::testing::Values(FlagsCase{"Clear", 0, 0}, FlagsCase{"OtherBits", 0x41, 0x10004},
                                           FlagsCase{"AlreadySet", 0x2000000, 0x8000000},
                                           FlagsCase{"AllSet", -1, -1}),
                         test::NameOf());

// A command that lacks a record it needs is answered with 516 before anything is asked of the
// host. About and Render are tried without the input record, the two setup commands without the
// output record.
TEST(DispatchTest, MissingRecordsGive516) {
    FakeHost host;
    EXPECT_EQ(DispatchCommand(kCmdAbout, nullptr, &host.out, nullptr, nullptr, nullptr), 516);
    EXPECT_EQ(DispatchCommand(kCmdGlobalSetup, &host.in, nullptr, nullptr, nullptr, nullptr), 516);
    EXPECT_EQ(DispatchCommand(kCmdParamsSetup, &host.in, nullptr, nullptr, nullptr, nullptr), 516);
    EXPECT_EQ(DispatchCommand(kCmdRender, nullptr, &host.out, nullptr, nullptr, nullptr), 516);
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace tressa::host
