// The tool's commands. Each returns the exit status or throws ToolError with a one-line message.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "host_api.h"
#include "hostaudit.h"
#include "modulehost.h"
#include "render_options.h"

namespace tressa::cli {

// INPUT, OUTPUT and the map layer may hold a frame number (%d, %04d; see frame_sequence.h); with
// `frames` each frame of the range is rendered with its own time and keyframed values.
struct RenderOptions {
    std::string input;                 // empty: the built-in sample
    std::string output;
    std::string mapLayer;              // empty: the effect's own layer
    std::string matte;                 // "SOURCE:CHANNEL" (frontend/matte.h); empty: the layer's own alpha
    bool over = false;                 // write the hair over the input, not the hair alone
    std::string format;                // --format; empty: from the output's name
    bool floatOutput = false;          // --float: 32-bit float samples (OpenEXR, TIFF)
    std::string frames;                // "FIRST-LAST" or "FRAME"; empty: one frame, number 0
    std::string fps;                   // "25" or "30000/1001"; empty: 25
    int32_t jobs = 0;                  // frames rendered at once; 0: one per core, as many as fit in memory
    int32_t threads = 0;               // threads of one frame; 0: the cores shared among the frames at once
    std::string compression;           // --compression; empty: the writer's default
    bool keepGoing = false;            // skip missing or unreadable frames, exit 2 at the end
    int32_t depth = 0;                 // 8 or 16; 0: 16 for a 16-bit input, else 8
    std::vector<std::string> sets;     // "LABEL=VALUE", later ones win
    std::string preset;                // JSON file; --set wins over it
    std::string look;                  // a named look (frontend/looks.h); --preset and --set win over it
    std::string downsample;            // "N/D" or "N/D,N/D"
    std::string pixelAspect;           // "N/D"
    bool quiet = false;
    bool forceProgress = false;        // draw the bar even when stderr is not a terminal
    bool verbose = false;              // print the settings used
    bool force = false;                // replace a read-only output
    bool audit = false;                // render through the auditing host; a finding fails the frame
};

// Loads the module: `pluginPath`, or the one beside the tool when empty.
std::unique_ptr<modulehost::Module> LoadModule(const std::string& pluginPath);
// The same under the audit, its setup commands audited too.
std::unique_ptr<hostaudit::Module> LoadAuditedModule(const std::string& pluginPath);

// What a render did with each frame, for tests and --verbose.
struct FrameRecord {
    int64_t frame = 0;
    int32_t time = 0, timeStep = 0;
    uint32_t timeScale = 0;
    std::vector<int32_t> checkoutTimes;  // times of the Map Layer check-outs, as our host recorded them
    std::vector<std::string> mapFiles;   // the map layer file handed out at each of them ("" for none)
    int32_t threadsTold = 0;             // threads the module was told it may use for this frame
    std::string output;                  // the file written
};
struct RenderLog {
    std::vector<FrameRecord> frames;     // the frames written, by frame number
};

// What becomes of the run's module, images and threads once its outputs are written.
enum class RenderTeardown {
    kFull,            // freed and joined: RunRender returns
    kExitOnSuccess,   // a run that ended well ends the process there, sparing the teardown
};
// `log`, when given, receives a record of every frame written.
int RunRender(const RenderOptions& options, const std::string& pluginPath, RenderLog* log = nullptr,
              RenderTeardown teardown = RenderTeardown::kFull);
// The parameters of the table, once the module loaded is known to declare them.
int RunParams(bool json, std::ostream& out);
// Runs the Python package's farm with the arguments after `farm`; returns only when it cannot.
int RunFarm(int argc, char** argv);
// `tressa looks`: each look's name, its line and its thumbnail.
int RunLooks(std::ostream& out);
int RunAbout(const modulehost::Module& module, std::ostream& out);
int RunInfo(const modulehost::Module& module, std::ostream& out);
// `tressa info IMAGE`: the file's format, size, samples and colour metadata.
int RunImageInfo(const std::string& path, std::ostream& out);

struct PreviewOptions {
    std::string image;   // handed to the page; empty: the page's own sample
    int32_t port = 0;    // 0: an ephemeral port
    bool noOpen = false; // print the address, start no browser
    std::string page;    // the page to serve; empty: the installed one (DefaultPagePath)
};
// The installed page (share/tressa/web/index.html beside bin/tressa), or for the build tree's tool
// the one web/build.sh builds; empty when there is none.
std::string DefaultPagePath();
// `tressa preview`: serves the page until Ctrl-C, which ends it with status 0.
int RunPreview(const PreviewOptions& options, std::ostream& out);

}  // namespace tressa::cli
