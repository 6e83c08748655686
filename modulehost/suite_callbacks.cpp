// The suites: the basic suite that hands out the others, the World Suite and the render threads
// suite.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <string>

#include "callback_tables.h"
#include "command_state.h"

namespace tressa::modulehost::detail {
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
    CommandState* command = CommandFor(effectRef, "create world");
    if (command == nullptr) return kErrBadCall;
    WorldPlan plan;
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::CreateWorld;
        call.width = width;
        call.height = height;
        call.clear = clear;
        call.pixelFormat = pixelFormat;
        if (const auto code = command->Enter(std::move(call))) return *code;
        plan = command->hooks->PlanWorld();
    }
    if (world == nullptr || pixelFormat != host::kPixelFormatArgb32 || width <= 0 || height <= 0) {
        command->Problem(world == nullptr                            ? "create world into a null record"
                         : pixelFormat != host::kPixelFormatArgb32 ? "create world in an unknown pixel format"
                                                                   : "create world of no area");
        return command->Leave(kErrBadCall);
    }
    const int64_t rowBytes = int64_t{width} * 4 + std::max(0, plan.paddingBytes);
    if (rowBytes > INT32_MAX || rowBytes * height > kMaxWorldBytes) return command->Leave(host::kErrOutOfMemory);
    const uint64_t serial = command->worlds.NextSerial();
    WorldBytes bytes;
    if (!plan.withoutPixels) {
        const size_t size = static_cast<size_t>(rowBytes * height);
        RenderSession* session = command->session;
        if (session != nullptr && session->spareWorld.size == size) {
            // The last frame's world: not cleared means whatever is there, so it is only filled
            // when asked to be clear, and no page of it faults in again.
            bytes = std::move(session->spareWorld);
            session->spareWorld = {};
            if (clear) std::memset(bytes.data.get(), 0, size);
        } else {
            // Left as allocated unless asked to be clear, or the hooks want it filled.
            bytes.data.reset(new (std::nothrow) unsigned char[size]);
            if (bytes.data == nullptr) return command->Leave(host::kErrOutOfMemory);
            bytes.size = size;
            if (clear || plan.fill) std::memset(bytes.data.get(), clear ? 0 : *plan.fill, size);
        }
    }
    void* data = bytes.data.get();
    *world = HostWorld{};
    world->data = data;
    world->rowBytes = static_cast<int32_t>(rowBytes);
    world->width = width;
    world->height = height;
    world->extent = {0, 0, width, height};
    world->pixelAspect = command->render ? command->render->pixelAspect : host::HostRational{1, 1};
    std::memcpy(world->reserved, &serial, sizeof(serial));
    command->worlds.Add(serial, std::move(bytes), data);
    if (command->hooks != nullptr) command->hooks->WorldCreated(serial, width, height);
    return command->Leave(0);
}

HostError DisposeWorld(void* effectRef, HostWorld* world) {
    CommandState* command = CommandFor(effectRef, "dispose world");
    if (command == nullptr) return kErrBadCall;
    const uint64_t serial = world != nullptr ? SerialOf(*world) : 0;
    const bool found = world != nullptr && command->worlds.Remove(serial, world->data,
                                                                   command->session != nullptr ? &command->session->spareWorld : nullptr);
    // A failing dispose still frees the world: the module counts it as returned.
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::DisposeWorld;
        if (world != nullptr) {
            call.width = world->width;
            call.height = world->height;
        }
        call.world = found ? serial : 0;
        if (const auto code = command->Enter(std::move(call))) return *code;
    }
    if (!found) {
        command->Problem("dispose of a world that is not live");
        return command->Leave(kErrBadCall);
    }
    return command->Leave(0);
}

const host::HostWorldSuite2 kWorldSuite{&CreateWorld, &DisposeWorld};

// --- Render Threads Suite --------------------------------------------------------------------

int32_t ThreadsForRender(void* effectRef) {
    CommandState* command = CommandFor(effectRef, "threads for render");
    if (command == nullptr) return 1;
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::RenderThreads;
        command->Enter(std::move(call));  // a count, not a code: no fault answers it
    }
    const int32_t threads = command->ToldThreads();
    if (command->renderResult != nullptr) command->renderResult->threadsTold = threads;
    return command->Leave(threads);
}

const host::HostRenderThreadsSuite1 kRenderThreadsSuite{&ThreadsForRender};

// Our math callbacks are plain functions counted per thread: any thread may call them.
uint32_t RenderFlags(void*) { return host::kRenderFlagMathAnyThread; }

// The threads of the render's session; not recorded, since they are no host resource the module
// must give back (the session joins them whatever the module does).
HostError StartWorkers(void* effectRef, int32_t count, void (*body)(void*, int32_t), void* context) {
    CommandState* command = CommandFor(effectRef, "start workers");
    if (command == nullptr || command->session == nullptr) return kErrBadCall;
    return command->session->Start(count, body, context, command) ? 0 : kErrBadCall;
}

HostError JoinWorkers(void* effectRef) {
    CommandState* command = CommandFor(effectRef, "join workers");
    if (command == nullptr || command->session == nullptr) return kErrBadCall;
    command->session->Join();
    return 0;
}

const host::HostRenderThreadsSuite2 kRenderThreadsSuite2{&ThreadsForRender, &RenderFlags, &StartWorkers,
                                                         &JoinWorkers};

// --- Basic suite -----------------------------------------------------------------------------

HostError AcquireSuite(const char* name, int32_t version, const void** suite) {
    CommandState* command = ActiveCommand();
    if (command == nullptr) return kErrBadCall;
    const std::string_view wanted = name != nullptr ? name : "";
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::AcquireSuite;
        call.text = wanted;
        call.version = version;
        if (const auto code = command->Enter(std::move(call))) {
            if (suite != nullptr) *suite = nullptr;  // code 0: success without a suite
            return *code;
        }
    }
    if (name == nullptr || suite == nullptr) {
        command->Problem("suite acquisition with a null name or place");
        return command->Leave(kErrBadCall);
    }
    const void* offered = nullptr;
    if (wanted == host::kWorldSuiteName && version == host::kWorldSuiteVersion) {
        offered = &kWorldSuite;
    } else if (wanted == host::kRenderThreadsSuiteName) {
        if (version == host::kRenderThreadsSuiteVersion) offered = &kRenderThreadsSuite;
        if (version == host::kRenderThreadsSuiteVersion2) offered = &kRenderThreadsSuite2;
    }
    *suite = offered;
    return command->Leave(offered != nullptr ? 0 : kErrBadCall);  // a suite this host does not have
}

// Suites are tables of ours that need no giving back; what a module holds is the audit's to count.
HostError ReleaseSuite(const char* name, int32_t version) {
    CommandState* command = ActiveCommand();
    if (command == nullptr) return kErrBadCall;
    if (command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::ReleaseSuite;
        call.text = name != nullptr ? name : "";
        call.version = version;
        if (const auto code = command->Enter(std::move(call))) return *code;
    }
    return command->Leave(0);
}

}  // namespace

const host::HostBasicSuite kBasicSuite{&AcquireSuite, &ReleaseSuite};

}  // namespace tressa::modulehost::detail
