// What a layer over our host sees of one command: every callback call before its work, what the
// work lent and made, and the misuse found on the way. The host calls the hooks through a
// pointer that is null unless a caller hands one in, so a production render pays nothing for
// them. The audit (hostaudit/) is the one layer that does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host_api.h"
#include "pixel.h"

namespace tressa::modulehost {

using host::HostError;

// The callbacks a module can call.
enum class CallKind : int32_t {
    Register,       // registration callback of PluginDataEntryFunction2
    AddParam,
    CheckoutParam,
    CheckinParam,
    Progress,
    Copy,
    Sprintf,
    AcquireSuite,
    ReleaseSuite,
    CreateWorld,
    DisposeWorld,
    RenderThreads,  // threadsForRender of "Tressa Render Threads Suite"
};
inline constexpr int32_t kCallKindCount = 12;

// One callback call. Fields not used by a kind stay zero or empty.
struct CallRecord {
    CallKind kind = CallKind::Register;
    int32_t index = 0;          // AddParam: index passed; Checkout/Checkin: parameter index
    int32_t time = 0;           // CheckoutParam
    int32_t timeStep = 0;       // CheckoutParam
    uint32_t timeScale = 0;     // CheckoutParam
    int32_t current = 0;        // Progress
    int32_t total = 0;          // Progress
    int32_t width = 0;          // CreateWorld: requested; Copy: destination
    int32_t height = 0;
    int32_t sourceWidth = 0;    // Copy
    int32_t sourceHeight = 0;
    uint8_t clear = 0;          // CreateWorld
    int32_t pixelFormat = 0;    // CreateWorld
    int32_t version = 0;        // AcquireSuite/ReleaseSuite
    uint64_t world = 0;         // DisposeWorld: the serial of the live world it names; 0: none
    std::string text;           // suite name; Sprintf: the formatted text; AddParam: the label
    HostError result = 0;       // what the callback returned (Sprintf: its character count;
                                // RenderThreads: the threads told)
    bool injected = false;      // the result came from a fault, not from doing the work
};

// Calls to the math callbacks, counted (a render makes millions; they are not recorded one by one).
struct MathCounts {
    int64_t sin = 0, cos = 0, sqrt = 0, pow = 0;
};

// Runs task(i) for every i in [0, count) on the caller and the threads the host has idle.
using ShareWork = std::function<void(int32_t count, const std::function<void(int32_t)>& task)>;

// How a temporary world is made.
struct WorldPlan {
    int32_t paddingBytes = 0;     // added to every row
    bool withoutPixels = false;   // success with a null pixel pointer
    std::optional<unsigned char> fill;  // the bytes of a world made without the clear flag; none: as allocated
};

class CommandHooks {
public:
    virtual ~CommandHooks() = default;

    // A call as the module made it, before the host's work; `subject` is the record it names
    // (check-out, check-in). A code returned answers the call instead of the work.
    virtual std::optional<HostError> Enter(CallRecord call, const void* subject) = 0;
    // What the call last entered returned, with the text it formatted.
    virtual void Leave(HostError result, std::string_view text) = 0;
    // Misuse the host refused or saw.
    virtual void Problem(std::string text) = 0;
    // The record of a check-out, filled; `layer` is the image lent in it (null pixels: none).
    virtual void Lent(const host::HostParamDef* record, int32_t index, const ImageWorld& layer) = 0;
    virtual WorldPlan PlanWorld() = 0;
    virtual void WorldCreated(uint64_t serial, int32_t width, int32_t height) = 0;
    virtual bool WithholdsBasicSuite() const = 0;
    // Counts for the math callbacks of one thread in the command; null: they are not counted.
    virtual MathCounts* NewMathSlot() = 0;
    // Before MainEntry: the render's input; `share` runs work on the host's idle threads until
    // CommandEnds.
    virtual void RenderStarts(const ImageWorld& input, ShareWork share) = 0;
    // MainEntry has returned and every thread the module started is joined.
    virtual void CommandEnds() = 0;
    // Empty when nothing was found; else "; audit: ..." for the host's one-line messages.
    virtual std::string Verdict() const = 0;
};

}  // namespace tressa::modulehost
