// SuiteHandler, ParamCheckout and TempWorld against the in-test host: which host calls each makes,
// and what each holds afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "fake_host.h"
#include "resource_wrappers.h"

namespace tressa::host {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeHost;

// This is the fake host's log line for Create(4, 3, false, kPixelFormatArgb32); "clear 0" is the
// false argument, so a test that passes true must spell out its own line.
constexpr const char* kCreate = "create 4x3 clear 0 format 1650946657";  // 0x62677261, "argb" in memory
// The 8 is the parameter index each lease here is built with. The figures after "at" are the fake
// host's defaults, so a test that changes the time before constructing a lease can't use this
// constant.
constexpr const char* kCheckout = "checkout 8 at 300/10/30";

// Turns a thrown HostError into a value that can be compared. 0 means nothing was thrown, and an
// exception of another type passes through and fails the test.
HostError ThrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (HostError err) {
        return err;
    }
    return 0;
}

// Tests arrange `host`, call MakeJob, use the wrappers, then compare `host.calls`, the ordered log
// of host calls. Members are destroyed in reverse order, so `job` goes before the `host` it
// releases suites to; keep `host` declared first.
class WrapperTest : public ::testing::Test {
protected:
    FakeHost host;
    HostWorld output{};
    // Optional, so that a test can set up the host before the job exists, and can end the job with
    // reset() to see the releases in the log.
    std::optional<HostRenderJob> job;
    void MakeJob() { job.emplace(host.in, nullptr, output); }
};

TEST_F(WrapperTest, NoBasicSuiteThrows516) {
    // The null must be in place before MakeJob, because building the job is what throws here.
    host.in.basicSuite = nullptr;
    EXPECT_EQ(ThrownBy([&] { MakeJob(); }), 516);
    EXPECT_EQ(ThrownBy([] { SuiteHandler handler(nullptr); }), 516);
}

TEST_F(WrapperTest, RefusedSuiteThrows516) {
    host.acquireResult = 3;
    // MakeJob succeeds although acquiring is refused: a suite is acquired only when first asked
    // for. The caller then sees 516, not the host's own 3.
    MakeJob();
    EXPECT_EQ(ThrownBy([&] { job->suites.WorldSuite(); }), 516);
    TempWorld temp(*job);
    // A missing suite makes Create throw, whereas a failing host create call comes back as its
    // return value.
    EXPECT_EQ(ThrownBy([&] { temp.Create(4, 3, false, kPixelFormatArgb32); }), 516);
    EXPECT_FALSE(temp.Created());
}

TEST_F(WrapperTest, SuccessWithoutSuiteThrows516) {
    host.acquireGivesNoSuite = true;
    MakeJob();
    EXPECT_EQ(ThrownBy([&] { job->suites.WorldSuite(); }), 516);
    job.reset();
    EXPECT_THAT(host.calls, ElementsAre("acquire PF World Suite 2")) << "nothing acquired, nothing released";
}

TEST_F(WrapperTest, SuiteAcquiredOnceAndReleasedOnceAfterDispose) {
    MakeJob();
    {
        // The inner scope ends the world before the job, since disposing needs the suite that the
        // job's handler holds. The first "dispose" in the log comes from the second Create, the
        // other from the destructor.
        TempWorld temp(*job);
        ASSERT_EQ(temp.Create(4, 3, false, kPixelFormatArgb32), 0);
        ASSERT_EQ(temp.Create(4, 3, false, kPixelFormatArgb32), 0);
        // Asks for the suite again after both Creates used it; the log still shows a single
        // acquire.
        EXPECT_EQ(&job->suites.WorldSuite(), &host.worldSuite);
    }
    job.reset();
    EXPECT_THAT(host.calls, ElementsAre("acquire PF World Suite 2", kCreate, "dispose", kCreate, "dispose",
                                        "release PF World Suite 2"));
}

// The threads a frame may use, as the host answers (or does not).
struct ThreadsCase {
    const char* name;
    // Runs before MakeJob. It is a plain function pointer, so the lambdas in the table can't
    // capture anything.
    void (*arrange)(FakeHost&);
    // What RenderThreads must return, from 1 to 64: an answer of 65 becomes 64, and 0 or -7
    // becomes 1.
    int32_t threads;
    bool asked;     // the suite's function was called
    bool released;  // the suite was held, so it goes back
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes, so it must stay in the struct's namespace.
void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.name; }

// N is a template argument so that each answer gets a function of its own, whose address fits
// ThreadsCase::arrange.
template <int32_t N>
void Offer(FakeHost& host) {
    host.offersThreadsSuite = true;
    host.threadsAnswer = N;
}

// A suite that is held but has a null function gives 1 thread without a call, yet must still be
// released; that is why `asked` and `released` are separate columns.
const ThreadsCase kThreadsCases[] = {
    {"HostWithoutTheSuite", [](FakeHost&) {}, 1, false, false},
    {"SuiteRefused", [](FakeHost& h) { h.acquireResult = 3; }, 1, false, false},
    {"SuiteWithoutItsFunction",
     [](FakeHost& h) {
         h.offersThreadsSuite = true;
         h.threadsSuite.threadsForRender = nullptr;
     },
     1, false, true},
    {"One", &Offer<1>, 1, true, true},
    {"Eight", &Offer<8>, 8, true, true},
    {"SixtyFour", &Offer<64>, 64, true, true},
    {"AboveTheLimit", &Offer<65>, 64, true, true},
    {"Zero", &Offer<0>, 1, true, true},
    {"Negative", &Offer<-7>, 1, true, true},
};

class RenderThreadsTest : public WrapperTest, public ::testing::WithParamInterface<ThreadsCase> {};

TEST_P(RenderThreadsTest, ProbedOnceClampedAndReleasedWhenHeld) {
    const ThreadsCase& c = GetParam();
    c.arrange(host);
    MakeJob();
    EXPECT_EQ(job->suites.RenderThreads(&host), c.threads);
    // The second call must add nothing to the log: "threads" and the two acquires are expected
    // once, and a failed probe is remembered as well.
    EXPECT_EQ(job->suites.RenderThreads(&host), c.threads) << "cached";
    job.reset();
    // The fake host is one of the suite's first version: version 2 is asked for first.
    std::vector<std::string> want = {"acquire Tressa Render Threads Suite 2", "acquire Tressa Render Threads Suite 1"};
    if (c.asked) want.push_back("threads");
    if (c.released) want.push_back("release Tressa Render Threads Suite 1");
    EXPECT_EQ(host.calls, want);
}

INSTANTIATE_TEST_SUITE_P(Hosts, RenderThreadsTest, ::testing::ValuesIn(kThreadsCases),
                         test::NameOf());

TEST_F(WrapperTest, RefusedThreadsSuiteIsNoErrorButARefusedWorldSuiteStillThrows516) {
    host.acquireResult = 3;
    MakeJob();
    // The inner EXPECT_EQ checks the fallback of 1 thread, the outer one that the refusal didn't
    // throw.
    EXPECT_EQ(ThrownBy([&] { EXPECT_EQ(job->suites.RenderThreads(&host), 1); }), 0);
    EXPECT_EQ(ThrownBy([&] { job->suites.WorldSuite(); }), 516);
    job.reset();
    EXPECT_THAT(host.calls, ElementsAre("acquire Tressa Render Threads Suite 2", "acquire Tressa Render Threads Suite 1",
                                        "acquire PF World Suite 2"));
}

// The threads suite must go back under version 1, the one obtained, not version 2, which was asked
// for first. The order of the two releases is checked too.
TEST_F(WrapperTest, BothSuitesGoBackWithTheirNamesAndVersions) {
    Offer<4>(host);
    MakeJob();
    EXPECT_EQ(job->suites.RenderThreads(&host), 4);
    job->suites.WorldSuite();
    job.reset();
    EXPECT_THAT(host.calls, ElementsAre("acquire Tressa Render Threads Suite 2", "acquire Tressa Render Threads Suite 1", "threads",
                                        "acquire PF World Suite 2",
                                        "release PF World Suite 2", "release Tressa Render Threads Suite 1"));
}

TEST_F(WrapperTest, AHandlerThatAcquiredNothingReleasesNothing) {
    MakeJob();
    job.reset();
    EXPECT_THAT(host.calls, IsEmpty());
}

TEST_F(WrapperTest, CheckOutWhileHeldChecksInFirst) {
    MakeJob();
    ParamCheckout lease(*job, 8);
    ASSERT_EQ(lease.CheckOut(), 0);
    ASSERT_EQ(lease.CheckOut(), 0);
    EXPECT_TRUE(lease.Held());
    // The lease is still alive here, so the check-in its destructor makes isn't in the log yet.
    EXPECT_THAT(host.calls, ElementsAre(kCheckout, "checkin 8", kCheckout));
}

TEST_F(WrapperTest, CheckOutWhileHeldStopsAtAFailingCheckIn) {
    MakeJob();
    ParamCheckout lease(*job, 8);
    ASSERT_EQ(lease.CheckOut(), 0);
    host.checkinResult = 6;
    // The 6 is the check-in's result, passed on by CheckOut, which then makes no second checkout
    // call.
    EXPECT_EQ(lease.CheckOut(), 6);
    EXPECT_FALSE(lease.Held()) << "the record counts as returned";
    EXPECT_THAT(host.calls, ElementsAre(kCheckout, "checkin 8"));
}

TEST_F(WrapperTest, TimeIsTakenAtConstruction) {
    MakeJob();
    ParamCheckout lease(*job, 8);
    // Changed after the lease was built but before CheckOut; the log must still show the earlier
    // time.
    host.in.currentTime = 999;
    ASSERT_EQ(lease.CheckOut(), 0);
    EXPECT_THAT(host.calls, ElementsAre(kCheckout));
}

TEST_F(WrapperTest, FailedCheckOutHoldsNothing) {
    host.checkoutResult = 12;
    MakeJob();
    {
        // The scope ends before the log is compared, so a check-in made by the destructor would
        // show up.
        ParamCheckout lease(*job, 8);
        EXPECT_EQ(lease.CheckOut(), 12);
        EXPECT_FALSE(lease.Held());
        EXPECT_EQ(lease.LayerImage(), nullptr);
        const HostParamDef zero{};
        EXPECT_EQ(std::memcmp(&lease.Record(), &zero, sizeof zero), 0) << "what the failing host wrote is cleared";
    }
    EXPECT_THAT(host.calls, ElementsAre(kCheckout)) << "no check-in for a failed check-out";
}

TEST_F(WrapperTest, CheckInAndDisposeWithNothingHeldMakeNoCall) {
    MakeJob();
    {
        ParamCheckout lease(*job, 8);
        TempWorld temp(*job);
        EXPECT_EQ(lease.CheckIn(), 0);
        EXPECT_EQ(temp.Dispose(), 0);
    }
    job.reset();
    EXPECT_THAT(host.calls, IsEmpty());
}

// Locals are destroyed in reverse order, so "dispose" comes before "checkin 8". No suite release
// appears because the job outlives the scope.
TEST_F(WrapperTest, DestructorsGiveBackWhatIsHeld) {
    MakeJob();
    {
        ParamCheckout lease(*job, 8);
        TempWorld temp(*job);
        ASSERT_EQ(lease.CheckOut(), 0);
        ASSERT_EQ(temp.Create(4, 3, false, kPixelFormatArgb32), 0);
        host.disposeResult = 5;  // dropped by the destructor
        host.checkinResult = 6;
    }
    EXPECT_THAT(host.calls, ElementsAre(kCheckout, "acquire PF World Suite 2", kCreate, "dispose", "checkin 8"));
}

TEST_F(WrapperTest, FailingCheckInStillCountsAsReturned) {
    MakeJob();
    ParamCheckout lease(*job, 8);
    ASSERT_EQ(lease.CheckOut(), 0);
    host.checkinResult = 6;
    EXPECT_EQ(lease.CheckIn(), 6);
    EXPECT_FALSE(lease.Held());
    // Returns 0 although the host would still answer 6, because with nothing held the host isn't
    // called.
    EXPECT_EQ(lease.CheckIn(), 0);
    EXPECT_THAT(host.calls, ElementsAre(kCheckout, "checkin 8"));
}

TEST_F(WrapperTest, LayerImageOnlyWhenALayerWithPixelsIsChosen) {
    MakeJob();
    ParamCheckout lease(*job, 8);
    ASSERT_EQ(lease.CheckOut(), 0);
    EXPECT_EQ(lease.LayerImage(), nullptr) << "no layer chosen: null pixels";
    unsigned char pixels[16] = {};
    host.mapLayer.data = pixels;
    host.mapLayer.width = 2;
    host.mapLayer.height = 2;
    host.mapLayer.rowBytes = 8;
    // The lease must be checked out again to see the new layer: this returns the old record and
    // fetches a fresh one. The layer is 2 pixels of 4 bytes a row, so 8 row bytes and 16 bytes in
    // all.
    ASSERT_EQ(lease.CheckOut(), 0);
    ASSERT_NE(lease.LayerImage(), nullptr);
    EXPECT_EQ(lease.LayerImage()->data, pixels);
    ASSERT_EQ(lease.CheckIn(), 0);
    EXPECT_EQ(lease.LayerImage(), nullptr) << "nothing once checked in";
}

TEST_F(WrapperTest, CreateWhileCreatedStopsAtAFailingDispose) {
    MakeJob();
    TempWorld temp(*job);
    ASSERT_EQ(temp.Create(4, 3, false, kPixelFormatArgb32), 0);
    host.disposeResult = 7;
    // The old world's dispose fails with 7, so Create returns that and asks for no new world. The
    // old one counts as gone, and nothing is disposed twice.
    EXPECT_EQ(temp.Create(4, 3, false, kPixelFormatArgb32), 7);
    EXPECT_FALSE(temp.Created());
    EXPECT_EQ(temp.Image(), nullptr);
    EXPECT_THAT(host.calls, ElementsAre("acquire PF World Suite 2", kCreate, "dispose"));
}

TEST_F(WrapperTest, FailedCreateHoldsNothing) {
    host.createResult = 4;
    MakeJob();
    {
        TempWorld temp(*job);
        EXPECT_EQ(temp.Create(4, 3, true, kPixelFormatArgb32), 4);
        EXPECT_FALSE(temp.Created());
    }
    job.reset();
    // "clear 1" reflects the true passed above. There is no "dispose" for the failed create, but
    // the suite was acquired and still goes back.
    EXPECT_THAT(host.calls, ElementsAre("acquire PF World Suite 2", "create 4x3 clear 1 format 1650946657",
                                        "release PF World Suite 2"));
}

TEST_F(WrapperTest, ImageWithoutPixelsIsNone) {
    host.createWithoutPixels = true;
    MakeJob();
    TempWorld temp(*job);
    ASSERT_EQ(temp.Create(4, 3, false, kPixelFormatArgb32), 0);
    // Created() reports that the host made a world, not that it has pixels; callers must test
    // Image() for null separately.
    EXPECT_TRUE(temp.Created());
    EXPECT_EQ(temp.Image(), nullptr);
}

}  // namespace
}  // namespace tressa::host
