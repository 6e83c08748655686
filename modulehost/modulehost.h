// A host of our own: loads the effect module by path and drives it as the compositing host does,
// through the records and callbacks of host_api.h. This is the host the tool, the Python package
// and the GEGL operation render through; it does the work the module asks and nothing else. The
// audit (hostaudit/hostaudit.h) layers over it through CommandHooks.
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

namespace tressa::modulehost {

using host::HostError;
using tressa::DeclaredParam;

class CommandHooks;  // command_hooks.h

namespace detail {
class SharedLibrary;
class RenderSession;
}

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
    std::vector<DeclaredParam> declared;  // parameters added during this command, in order

    bool Succeeded() const { return code == 0; }
    // One line, for error messages.
    std::string Summary() const { return "result " + std::to_string(code); }
};

struct CommandRequest {
    int32_t command = 0;
    host::HostOutData out{};      // the output record as the host fills it before the call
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
    // False when no frame follows this one: the temporary world's bytes are then freed as the
    // render ends rather than kept for the next frame, so the caller's write has their memory.
    bool moreFrames = true;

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
    // Loads the module, registers it, sends Global Setup and Params Setup (each through the hooks
    // `hooksFor` gives for its command, when set). Throws std::runtime_error with a one-line
    // message when any step fails, its hooks found a problem or the parameters declared are not
    // what `declarations` asks.
    static std::unique_ptr<Module> Load(const std::string& path, Declarations declarations = Declarations::AsTheTable,
                                        const std::function<CommandHooks*(int32_t command)>& hooksFor = {});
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

    // Calls PluginDataEntryFunction2 again.
    Registration Register(CommandHooks* hooks = nullptr) const;
    // Sends any command with no parameter array and no output image.
    CommandResult Send(const CommandRequest& request, CommandHooks* hooks = nullptr) const;
    // The About text; throws std::runtime_error when the command fails.
    std::string About() const;
    // Renders one frame through MainEntry. Throws std::invalid_argument when the images do not
    // fit together (an output without pixels, sizes or depths that differ); an input may have
    // none, which the module renders as a layer with nothing opaque.
    [[nodiscard]] RenderResult Render(const RenderRequest& request, CommandHooks* hooks = nullptr) const;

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

}  // namespace tressa::modulehost
