// Owners of what one Render call borrows from the host: acquired suites, a checked-out parameter
// and a temporary image. Each gives its resource back in its destructor, also while an exception
// passes. All of them belong to one call and one thread.
#pragma once

#include <array>
#include <cstdint>

#include "host_api.h"

namespace tressa::host {

// The suites acquired during one render, released together at its end.
class SuiteHandler {
public:
    // Throws kErrInternal (as a HostError) when the host supplies no basic suite.
    explicit SuiteHandler(const HostBasicSuite* basicSuite);
    // Releases every acquired suite with the name and version it was acquired with; destroy the
    // handler after everything that uses the suites is gone.
    ~SuiteHandler();
    SuiteHandler(const SuiteHandler&) = delete;
    SuiteHandler& operator=(const SuiteHandler&) = delete;

    // "PF World Suite" version 2, acquired at the first call and cached. Throws kErrInternal when
    // the host refuses it or answers success without a suite.
    const HostWorldSuite2& WorldSuite();

    // Threads one frame may use, the caller's included: the answer of "Tressa Render Threads
    // Suite" version 1 clamped to [1, 64], or 1 when the host has no such suite (acquisition
    // refused or success without a suite) or the suite has no function. Probed at the first call
    // and cached; a host without the suite is no error, so nothing is thrown.
    int32_t RenderThreads(void* effectRef);
    // After RenderThreads: version 2 of the suite when the host gave it, else null.
    const HostRenderThreadsSuite2* RenderThreadsSuite2() const {
        return static_cast<const HostRenderThreadsSuite2*>(slots_[2].suite);
    }

private:
    struct Slot {
        const char* name;
        int32_t version;
        const void* suite;  // null until acquired
    };
    const void* Acquire(Slot& slot);

    const HostBasicSuite* basic_;
    std::array<Slot, 3> slots_;  // the World Suite, the threads suite version 1, version 2
    int32_t renderThreads_ = 0;  // 0 until probed
};

// What one Render call borrows from the host, and the suites it acquires on the way.
struct HostRenderJob {
    HostRenderJob(HostInData& in, HostParamDef** params, HostWorld& output)
        : in(in), params(params), output(output), suites(in.basicSuite) {}

    HostInData& in;
    HostParamDef** params;  // entry 0 the input layer, then each declared parameter at its id
    HostWorld& output;
    SuiteHandler suites;
};

// One parameter checked out at the render's time. The time, time step and time scale are taken
// from the job's input record at construction.
class ParamCheckout {
public:
    ParamCheckout(HostRenderJob& job, int32_t index);
    ~ParamCheckout();
    ParamCheckout(const ParamCheckout&) = delete;
    ParamCheckout& operator=(const ParamCheckout&) = delete;

    // Checks in first when held (a failing check-in is returned and nothing else happens).
    HostError CheckOut();
    // 0 and no host call when not held. The record counts as returned whatever the host answers.
    HostError CheckIn();
    // The chosen layer's image; null when not held or no layer is chosen (null pixels).
    HostWorld* LayerImage();
    bool Held() const { return held_; }
    const HostParamDef& Record() const { return record_; }

private:
    bool held_ = false;
    HostRenderJob& job_;
    HostParamDef record_{};
    int32_t index_;
    int32_t time_;
    int32_t timeStep_;
    uint32_t timeScale_;
};

// One temporary image from the World Suite.
class TempWorld {
public:
    explicit TempWorld(HostRenderJob& job);
    ~TempWorld();
    TempWorld(const TempWorld&) = delete;
    TempWorld& operator=(const TempWorld&) = delete;

    // Disposes first when created (a failing dispose is returned and nothing else happens). May
    // throw kErrInternal when the World Suite cannot be had.
    HostError Create(int32_t width, int32_t height, bool clear, int32_t pixelFormat);
    // 0 and no host call when not created. The image counts as returned whatever the host answers.
    HostError Dispose();
    // The image; null when not created or the host gave it no pixel memory.
    HostWorld* Image();
    bool Created() const { return created_; }

private:
    bool created_ = false;
    HostRenderJob& job_;
    HostWorld image_{};
};

}  // namespace tressa::host
