// The suites: the basic suite that hands out the others, the World Suite and the render threads
// suite.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "callback_tables.h"
#include "command_state.h"

namespace tressa::minihost::detail {
namespace {

using host::HostWorld;

constexpr int64_t kMaxWorldBytes = int64_t{1} << 31;

// --- World Suite -----------------------------------------------------------------------------

uint64_t SerialOf(const HostWorld& w) {
    uint64_t serial;
    std::memcpy(&serial, w.reserved, sizeof(serial));
    return serial;
}

HostError CreateWorld(void* effectRef, int32_t width, int32_t height, uint8_t clear, int32_t pixelFormat,
                      HostWorld* world) {
    CommandState* s = CommandFor(effectRef, "create world");
    if (s == nullptr) return kErrBadCall;
    const size_t callNumber = s->result.calls.size();
    CallRecord& r = s->Record(CallKind::CreateWorld);
    r.width = width;
    r.height = height;
    r.clear = clear;
    r.pixelFormat = pixelFormat;
    if (!s->borrowed.HoldsWorldSuite()) s->Problem("create world without holding the World Suite");
    if (s->faults.Answers(CallKind::CreateWorld, r)) return r.result;
    if (world == nullptr || pixelFormat != host::kPixelFormatArgb32 || width <= 0 || height <= 0) {
        s->Problem(world == nullptr                            ? "create world into a null record"
                   : pixelFormat != host::kPixelFormatArgb32 ? "create world in an unknown pixel format"
                                                             : "create world of no area");
        return r.result = kErrBadCall;
    }
    const int64_t rowBytes = int64_t{width} * 4 + std::max(0, s->render ? s->render->tempPaddingBytes : 0);
    if (rowBytes > INT32_MAX || rowBytes * height > kMaxWorldBytes) return r.result = host::kErrOutOfMemory;
    LiveWorld live{s->borrowed.NextWorldSerial(), {}, nullptr, width, height, callNumber};
    if (s->faults.Planned().createWorldWithoutPixels) {
        r.injected = true;
    } else {
        try {
            live.bytes.assign(static_cast<size_t>(rowBytes * height),
                              clear ? 0 : (s->render ? s->render->tempFill : 0xA5));
        } catch (const std::bad_alloc&) {
            return r.result = host::kErrOutOfMemory;
        }
        live.data = live.bytes.data();
    }
    *world = HostWorld{};
    world->data = live.data;
    world->rowBytes = static_cast<int32_t>(rowBytes);
    world->width = width;
    world->height = height;
    world->extent = {0, 0, width, height};
    world->pixelAspect = s->render ? s->render->pixelAspect : host::HostRational{1, 1};
    std::memcpy(world->reserved, &live.serial, sizeof(live.serial));
    s->borrowed.AddWorld(std::move(live));
    return 0;
}

HostError DisposeWorld(void* effectRef, HostWorld* world) {
    CommandState* s = CommandFor(effectRef, "dispose world");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::DisposeWorld);
    if (!s->borrowed.HoldsWorldSuite()) s->Problem("dispose world without holding the World Suite");
    bool found = false;
    if (world != nullptr) {
        r.width = world->width;
        r.height = world->height;
        found = s->borrowed.RemoveWorld(SerialOf(*world), world->data);
    }
    // A failing dispose still frees the world: the module counts it as returned.
    if (s->faults.Answers(CallKind::DisposeWorld, r)) return r.result;
    if (!found) {
        s->Problem("dispose of a world that is not live");
        return r.result = kErrBadCall;
    }
    return 0;
}

const host::HostWorldSuite2 kWorldSuite{&CreateWorld, &DisposeWorld};

// --- Render Threads Suite --------------------------------------------------------------------

int32_t ThreadsForRender(void* effectRef) {
    CommandState* s = CommandFor(effectRef, "threads for render");
    if (s == nullptr) return 1;
    CallRecord& r = s->Record(CallKind::RenderThreads);
    if (!s->borrowed.Holds(host::kRenderThreadsSuiteName, host::kRenderThreadsSuiteVersion))
        s->Problem("threads for render asked without holding the Render Threads Suite");
    int32_t threads = s->render != nullptr ? s->render->renderThreads : 0;
    if (threads == 0) threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    if (s->renderResult != nullptr) s->renderResult->threadsTold = threads;
    return r.result = threads;
}

const host::HostRenderThreadsSuite1 kRenderThreadsSuite{&ThreadsForRender};

// --- Basic suite -----------------------------------------------------------------------------

HostError AcquireSuite(const char* name, int32_t version, const void** suite) {
    CommandState* s = ActiveCommand();
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::AcquireSuite);
    r.text = name != nullptr ? name : "";
    r.version = version;
    if (s->faults.Answers(CallKind::AcquireSuite, r)) {
        if (suite != nullptr) *suite = nullptr;  // code 0: success without a suite
        return r.result;
    }
    if (name == nullptr || suite == nullptr) {
        s->Problem("suite acquisition with a null name or place");
        return r.result = kErrBadCall;
    }
    const Faults& planned = s->faults.Planned();
    if (planned.acquireFails != 0) {
        r.injected = true;
        return r.result = planned.acquireFails;
    }
    if (planned.acquireReturnsNullSuite) {
        r.injected = true;
        *suite = nullptr;
        return 0;
    }
    const void* offered = nullptr;
    if (r.text == host::kWorldSuiteName && version == host::kWorldSuiteVersion) {
        offered = &kWorldSuite;
    } else if (r.text == host::kRenderThreadsSuiteName && version == host::kRenderThreadsSuiteVersion &&
               !planned.noRenderThreadsSuite) {
        offered = &kRenderThreadsSuite;
    }
    if (offered == nullptr) {
        *suite = nullptr;
        return r.result = kErrBadCall;  // a suite this host does not have
    }
    if (s->borrowed.Acquire(r.text, version).acquisitions == 2)
        s->Problem("suite \"" + r.text + "\" acquired more than once in one command");
    *suite = offered;
    return 0;
}

HostError ReleaseSuite(const char* name, int32_t version) {
    CommandState* s = ActiveCommand();
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::ReleaseSuite);
    r.text = name != nullptr ? name : "";
    r.version = version;
    const bool held = s->borrowed.Release(r.text, version);
    if (held && r.text == host::kWorldSuiteName && s->borrowed.LiveWorldCount() > 0)
        s->Problem("World Suite released while " + std::to_string(s->borrowed.LiveWorldCount()) +
                   " world(s) not disposed");
    // A failing release still counts as a release.
    if (s->faults.Answers(CallKind::ReleaseSuite, r)) return r.result;
    if (!held) {
        s->Problem("release of suite \"" + r.text + "\" v" + std::to_string(version) + ", which is not held");
        return r.result = kErrBadCall;
    }
    return 0;
}

}  // namespace

const host::HostBasicSuite kBasicSuite{&AcquireSuite, &ReleaseSuite};

}  // namespace tressa::minihost::detail
