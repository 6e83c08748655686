// How many threads a frame may use: our host tells the module through the threads suite; a host
// without that suite (the compositing host) gets one thread a frame. The pixels never change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "module_fixture.h"

namespace tressa::minihost::testing {
namespace {

using K = CallKind;

struct ThreadCase {
    const char* name;
    bool sixteenBit;
    void (*arrange)(RenderRequest&);
    bool offered;    // the module holds the suite and asks it once
    int32_t told;    // what the host answered; 0: never asked
};

template <int32_t N>
void Tell(RenderRequest& q) { q.renderThreads = N; }

const ThreadCase kThreadCases[] = {
    {"HostWithoutTheSuite8", false, [](RenderRequest& q) { q.faults.noRenderThreadsSuite = true; }, false, 0},
    {"HostWithoutTheSuite16", true, [](RenderRequest& q) { q.faults.noRenderThreadsSuite = true; }, false, 0},
    {"SuiteRefused8", false, [](RenderRequest& q) { q.faults.failAt = {{K::AcquireSuite, 1, 9}}; }, false, 0},
    {"SuiteGivenAsNull16", true, [](RenderRequest& q) { q.faults.failAt = {{K::AcquireSuite, 1, 0}}; }, false, 0},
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

    EXPECT_EQ(r.threadsTold, c.told);
    EXPECT_EQ(r.Count(K::RenderThreads), c.offered ? 1 : 0) << r.CallLog();
    int32_t acquired = 0, released = 0;
    for (const CallRecord& call : r.calls) {
        if (call.text != host::kRenderThreadsSuiteName) continue;
        EXPECT_EQ(call.version, 1);
        acquired += call.kind == K::AcquireSuite;
        released += call.kind == K::ReleaseSuite;
    }
    EXPECT_EQ(acquired, 1) << "probed once, before anything else";
    EXPECT_EQ(r.calls.front().text, host::kRenderThreadsSuiteName);
    EXPECT_EQ(released, c.offered ? 1 : 0) << r.CallLog();
    if (c.offered) {
        EXPECT_EQ(r.calls.back().text, host::kRenderThreadsSuiteName) << "released after the World Suite";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ThreadCount, ::testing::ValuesIn(kThreadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadCount, OurHostOffersEveryCoreByDefault) {
    const OwnedImage input = MakeLayer(16, 12, false);
    OwnedImage output(16, 12, false);
    RenderRequest request;
    request.input = input.World();
    request.output = output.World();
    const RenderResult r = TheModule().Render(request);
    ASSERT_TRUE(r.Succeeded()) << r.Summary();
    EXPECT_EQ(r.threadsTold, static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace tressa::minihost::testing
