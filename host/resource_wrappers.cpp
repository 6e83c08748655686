#include "resource_wrappers.h"

#include <algorithm>
#include <cstring>

namespace tressa::host {

SuiteHandler::SuiteHandler(const HostBasicSuite* basicSuite)
    : basic_(basicSuite),
      slots_{{{kWorldSuiteName, kWorldSuiteVersion, nullptr},
              {kRenderThreadsSuiteName, kRenderThreadsSuiteVersion, nullptr},
              {kRenderThreadsSuiteName, kRenderThreadsSuiteVersion2, nullptr}}} {
    if (basic_ == nullptr) throw HostError{kErrInternal};
}

const void* SuiteHandler::Acquire(Slot& slot) {
    if (slot.suite != nullptr) return slot.suite;
    if (basic_->acquireSuite == nullptr) throw HostError{kErrInternal};
    const void* suite = nullptr;
    if (basic_->acquireSuite(slot.name, slot.version, &suite) != kErrNone || suite == nullptr) {
        throw HostError{kErrInternal};
    }
    slot.suite = suite;
    return suite;
}

const HostWorldSuite2& SuiteHandler::WorldSuite() {
    return *static_cast<const HostWorldSuite2*>(Acquire(slots_[0]));
}

int32_t SuiteHandler::RenderThreads(void* effectRef) {
    constexpr int32_t kMaxThreads = 64;
    if (renderThreads_ != 0) return renderThreads_;
    renderThreads_ = 1;
    // Only our own hosts have this suite. The compositing host renders several frames at once,
    // each on a thread of its own (the effect declares threaded rendering), so a frame that
    // stays on its calling thread can never oversubscribe the machine.
    // Version 2 first; a host that refuses it is asked for version 1.
    if (basic_->acquireSuite == nullptr) return renderThreads_;
    int32_t (*threadsForRender)(void*) = nullptr;
    for (Slot* slot : {&slots_[2], &slots_[1]}) {
        const void* suite = nullptr;
        if (basic_->acquireSuite(slot->name, slot->version, &suite) != kErrNone || suite == nullptr) continue;
        slot->suite = suite;
        // Both versions begin with the same function.
        threadsForRender = slot == &slots_[2] ? static_cast<const HostRenderThreadsSuite2*>(suite)->threadsForRender
                                              : static_cast<const HostRenderThreadsSuite1*>(suite)->threadsForRender;
        break;
    }
    if (threadsForRender != nullptr) {
        renderThreads_ = std::clamp(threadsForRender(effectRef), int32_t{1}, kMaxThreads);
    }
    return renderThreads_;
}

SuiteHandler::~SuiteHandler() {
    if (basic_->releaseSuite == nullptr) return;
    for (const Slot& slot : slots_) {
        if (slot.suite != nullptr) basic_->releaseSuite(slot.name, slot.version);
    }
}

ParamCheckout::ParamCheckout(HostRenderJob& job, int32_t index)
    : job_(job),
      index_(index),
      time_(job.in.currentTime),
      timeStep_(job.in.timeStep),
      timeScale_(job.in.timeScale) {}

ParamCheckout::~ParamCheckout() { CheckIn(); }

HostError ParamCheckout::CheckOut() {
    if (held_) {
        if (const HostError err = CheckIn(); err != kErrNone) return err;
    }
    const HostError err =
        job_.in.interact->checkoutParam(job_.in.effectRef, index_, time_, timeStep_, timeScale_, &record_);
    if (err == kErrNone) held_ = true;
    // A failed check-out holds nothing, so its record holds nothing either, whatever the host wrote.
    else std::memset(&record_, 0, sizeof record_);
    return err;
}

HostError ParamCheckout::CheckIn() {
    if (!held_) return kErrNone;
    const HostError err = job_.in.interact->checkinParam(job_.in.effectRef, &record_);
    std::memset(&record_, 0, sizeof record_);
    held_ = false;
    return err;
}

HostWorld* ParamCheckout::LayerImage() {
    if (!held_ || record_.u.layer.image.data == nullptr) return nullptr;
    return &record_.u.layer.image;
}

TempWorld::TempWorld(HostRenderJob& job) : job_(job) {}

TempWorld::~TempWorld() {
    // Creation cached the suite, so Dispose makes no acquisition that could throw; the catch is
    // only there so that a destructor can never end the process.
    try {
        Dispose();
    } catch (...) {
    }
}

HostError TempWorld::Create(int32_t width, int32_t height, bool clear, int32_t pixelFormat) {
    if (created_) {
        if (const HostError err = Dispose(); err != kErrNone) return err;
    }
    const HostWorldSuite2& suite = job_.suites.WorldSuite();
    if (suite.createWorld == nullptr) throw HostError{kErrInternal};
    const HostError err =
        suite.createWorld(job_.in.effectRef, width, height, static_cast<uint8_t>(clear ? 1 : 0), pixelFormat, &image_);
    if (err == kErrNone) {
        created_ = true;
    } else {
        std::memset(&image_, 0, sizeof image_);  // whatever a refusing host left there is not ours
    }
    return err;
}

HostError TempWorld::Dispose() {
    if (!created_) return kErrNone;
    const HostWorldSuite2& suite = job_.suites.WorldSuite();
    const HostError err =
        suite.disposeWorld != nullptr ? suite.disposeWorld(job_.in.effectRef, &image_) : HostError{kErrInternal};
    std::memset(&image_, 0, sizeof image_);
    created_ = false;
    return err;
}

HostWorld* TempWorld::Image() {
    if (!created_ || image_.data == nullptr) return nullptr;
    return &image_;
}

}  // namespace tressa::host
