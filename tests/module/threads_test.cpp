// Several frames at once through one loaded module: the effect declares threaded rendering, so
// the host may do this. Run under ThreadSanitizer in CI (ctest label "threads").
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "module_fixture.h"

namespace tressa::hostaudit::testing {
namespace {

class Threads : public ::testing::TestWithParam<bool> {};

// Renders one frame alone as the reference, then eight at once from the same input and map. State
// shared between renders could show up as a differing frame or a foreign checkout time.
TEST_P(Threads, EightRendersAtOnceGiveIdenticalFrames) {
    const bool sixteenBit = GetParam();
    constexpr int kThreads = 8;
    const OwnedImage input = MakeLayer(53, 41, sixteenBit, 4);
    const OwnedImage map = MakeLayer(29, 33, sixteenBit, 0, 90);
    const Module& module = TheModule();

    OwnedImage single(53, 41, sixteenBit);
    RenderRequest request;
    request.input = input.World();
    request.mapLayer = map.World();
    request.output = single.World();
    ASSERT_TRUE(module.Render(request).Succeeded());

    // Both vectors get their full size before a thread starts and are not resized afterwards, so
    // the references the threads hold stay valid and each thread writes only its own element.
    std::vector<OwnedImage> outputs(kThreads, OwnedImage(53, 41, sixteenBit, 12));
    std::vector<RenderResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&, i] {
            RenderRequest own = request;
            own.output = outputs[i].World();
            // A different time per render, so that checkoutTimes shows whose record it is.
            own.currentTime = i;
            results[i] = module.Render(own);
        });
    }
    // Results may only be read once their writers have finished.
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        EXPECT_TRUE(results[i].Succeeded()) << results[i].Summary();
        EXPECT_EQ(results[i].checkoutTimes, std::vector<int32_t>{i});
        EXPECT_EQ(FrameDifference(outputs[i], single), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Threads, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "16bit" : "8bit"; });

}  // namespace
}  // namespace tressa::hostaudit::testing
