// A host of our own: loads the effect module by path and drives it as the compositing host does,
// through the records and callbacks of host_api.h. Every callback call is recorded, every borrowed
// resource is audited, and any callback can be made to fail, so tests and tools see exactly what
// the module asked of its host.
//
// Thread safety: a loaded Module is immutable; Send, About and Render may run at once on several
// threads. Each command gets its own call state, reached by the callbacks through the effect
// reference (and, for the callbacks that take none, through the calling thread's active command).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "declared_param.h"
#include "host_api.h"
#include "pixel.h"
#include "params/param_values.h"
#include "render_settings.h"

namespace tressa::minihost {

using host::HostError;

namespace detail {
class SharedLibrary;
class RenderSession;
}

// The callbacks a module can call, for the record and for fault injection.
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
const char* CallKindName(CallKind kind);

// One callback call, in the order made. Fields not used by a kind stay zero or empty.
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
    std::string text;           // suite name; Sprintf: the formatted text; AddParam: the label
    HostError result = 0;       // what the callback returned (Sprintf: its character count;
                                // RenderThreads: the threads told)
    bool injected = false;      // the result came from a fault, not from doing the work
};

// Calls to the math callbacks, counted (a render makes millions; they are not recorded one by one).
struct MathCounts {
    int64_t sin = 0, cos = 0, sqrt = 0, pow = 0;
};

// What went wrong with the module's use of its host. Empty when every resource was given back
// exactly as borrowed.
struct Audit {
    std::vector<std::string> problems;
    bool Clean() const { return problems.empty(); }
};

struct Faults {
    struct At {
        CallKind kind;
        int32_t nth;        // 1-based, counted per kind within one command
        HostError code;     // what the call returns instead of doing its work
    };
    std::vector<At> failAt;
    bool noBasicSuite = false;              // the input record carries a null basic suite
    HostError acquireFails = 0;             // non-zero: every suite acquisition returns it
    bool acquireReturnsNullSuite = false;   // acquisition reports success without a suite
    bool noRenderThreadsSuite = false;      // the threads suite is not offered, as by the compositing host
    bool renderThreadsSuiteVersion1Only = false;  // only its first version, as by a host of that version
    bool createWorldWithoutPixels = false;  // create world reports success with a null pixel pointer
    int32_t cancelAtProgress = 0;           // 1-based progress report answered with cancelCode; 0: never
    HostError cancelCode = 1;
};

using tressa::DeclaredParam;

struct Registration {
    int32_t calls = 0;            // times the callback was called
    bool hostPointerKept = false; // argument 1 was our pointer
    std::string name, matchName, category, entryPointName;
    int32_t kind = 0;
    int32_t interfaceMajor = 0, interfaceMinor = 0, reservedInfo = 0;
    std::string supportUrl;
    HostError result = 0;         // what PluginDataEntryFunction2 returned
};

// The common part of every command's outcome.
struct CommandResult {
    HostError code = 0;           // what MainEntry returned
    host::HostOutData out{};      // the output record after the call
    std::vector<CallRecord> calls;
    MathCounts math;
    Audit audit;
    std::vector<DeclaredParam> declared;  // parameters added during this command, in order

    // True when the module returned 0 and the audit is clean.
    bool Succeeded() const { return code == 0 && audit.Clean(); }
    // One line: the code and the first audit problem, for error messages.
    std::string Summary() const;
    // One line a call, for failure messages.
    std::string CallLog() const;
    int32_t Count(CallKind kind) const;
};

struct CommandRequest {
    int32_t command = 0;
    host::HostOutData out{};      // the output record as the host fills it before the call
    Faults faults;
};

// The map layer for a check-out at a given time: an image with null pixels means no layer chosen.
using MapLayerAt = std::function<ImageWorld(int32_t time, int32_t timeStep, uint32_t timeScale)>;

struct RenderRequest {
    ImageWorld input;             // entry 0 of the parameter array; 8 or 16 bits per channel, or none
    ImageWorld output;            // same size and depth as the input; written by the module
    ParamValues params;           // host form, one entry for each declared parameter (default: the declared defaults)
    ImageWorld mapLayer{};        // the chosen Map Layer, of the output's depth; null pixels: none chosen
    MapLayerAt mapLayerAt;        // when set, asked at each check-out instead of mapLayer
    int32_t currentTime = 0;
    int32_t timeStep = 1;
    uint32_t timeScale = 30;
    host::HostRational downsampleX{1, 1};
    host::HostRational downsampleY{1, 1};
    host::HostRational pixelAspect{1, 1};
    int32_t quality = 0;
    // Threads one frame may use, as "Tressa Render Threads Suite" tells the module. 0: all cores
    // this process may use (its CPU affinity and CPU quota, at least 1). Any other value is told as it is, out
    // of range included, so that tests can hand the module answers it must clamp. A caller
    // rendering several frames at once gives each its share of the cores.
    int32_t renderThreads = 0;
    // Answer to each progress report; non-zero asks the module to stop. Default: always 0.
    std::function<HostError(int32_t current, int32_t total)> progress;
    Faults faults;
    int32_t tempPaddingBytes = 12;  // row padding of created worlds (3 pixels: stride != width * 4)
    unsigned char tempFill = 0xA5;  // fill of worlds created without the clear flag

    RenderRequest();              // params set to the declared defaults
};

struct RenderResult : CommandResult {
    std::vector<int32_t> checkoutTimes;  // time of every Map Layer check-out, in order
    int32_t threadsTold = 0;             // the last answer to threadsForRender; 0: never asked
};

// What Load asks of the parameters a module declares at Params Setup.
enum class Declarations {
    AsTheTable,  // the rows of params/parameter_table.h, which every front end reads values by
    AnyInOrder,  // ids 1 to n in order, n at most the table's: modules made to test the host
};

class Module {
public:
    // Loads the module, registers it, sends Global Setup and Params Setup. Throws
    // std::runtime_error with a one-line message when any step fails, its audit is not clean or
    // the parameters declared are not what `declarations` asks.
    static std::unique_ptr<Module> Load(const std::string& path, Declarations declarations = Declarations::AsTheTable);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& Path() const { return path_; }
    const Registration& GetRegistration() const { return registration_; }
    const CommandResult& GlobalSetup() const { return globalSetup_; }
    const CommandResult& ParamsSetup() const { return paramsSetup_; }
    const std::vector<DeclaredParam>& Params() const { return paramsSetup_.declared; }
    uint32_t Version() const { return globalSetup_.out.version; }
    int32_t Flags() const { return globalSetup_.out.flags; }
    int32_t Flags2() const { return globalSetup_.out.flags2; }
    int32_t ParamCount() const { return paramsSetup_.out.paramCount; }

    // Calls PluginDataEntryFunction2 again, with faults on the registration callback.
    Registration Register(const Faults& faults = {}) const;
    // Sends any command with no parameter array and no output image.
    CommandResult Send(const CommandRequest& request) const;
    // The About text; throws std::runtime_error when the command fails.
    std::string About() const;
    // Renders one frame through MainEntry. Throws std::invalid_argument when the images do not
    // fit together (an output without pixels, sizes or depths that differ); an input may have
    // none, which the module renders as a layer with nothing opaque.
    [[nodiscard]] RenderResult Render(const RenderRequest& request) const;

    host::MainEntryFunction MainEntry() const { return mainEntry_; }

private:
    Module();

    std::string path_;
    std::unique_ptr<detail::SharedLibrary> library_;
    host::MainEntryFunction mainEntry_ = nullptr;
    host::PluginDataEntryFunction pluginDataEntry_ = nullptr;
    Registration registration_;
    CommandResult globalSetup_;
    CommandResult paramsSetup_;
    // Sessions of renders that have ended, each taken by one render at a time: their threads and
    // temporary world bytes serve the next frames. Destroyed before the library is unloaded.
    mutable std::mutex sessionsMutex_;
    mutable std::vector<std::unique_ptr<detail::RenderSession>> idleSessions_;
};

// The host form of an image view, and back.
host::HostWorld ToHostWorld(const ImageWorld& image, host::HostRational pixelAspect = {1, 1});
ImageWorld ToImageWorld(const host::HostWorld& world);

}  // namespace tressa::minihost
