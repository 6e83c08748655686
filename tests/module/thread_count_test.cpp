// How many threads a frame may use: our host tells the module through the threads suite; a host
// without that suite (the compositing host) gets one thread a frame. The pixels never change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "machine_budget.h"
#include "module_fixture.h"

namespace tressa::hostaudit::testing {
namespace {

using K = CallKind;

struct ThreadCase {
    const char* name;
    bool sixteenBit;
    void (*arrange)(RenderRequest&);
    bool offered;    // the module holds the suite and asks it once
    int32_t told;    // what the host answered; 0: never asked
};
void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

template <int32_t N>
void Tell(RenderRequest& q) { q.renderThreads = N; }

const ThreadCase kThreadCases[] = {
    {"HostWithoutTheSuite8", false, [](RenderRequest& q) { q.faults.noRenderThreadsSuite = true; }, false, 0},
    {"HostWithoutTheSuite16", true, [](RenderRequest& q) { q.faults.noRenderThreadsSuite = true; }, false, 0},
    {"SuiteRefused8", false, [](RenderRequest& q) { q.faults.failAt = {{K::AcquireSuite, 1, 9}, {K::AcquireSuite, 2, 9}}; },
     false, 0},
    {"SuiteGivenAsNull16", true,
     [](RenderRequest& q) { q.faults.failAt = {{K::AcquireSuite, 1, 0}, {K::AcquireSuite, 2, 0}}; }, false, 0},
    // A host of the suite's first version: the module asks for version 2, then takes version 1.
    {"HostOfVersion1", false,
     [](RenderRequest& q) {
         q.faults.renderThreadsSuiteVersion1Only = true;
         q.renderThreads = 8;
     },
     true, 8},
    {"HostOfVersion1Deep", true,
     [](RenderRequest& q) {
         q.faults.renderThreadsSuiteVersion1Only = true;
         q.renderThreads = 8;
     },
     true, 8},
    {"One8", false, &Tell<1>, true, 1},
    {"Eight16", true, &Tell<8>, true, 8},
    {"SixtyFour8", false, &Tell<64>, true, 64},
    {"SixtyFour16", true, &Tell<64>, true, 64},
    {"AboveTheLimit8", false, &Tell<1000>, true, 1000},  // the module takes 64
    {"Negative16", true, &Tell<-3>, true, -3},           // the module takes 1
};

class ThreadCount : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadCount, SamePixelsAndTheSuiteGoesBackOnce) {
    const ThreadCase& c = GetParam();
    const OwnedImage input = MakeLayer(120, 90, c.sixteenBit, 0, 3);
    OwnedImage got(120, 90, c.sixteenBit, 8);
    OwnedImage want(120, 90, c.sixteenBit);
    RenderRequest request;
    request.input = input.World();
    request.output = got.World();
    c.arrange(request);

    const RenderResult r = TheModule().Render(request);
    ASSERT_EQ(r.code, 0) << r.CallLog();
    EXPECT_TRUE(r.audit.Clean()) << r.CallLog();
    ASSERT_EQ(RenderInMemory(input.World(), want.World(), request.params), 0);
    EXPECT_EQ(FrameDifference(got, want), "");

    // Every math call is counted exactly, on whichever thread the module made it.
    RenderRequest oneThread;
    oneThread.input = input.World();
    OwnedImage other(120, 90, c.sixteenBit);
    oneThread.output = other.World();
    oneThread.renderThreads = 1;
    const RenderResult one = TheModule().Render(oneThread);
    ASSERT_TRUE(one.Succeeded()) << one.Summary();
    EXPECT_GT(one.math.sqrt, 0);
    EXPECT_EQ(r.math.sin, one.math.sin);
    EXPECT_EQ(r.math.cos, one.math.cos);
    EXPECT_EQ(r.math.sqrt, one.math.sqrt);
    EXPECT_EQ(r.math.pow, one.math.pow);

    EXPECT_EQ(r.threadsTold, c.told);
    EXPECT_EQ(r.Count(K::RenderThreads), c.offered ? 1 : 0) << r.CallLog();
    // Version 2 first; version 1 only when version 2 is refused.
    const bool version2 = c.offered && !request.faults.renderThreadsSuiteVersion1Only;
    std::vector<int32_t> acquired, released;
    for (const CallRecord& call : r.calls) {
        if (call.text != host::kRenderThreadsSuiteName) continue;
        if (call.kind == K::AcquireSuite) acquired.push_back(call.version);
        if (call.kind == K::ReleaseSuite) released.push_back(call.version);
    }
    const std::vector<int32_t> wantAcquired = version2 ? std::vector<int32_t>{2} : std::vector<int32_t>{2, 1};
    const std::vector<int32_t> wantReleased =
        c.offered ? std::vector<int32_t>{version2 ? 2 : 1} : std::vector<int32_t>{};
    EXPECT_EQ(acquired, wantAcquired) << "probed before anything else";
    EXPECT_EQ(released, wantReleased) << r.CallLog();
    EXPECT_EQ(r.calls.front().text, host::kRenderThreadsSuiteName);
    if (c.offered) {
        EXPECT_EQ(r.calls.back().text, host::kRenderThreadsSuiteName) << "released after the World Suite";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ThreadCount, ::testing::ValuesIn(kThreadCases),
                         test::NameOf());

// Every core the process may use: under a CPU affinity or quota, only those.
TEST(ThreadCount, OurHostOffersEveryCoreByDefault) {
    const OwnedImage input = MakeLayer(16, 12, false);
    OwnedImage output(16, 12, false);
    RenderRequest request;
    request.input = input.World();
    request.output = output.World();
    const RenderResult r = TheModule().Render(request);
    ASSERT_TRUE(r.Succeeded()) << r.Summary();
    EXPECT_EQ(r.threadsTold, UsableCpus());
}

}  // namespace
}  // namespace tressa::hostaudit::testing
