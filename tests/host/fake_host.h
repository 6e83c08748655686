// A small in-test host: the records and callbacks the adapter calls, each call logged as a line
// ("checkout 8", "acquire PF World Suite 2", "threads", ...), with chosen answers for the fault cases.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host_api.h"

namespace tressa::host::testing {

// Tests hand its in and out records to the adapter. The constructor fills the callback tables;
// each callback finds its host again, through the effect reference or through Current(), logs the
// call and gives the answer the test set in the public fields.
class FakeHost {
public:
    FakeHost() {
        // One host at a time on a thread: a second one takes over this slot, and the destructor
        // empties it whichever host it held.
        Current() = this;
        interact.addParam = &AddParam;
        interact.checkoutParam = &CheckoutParam;
        interact.checkinParam = &CheckinParam;
        interact.progress = &Progress;
        utils.copy = &Copy;
        utils.ansi = HostAnsiCallbacks{&Format, [](double x) { return std::sin(x); }, [](double x) { return std::cos(x); },
                                       [](double x) { return std::sqrt(x); },
                                       [](double x, double y) { return std::pow(x, y); }};
        basic.acquireSuite = &AcquireSuite;
        basic.releaseSuite = &ReleaseSuite;
        worldSuite.createWorld = &CreateWorld;
        worldSuite.disposeWorld = &DisposeWorld;
        threadsSuite.threadsForRender = &ThreadsForRender;
        // The host's own address is the effect reference that Of() casts back. With the table
        // pointers below it ties the records to this object, which is why copying is deleted.
        in.effectRef = this;
        in.interact = &interact;
        in.utils = &utils;
        // These three show up in the log: a check-out of parameter 8 that passes them on reads
        // "checkout 8 at 300/10/30".
        in.currentTime = 300;
        in.timeStep = 10;
        in.timeScale = 30;
        in.downsampleX = in.downsampleY = in.pixelAspect = HostRational{1, 1};
        in.basicSuite = &basic;
    }
    ~FakeHost() { Current() = nullptr; }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    HostInData in{};
    HostOutData out{};
    HostInteractCallbacks interact{};
    HostUtilCallbacks utils{};
    HostBasicSuite basic{};
    HostWorldSuite2 worldSuite{};
    HostRenderThreadsSuite1 threadsSuite{};

    std::vector<std::string> calls;
    // Copies of the definitions that were accepted, in order; a refused one is not among them.
    std::vector<HostParamDef> declared;

    // Answers. A *At value is the 1-based call that answers with the code; 0: never.
    int32_t refuseAddAt = 0;
    HostError refuseAddCode = 0;
    HostError checkoutResult = 0;
    HostError checkinResult = 0;
    HostError createResult = 0;
    HostError disposeResult = 0;
    HostError acquireResult = 0;
    // Makes an acquire report success and still hand out a null suite, whichever suite is asked
    // for.
    bool acquireGivesNoSuite = false;
    // The threads suite, which only our own hosts offer: by default success without a suite, as
    // the compositing host answers a suite it does not know.
    bool offersThreadsSuite = false;
    int32_t threadsAnswer = 0;
    bool createWithoutPixels = false;
    bool createNarrower = false;  // one pixel narrower than asked
    // The pointers are the caller's and are not owned here; they may be compared after the call,
    // but followed only while the caller's records live.
    HostWorld* copySource = nullptr;  // the records the last copy was given
    HostWorld* copyDestination = nullptr;
    const void* copySourcePixels = nullptr;  // read at the copy: the record may be gone afterwards
    HostWorld mapLayer{};  // what a check-out of parameter 8 hands out; null data: no layer chosen

private:
    // Returns a reference to the slot so that the constructor and destructor can set it. It is
    // separate for each thread, so suites have to be acquired and released on the thread that made
    // the host.
    static FakeHost*& Current() {
        static thread_local FakeHost* current = nullptr;  // the suite callbacks get no effect reference
        return current;
    }
    static FakeHost& Of(void* effectRef) { return *static_cast<FakeHost*>(effectRef); }
    void Log(std::string line) { calls.push_back(std::move(line)); }

    static HostError AddParam(void* ref, int32_t index, HostParamDef* def) {
        FakeHost& host = Of(ref);
        host.Log("add " + std::to_string(index));
        // The number of the call is taken from the definitions stored so far: with refuseAddAt at
        // 3, two are stored and the third is refused. A refusal stores nothing, so another add
        // after it is refused too.
        if (static_cast<int32_t>(host.declared.size()) + 1 == host.refuseAddAt) return host.refuseAddCode;
        host.declared.push_back(*def);
        return 0;
    }
    static HostError CheckoutParam(void* ref, int32_t index, int32_t time, int32_t step, uint32_t scale,
                                   HostParamDef* def) {
        FakeHost& host = Of(ref);
        host.Log("checkout " + std::to_string(index) + " at " + std::to_string(time) + "/" + std::to_string(step) +
                 "/" + std::to_string(scale));
        // Fills the record afresh whichever index is asked for. The id is what lets CheckinParam
        // log which parameter came back, and the image shares its pixels with mapLayer.
        std::memset(def, 0, sizeof *def);
        def->id = index;
        def->u.layer.image = host.mapLayer;
        return host.checkoutResult;  // a failing host may still have written the record
    }
    static HostError CheckinParam(void* ref, HostParamDef* def) {
        Of(ref).Log("checkin " + std::to_string(def->id));
        return Of(ref).checkinResult;
    }
    static HostError Progress(void* ref, int32_t, int32_t) {
        Of(ref).Log("progress");
        return 0;
    }
    static HostError Copy(void* ref, HostWorld* source, HostWorld* destination, const HostRect* sourceRect,
                          const HostRect* destinationRect) {
        FakeHost& host = Of(ref);
        host.Log(sourceRect == nullptr && destinationRect == nullptr ? "copy" : "copy with rectangles");
        host.copySource = source;
        host.copyDestination = destination;
        host.copySourcePixels = source->data;
        // Pixels are copied only between worlds of equal size. With other sizes the call is still
        // logged and answers success, but the destination keeps what it had.
        if (source->width == destination->width && source->height == destination->height) {
            // The rows of the two worlds may have different lengths in bytes, so each side steps
            // by its own and the shorter one is copied: 48 and 32 bytes a row copy 32.
            const int32_t rowBytes = std::min(source->rowBytes, destination->rowBytes);
            for (int32_t y = 0; y < source->height; ++y) {
                std::memcpy(static_cast<char*>(destination->data) + y * destination->rowBytes,
                            static_cast<const char*>(source->data) + y * source->rowBytes, rowBytes);
            }
        }
        return 0;
    }
    static int32_t Format(char* buffer, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = std::vsprintf(buffer, format, args);
        va_end(args);
        return n;
    }
    static HostError AcquireSuite(const char* name, int32_t version, const void** suite) {
        FakeHost& host = *Current();
        host.Log(std::string("acquire ") + name + " " + std::to_string(version));
        // An error leaves the caller's suite pointer untouched; the success path always writes it,
        // with null for a name or version that is not known.
        if (host.acquireResult != 0) return host.acquireResult;
        const void* known = nullptr;
        if (std::strcmp(name, kWorldSuiteName) == 0 && version == kWorldSuiteVersion) known = &host.worldSuite;
        if (std::strcmp(name, kRenderThreadsSuiteName) == 0 && version == kRenderThreadsSuiteVersion &&
            host.offersThreadsSuite)
            known = &host.threadsSuite;
        *suite = host.acquireGivesNoSuite ? nullptr : known;
        return 0;
    }
    static HostError ReleaseSuite(const char* name, int32_t version) {
        Current()->Log(std::string("release ") + name + " " + std::to_string(version));
        return 0;
    }
    static int32_t ThreadsForRender(void* ref) {
        FakeHost& host = Of(ref);
        host.Log("threads");
        return host.threadsAnswer;
    }
    static HostError CreateWorld(void* ref, int32_t width, int32_t height, uint8_t clear, int32_t format,
                                 HostWorld* world) {
        FakeHost& host = Of(ref);
        host.Log("create " + std::to_string(width) + "x" + std::to_string(height) + " clear " +
                 std::to_string(clear) + " format " + std::to_string(format));
        // A refused creation is already in the log, but the caller's record is left as it was.
        if (host.createResult != 0) return host.createResult;
        std::memset(world, 0, sizeof *world);
        // The narrower answer changes the width and row length in the record, while the buffer is
        // still allocated for the width asked for.
        world->width = host.createNarrower ? width - 1 : width;
        world->height = height;
        world->rowBytes = world->width * 4;
        if (!host.createWithoutPixels) {
            // Four bytes a pixel, whatever format was asked for, and zeroed whatever clear says.
            // The host keeps the buffer, so the pointer stays valid while more worlds are added.
            host.worlds.push_back(std::make_unique<std::vector<unsigned char>>(std::size_t(width) * height * 4));
            world->data = host.worlds.back()->data();
        }
        return 0;
    }
    static HostError DisposeWorld(void* ref, HostWorld* world) {
        FakeHost& host = Of(ref);
        // Nothing is freed here: the pixels live as long as the host, so a test can still read
        // them after the adapter has disposed of the world.
        host.Log(std::string("dispose") + (world->data == nullptr ? " (no pixels)" : ""));
        return host.disposeResult;
    }

    std::vector<std::unique_ptr<std::vector<unsigned char>>> worlds;
};

}  // namespace tressa::host::testing
