// Our host's audit, shown on a module that gives back wrongly on purpose: every broken balance
// reaches the caller as a failed result, never a silent success.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "module_fixture.h"

namespace tressa::hostaudit::testing {
namespace {

const Module& Misbehaving() {
    static const std::unique_ptr<Module> module = Module::Load(MISBEHAVING_MODULE_PATH, Declarations::AnyInOrder);
    return *module;
}

struct Misdeed {
    const char* name;
    int32_t mode;            // the render time that selects it
    const char* problem;     // part of the audit's report; empty: none
    HostError code;
};
void PrintTo(const Misdeed& c, std::ostream* os) { *os << c.name; }

const Misdeed kMisdeeds[] = {
    {"GivesEverythingBack", 0, "", 0},
    {"NeverChecksIn", 1, "checked out and never checked in", 0},
    {"NeverDisposes", 2, "never disposed", 0},
    {"NeverReleases", 3, "acquired and never released", 0},
    {"ReleasesTwice", 4, "which is not held", 0},
    {"ReleasesAnotherVersion", 5, "v1, which is not held", 0},
    {"ReleasesTheSuiteBeforeItsWorld", 6, "released while 1 world(s) not disposed", 0},
    {"ChecksInWhatItNeverCheckedOut", 7, "not checked out", 516},
    {"DisposesWhatItNeverCreated", 8, "not live", 0},
    {"PassesAForeignEffectReference", 9, "foreign effect reference", 516},
    {"FormatsPastTheMessageBuffer", 10, "cut at the bound of 255", 0},
    {"AcquiresTwice", 11, "acquired more than once", 0},
    {"ThrowsOutOfItsEntryPoint", 12, "exception escaped", 516},
    {"NeverReleasesTheThreadsSuite", 13, "\"Tressa Render Threads Suite\" v1 acquired and never released", 0},
    {"AsksThreadsAfterReleasingTheirSuite", 14, "without holding the Render Threads Suite", 0},
    // Calls our host takes only on the thread of the command.
    {"ReportsProgressFromItsOwnThread", 15, "progress called from another thread", 0},
    {"ChecksOutFromItsOwnThread", 16, "check-out called from another thread", 0},
    // The input and the map layer are shared by the frames in flight; the output record is ours.
    {"WritesIntoItsInput", 17, "the input layer was written", 0},
    {"WritesIntoTheCheckedOutMapLayer", 18, "the layer of parameter 1 was written while checked out", 0},
    {"ReportsProgressPastItsTotal", 19, "progress 5 of 2", 0},
    {"ReportsProgressOfNothingBelowZero", 20, "progress -7 of 0", 0},
    {"OverwritesTheOutputRecord", 21, "the output record was overwritten", 0},
};

class Audit : public ::testing::TestWithParam<Misdeed> {};

TEST_P(Audit, ReportsTheBrokenBalance) {
    const Misdeed& m = GetParam();
    const OwnedImage input = MakeLayer(8, 8, false);
    const OwnedImage map = MakeLayer(4, 4, false);
    OwnedImage output(8, 8, false);
    RenderRequest request;
    request.input = input.World();
    request.output = output.World();
    request.mapLayer = map.World();
    request.currentTime = m.mode;
    const RenderResult r = Misbehaving().Render(request);
    EXPECT_EQ(r.code, m.code) << r.CallLog();
    if (*m.problem == '\0') {
        EXPECT_TRUE(r.Succeeded()) << r.CallLog();
        return;
    }
    EXPECT_FALSE(r.Succeeded());
    bool found = false;
    for (const std::string& p : r.audit.problems) found |= p.find(m.problem) != std::string::npos;
    EXPECT_TRUE(found) << "expected \"" << m.problem << "\" in\n" << r.CallLog();
    EXPECT_NE(r.Summary().find("audit: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Misdeeds, Audit, ::testing::ValuesIn(kMisdeeds),
                         test::NameOf());

}  // namespace
}  // namespace tressa::hostaudit::testing
