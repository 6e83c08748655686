// Every way the host can fail a render: the module returns the right code, gives back everything
// it borrowed, in the right order, and writes no pixel when it stops before the copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "module_fixture.h"

namespace tressa::hostaudit::testing {
namespace {

using K = CallKind;

struct FaultCase {
    const char* name;
    void (*arrange)(RenderRequest&);
    HostError code;
    std::vector<CallKind> calls;  // in order, progress reports left out
    int32_t progressReports;      // -1: any number
    bool outputUntouched;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

void FailAt(RenderRequest& q, CallKind kind, int32_t nth, HostError code) { q.faults.failAt.push_back({kind, nth, code}); }

// Every render first asks for the threads suite and how many threads it may use, and releases
// that suite last.
const std::vector<CallKind> kCheckoutFailed = {K::AcquireSuite, K::RenderThreads, K::CheckoutParam,
                                               K::ReleaseSuite};
const std::vector<CallKind> kUpToCheckIn = {K::AcquireSuite, K::RenderThreads, K::CheckoutParam,
                                            K::Copy,         K::CheckinParam,  K::ReleaseSuite};
// Every acquisition refused: the threads suite's versions 2 and 1 (one thread), then the World
// Suite, whose refusal ends the render.
const std::vector<CallKind> kUpToAcquire = {K::AcquireSuite, K::AcquireSuite, K::CheckoutParam, K::Copy,
                                            K::CheckinParam, K::AcquireSuite};
const std::vector<CallKind> kCreateFailed = {K::AcquireSuite, K::RenderThreads, K::CheckoutParam, K::Copy,
                                             K::CheckinParam, K::AcquireSuite,  K::CreateWorld,   K::ReleaseSuite,
                                             K::ReleaseSuite};
const std::vector<CallKind> kWhole = {K::AcquireSuite, K::RenderThreads, K::CheckoutParam, K::Copy,
                                      K::CheckinParam, K::AcquireSuite,  K::CreateWorld,   K::DisposeWorld,
                                      K::ReleaseSuite, K::ReleaseSuite};

std::vector<FaultCase> Cases() {
    return {
        {"NoBasicSuite", [](RenderRequest& q) { q.faults.noBasicSuite = true; }, 516, {}, 0, true},
        {"MapCheckoutFails", [](RenderRequest& q) { FailAt(q, K::CheckoutParam, 1, 7); }, 7, kCheckoutFailed, 0, true},
        {"CopyFails", [](RenderRequest& q) { FailAt(q, K::Copy, 1, 33); }, 33, kUpToCheckIn, 0, true},
        {"CheckInFails", [](RenderRequest& q) { FailAt(q, K::CheckinParam, 1, 12); }, 12, kUpToCheckIn, 0, false},
        {"SuiteAcquisitionFails", [](RenderRequest& q) { q.faults.acquireFails = 9; }, 516, kUpToAcquire, 0, false},
        {"SuiteAcquiredAsNull", [](RenderRequest& q) { q.faults.acquireReturnsNullSuite = true; }, 516, kUpToAcquire,
         0, false},
        {"CreateWorldFails", [](RenderRequest& q) { FailAt(q, K::CreateWorld, 1, 21); }, 21, kCreateFailed, 0, false},
        // The module's answer to a world without pixel memory: out of memory, nothing written through it.
        {"CreateWorldWithoutPixels", [](RenderRequest& q) { q.faults.createWorldWithoutPixels = true; }, 4, kWhole, 0,
         false},
        {"CancelAfterMapExtraction",
         [](RenderRequest& q) {
             q.faults.cancelAtProgress = 1;
             q.faults.cancelCode = 1;
         },
         1, kWhole, 1, false},
        {"CancelAtFirstRow",
         [](RenderRequest& q) {
             q.faults.cancelAtProgress = 2;
             q.faults.cancelCode = 77;
         },
         77, kWhole, 2, false},
        {"ProgressFailsAtRowTen", [](RenderRequest& q) { FailAt(q, K::Progress, 11, 5); }, 5, kWhole, 11, false},
        {"CallerCancelsPastTheMiddleRow",
         [](RenderRequest& q) { q.progress = [](int32_t current, int32_t total) { return current * 6 >= total * 5 ? 3 : 0; }; },
         3, kWhole, -1, false},
        // Failures while giving back are not the render's result.
        {"DisposeFails", [](RenderRequest& q) { FailAt(q, K::DisposeWorld, 1, 13); }, 0, kWhole, -1, false},
        {"WorldSuiteReleaseFails", [](RenderRequest& q) { FailAt(q, K::ReleaseSuite, 1, 14); }, 0, kWhole, -1, false},
        {"ThreadsSuiteReleaseFails", [](RenderRequest& q) { FailAt(q, K::ReleaseSuite, 2, 15); }, 0, kWhole, -1,
         false},
    };
}

class RenderFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RenderFault, ReturnsTheCodeAndGivesEverythingBack) {
    const FaultCase& c = GetParam();
    constexpr unsigned char kFill = 0x6B;
    const OwnedImage input = MakeLayer(37, 43, false);
    OwnedImage output(37, 43, false, 8, kFill);
    const OwnedImage before = output;
    RenderRequest request;
    request.input = input.World();
    request.output = output.World();
    c.arrange(request);

    const RenderResult r = TheModule().Render(request);
    EXPECT_EQ(r.code, c.code) << r.CallLog();
    EXPECT_TRUE(r.audit.Clean()) << r.CallLog();
    EXPECT_EQ(KindsWithoutProgress(r), c.calls) << r.CallLog();
    if (c.progressReports >= 0) {
        EXPECT_EQ(r.Count(K::Progress), c.progressReports);
    }
    if (c.outputUntouched) {
        EXPECT_EQ(FrameDifference(output, before), "") << "a pixel was written";
        EXPECT_TRUE(output.Bytes() == before.Bytes()) << "the row padding was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RenderFault, ::testing::ValuesIn(Cases()),
                         test::NameOf());

// A failure at any single callback call of a whole render, one after another: the audit stays clean
// and the code comes back, except that a refused World Suite is 516, a refused threads suite and
// a failing give-back are no failure.
TEST(RenderFault, EveryCallOfARenderCanFailAndNothingLeaks) {
    const OwnedImage input = MakeLayer(21, 19, true);
    OwnedImage output(21, 19, true);
    RenderRequest request;
    request.input = input.World();
    request.output = output.World();
    const RenderResult whole = TheModule().Render(request);
    ASSERT_TRUE(whole.Succeeded()) << whole.Summary();

    std::vector<int32_t> nthOfKind(kCallKindCount, 0);
    for (const CallRecord& call : whole.calls) {
        if (call.kind == K::RenderThreads) continue;  // answers a count, not a code
        const int32_t nth = ++nthOfKind[static_cast<int32_t>(call.kind)];
        RenderRequest failing = request;
        failing.faults.failAt = {{call.kind, nth, 1000 + nth}};
        const RenderResult r = TheModule().Render(failing);
        const bool giveBack = call.kind == K::DisposeWorld || call.kind == K::ReleaseSuite;
        const bool optional = call.kind == K::AcquireSuite && call.text == host::kRenderThreadsSuiteName;
        SCOPED_TRACE(std::string(CallKindName(call.kind)) + " #" + std::to_string(nth));
        EXPECT_EQ(r.code, giveBack || optional ? 0 : call.kind == K::AcquireSuite ? 516 : 1000 + nth) << r.CallLog();
        EXPECT_TRUE(r.audit.Clean()) << r.CallLog();
    }
}

}  // namespace
}  // namespace tressa::hostaudit::testing
