// The suites: the basic suite that hands out the others, the World Suite and the render threads
// suite.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "callback_tables.h"
#include "command_state.h"

namespace tressa::minihost::detail {
namespace {

using host::HostWorld;

// 2 GiB, and a world of exactly this size is still allowed.
constexpr int64_t kMaxWorldBytes = int64_t{1} << 31;

// --- World Suite -----------------------------------------------------------------------------

uint64_t SerialOf(const HostWorld& w) {
    // Copied bytewise, so the reserved field needs no particular alignment.
    uint64_t serial;
    std::memcpy(&serial, w.reserved, sizeof(serial));
    return serial;
}

// Every refusal leaves the caller's record untouched: it is written only once the world has its
// bytes. A success puts the world among the live ones, from which DisposeWorld must take it.
HostError CreateWorld(void* effectRef, int32_t width, int32_t height, uint8_t clear, int32_t pixelFormat,
                      HostWorld* world) {
    CommandState* command = CommandFor(effectRef, "create world");
    if (command == nullptr) return kErrBadCall;
    // Read before Record adds the entry, so it is the index of this very call in the list.
    const size_t callNumber = command->result.calls.size();
    CallRecord& call = command->Record(CallKind::CreateWorld);
    call.width = width;
    call.height = height;
    call.clear = clear;
    call.pixelFormat = pixelFormat;
    // A broken rule is noted for the audit but does not stop the call.
    if (!command->borrowed.HoldsWorldSuite()) command->Problem("create world without holding the World Suite");
    // A planned fault answers before the arguments are checked, and no world is made for it.
    if (command->faults.Answers(CallKind::CreateWorld, call)) return call.result;
    if (world == nullptr || pixelFormat != host::kPixelFormatArgb32 || width <= 0 || height <= 0) {
        command->Problem(world == nullptr                            ? "create world into a null record"
                         : pixelFormat != host::kPixelFormatArgb32 ? "create world in an unknown pixel format"
                                                                   : "create world of no area");
        return call.result = kErrBadCall;
    }
    // A render with a width of 100 and the default padding gets rows of 412 bytes. Negative
    // padding counts as 0, and 64-bit arithmetic keeps a huge width from overflowing.
    const int64_t rowBytes = int64_t{width} * 4 + std::max(0, command->render ? command->render->tempPaddingBytes : 0);
    // The stride must also fit the 32-bit rowBytes field of the record.
    if (rowBytes > INT32_MAX || rowBytes * height > kMaxWorldBytes) return call.result = host::kErrOutOfMemory;
    LiveWorld live{command->borrowed.NextWorldSerial(), {}, nullptr, width, height, callNumber};
    if (command->faults.Planned().createWorldWithoutPixels) {
        // The world still counts as live, with a null data pointer and no bytes, so the module
        // owes its disposal even here.
        call.injected = true;
    } else {
        const size_t bytes = static_cast<size_t>(rowBytes * height);
        RenderSession* session = command->session;
        // Only an exact match in size is reused. The byte count here is above 0, so an empty spare
        // never matches.
        if (session != nullptr && session->spareWorld.size() == bytes) {
            // The last frame's world: not cleared means whatever is there, so it is only filled
            // when asked to be clear, and no page of it faults in again.
            live.bytes = std::move(session->spareWorld);
            // Leaves the spare empty, so a second world in the same frame gets memory of its own.
            session->spareWorld.clear();
            if (clear) std::fill(live.bytes.begin(), live.bytes.end(), 0);
        } else {
            try {
                // A fresh world that is not to be cleared is filled with the render's tempFill, or
                // 0xA5 outside a render.
                live.bytes.assign(bytes, clear ? 0 : (command->render ? command->render->tempFill : 0xA5));
            } catch (const std::bad_alloc&) {
                return call.result = host::kErrOutOfMemory;
            }
        }
        // Moving a vector keeps its buffer in place, so this address stays good when live is moved
        // at the end.
        live.data = live.bytes.data();
    }
    *world = HostWorld{};
    world->data = live.data;
    world->rowBytes = static_cast<int32_t>(rowBytes);
    world->width = width;
    world->height = height;
    world->extent = {0, 0, width, height};
    world->pixelAspect = command->render ? command->render->pixelAspect : host::HostRational{1, 1};
    // The serial travels in the record, and DisposeWorld reads it back to find the world.
    std::memcpy(world->reserved, &live.serial, sizeof(live.serial));
    command->borrowed.AddWorld(std::move(live));
    return 0;
}

HostError DisposeWorld(void* effectRef, HostWorld* world) {
    CommandState* command = CommandFor(effectRef, "dispose world");
    if (command == nullptr) return kErrBadCall;
    CallRecord& call = command->Record(CallKind::DisposeWorld);
    if (!command->borrowed.HoldsWorldSuite()) command->Problem("dispose world without holding the World Suite");
    bool found = false;
    if (world != nullptr) {
        call.width = world->width;
        call.height = world->height;
        // The world is looked up by serial and data pointer together. When there is a session, its
        // spare is passed along to take the bytes for the next CreateWorld.
        found = command->borrowed.RemoveWorld(SerialOf(*world), world->data,
                                              command->session != nullptr ? &command->session->spareWorld : nullptr);
    }
    // A failing dispose still frees the world: the module counts it as returned.
    if (command->faults.Answers(CallKind::DisposeWorld, call)) return call.result;
    // Reached only without a planned fault; a null record also ends here, since nothing was looked
    // up for it.
    if (!found) {
        command->Problem("dispose of a world that is not live");
        return call.result = kErrBadCall;
    }
    return 0;
}

const host::HostWorldSuite2 kWorldSuite{&CreateWorld, &DisposeWorld};

// --- Render Threads Suite --------------------------------------------------------------------

int32_t ThreadsForRender(void* effectRef) {
    CommandState* command = CommandFor(effectRef, "threads for render");
    // This callback returns a count and has no way to report an error, so a call without a command
    // is told one thread.
    if (command == nullptr) return 1;
    CallRecord& call = command->Record(CallKind::RenderThreads);
    // Both versions of the suite share this function, so holding either one is enough.
    if (!command->borrowed.Holds(host::kRenderThreadsSuiteName, host::kRenderThreadsSuiteVersion) &&
        !command->borrowed.Holds(host::kRenderThreadsSuiteName, host::kRenderThreadsSuiteVersion2))
        command->Problem("threads for render asked without holding the Render Threads Suite");
    const int32_t threads = command->ToldThreads();
    // Null for a command that is not a render; the answer is then only in the call record.
    if (command->renderResult != nullptr) command->renderResult->threadsTold = threads;
    return call.result = threads;
}

const host::HostRenderThreadsSuite1 kRenderThreadsSuite{&ThreadsForRender};

// Our math callbacks are plain functions counted per thread: any thread may call them.
uint32_t RenderFlags(void*) { return host::kRenderFlagMathAnyThread; }

// The threads of the render's session; not recorded, since they are no host resource the module
// must give back (the session joins them whatever the module does).
HostError StartWorkers(void* effectRef, int32_t count, void (*body)(void*, int32_t), void* context) {
    CommandState* command = CommandFor(effectRef, "start workers");
    if (command == nullptr || command->session == nullptr) return kErrBadCall;
    // Start refuses a count of 0 or less, a null body, and a second start before the join; the
    // module sees each as the same error code.
    return command->session->Start(count, body, context, command) ? 0 : kErrBadCall;
}

HostError JoinWorkers(void* effectRef) {
    CommandState* command = CommandFor(effectRef, "join workers");
    if (command == nullptr || command->session == nullptr) return kErrBadCall;
    // Returns at once when nothing was started, so a needless join also succeeds.
    command->session->Join();
    return 0;
}

const host::HostRenderThreadsSuite2 kRenderThreadsSuite2{&ThreadsForRender, &RenderFlags, &StartWorkers,
                                                         &JoinWorkers};

// --- Basic suite -----------------------------------------------------------------------------

HostError AcquireSuite(const char* name, int32_t version, const void** suite) {
    // There is no effect reference among the arguments, so the command is the one active on the
    // calling thread. A call from a thread without one is refused and leaves no record.
    CommandState* command = ActiveCommand();
    if (command == nullptr) return kErrBadCall;
    CallRecord& call = command->Record(CallKind::AcquireSuite);
    call.text = name != nullptr ? name : "";
    call.version = version;
    // Comes before the null checks, so the place for the suite may itself be null here.
    if (command->faults.Answers(CallKind::AcquireSuite, call)) {
        if (suite != nullptr) *suite = nullptr;  // code 0: success without a suite
        return call.result;
    }
    if (name == nullptr || suite == nullptr) {
        command->Problem("suite acquisition with a null name or place");
        return call.result = kErrBadCall;
    }
    const Faults& planned = command->faults.Planned();
    // These two general faults return before anything is borrowed, so the module owes no release
    // for them.
    if (planned.acquireFails != 0) {
        call.injected = true;
        return call.result = planned.acquireFails;
    }
    if (planned.acquireReturnsNullSuite) {
        call.injected = true;
        *suite = nullptr;
        return 0;
    }
    const void* offered = nullptr;
    // Name and version must both match exactly; there is no falling back to another version.
    if (call.text == host::kWorldSuiteName && version == host::kWorldSuiteVersion) {
        offered = &kWorldSuite;
    } else if (call.text == host::kRenderThreadsSuiteName && !planned.noRenderThreadsSuite) {
        if (version == host::kRenderThreadsSuiteVersion) offered = &kRenderThreadsSuite;
        // Under this fault a request for the second version is refused like an unknown suite,
        // while the first is still offered.
        if (version == host::kRenderThreadsSuiteVersion2 && !planned.renderThreadsSuiteVersion1Only)
            offered = &kRenderThreadsSuite2;
    }
    if (offered == nullptr) {
        *suite = nullptr;
        return call.result = kErrBadCall;  // a suite this host does not have
    }
    // Compared with == so that the problem is noted once: a count of 3 adds no second line.
    if (command->borrowed.Acquire(call.text, version).acquisitions == 2)
        command->Problem("suite \"" + call.text + "\" acquired more than once in one command");
    *suite = offered;
    return 0;
}

HostError ReleaseSuite(const char* name, int32_t version) {
    CommandState* command = ActiveCommand();
    if (command == nullptr) return kErrBadCall;
    CallRecord& call = command->Record(CallKind::ReleaseSuite);
    call.text = name != nullptr ? name : "";
    call.version = version;
    // Taken off the books before the fault is asked for, so a release made to fail leaves nothing
    // held.
    const bool held = command->borrowed.Release(call.text, version);
    // Worlds have to be disposed before their suite is released. The check is skipped when the
    // suite was not held, which is reported further down instead.
    if (held && call.text == host::kWorldSuiteName && command->borrowed.LiveWorldCount() > 0)
        command->Problem("World Suite released while " + std::to_string(command->borrowed.LiveWorldCount()) +
                         " world(s) not disposed");
    // A failing release still counts as a release.
    if (command->faults.Answers(CallKind::ReleaseSuite, call)) return call.result;
    if (!held) {
        command->Problem("release of suite \"" + call.text + "\" v" + std::to_string(version) + ", which is not held");
        return call.result = kErrBadCall;
    }
    return 0;
}

}  // namespace

// Module::Register passes the address of this table to the module, which reaches the other suites
// through it.
const host::HostBasicSuite kBasicSuite{&AcquireSuite, &ReleaseSuite};

}  // namespace tressa::minihost::detail
