// tressa: renders the hair effect over PNG images through our own host, and reports what the
// effect module declares. Exit status: 0 success, 1 the render failed, 2 bad usage or input,
// 130 cancelled by Ctrl-C.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>

#include "commands.h"
#include "tool_error.h"
#include "value_text.h"

#ifndef TRESSA_VERSION
#define TRESSA_VERSION "unknown"
#endif

namespace {

using namespace tressa;
using namespace tressa::cli;

// An option given with an empty value is a mistake, not a request for the default.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("an empty value is not allowed") : std::string(); },
    "", "not empty");

int Run(int argc, char** argv) {
    // The farm takes its own arguments, those of render for a sequence (python3 -m tressa.farm --help).
    if (argc >= 2 && std::string(argv[1]) == "farm") return RunFarm(argc - 2, argv + 2);
    CLI::App app{"Grows lit, anti-aliased hair from the opaque parts of an image, through the Tressa effect module.",
                 "tressa"};
    app.set_version_flag("--version", std::string("tressa ") + TRESSA_VERSION);
    app.require_subcommand(1);
    app.footer("Run `tressa COMMAND --help` for the options of a command. `tressa farm ...` renders a sequence over a\n"
               "Dask cluster (the arguments of render, plus --scheduler ADDRESS; `tressa farm --help`).");

    std::string plugin;
    auto addPlugin = [&plugin](CLI::App* command) {
        command->add_option("--plugin", plugin, "The effect module to load (default: the one installed beside tressa)")
            ->type_name("PATH")
            ->check(kNotEmpty);
    };

    RenderOptions render;
    CLI::App* renderCommand =
        app.add_subcommand("render", "Render the effect over INPUT into OUTPUT: one frame, or a sequence with --frames");
    renderCommand->add_option("INPUT", render.input,
                              "An image (PNG, TIFF, OpenEXR, JPEG, DPX, TGA or BMP; - for standard input), or a frame "
                              "pattern like in_%04d.exr; default: the built-in sample")
        ->type_name("IMAGE")
        ->check(kNotEmpty);
    renderCommand->add_option("-o,--output", render.output,
                              "The image to write (PNG, TIFF, OpenEXR, DPX; JPEG with --over; - for standard output), "
                              "RGBA at the render's depth; for a sequence a pattern like out_%04d.png")
        ->required()
        ->type_name("PATH")
        ->check(kNotEmpty);
    renderCommand->add_option("--map-layer", render.mapLayer,
                              "An image or a frame pattern for the Map Layer parameter (any size; stretched)")
        ->type_name("PATH")
        ->check(kNotEmpty);
    renderCommand->add_option("--matte", render.matte,
                              "The layer's alpha from a channel before the render: FILE (its luminance), "
                              "FILE:CHANNEL, or :CHANNEL of the input itself; CHANNEL is alpha, red, green, blue, "
                              "luminance or inverse-NAME, e.g. plate.png:luminance, :inverse-luminance")
        ->type_name("SOURCE[:CHANNEL]")
        ->check(kNotEmpty);
    renderCommand->add_flag("--over", render.over,
                            "Write the hair composited over the input (with the input's own alpha), not the hair alone");
    renderCommand->add_option("--format", render.format,
                              "The output's format when its name does not say: png, tiff, exr, dpx or jpeg "
                              "(default: from the name; PNG for -o -)")
        ->type_name("FORMAT");
    renderCommand->add_flag("--float", render.floatOutput,
                            "32-bit float samples in OpenEXR (half by default) or TIFF (integer by default)");
    renderCommand->add_option("--frames", render.frames, "Render these frames, e.g. 1-120; %d or %04d in a path is the frame number")
        ->type_name("FIRST-LAST")
        ->check(kNotEmpty);
    renderCommand->add_option("--fps", render.fps, "Frames per second, whole or N/D (default 25): frame F is at time F/fps")
        ->type_name("FPS")
        ->check(kNotEmpty);
    renderCommand->add_option("-j,--jobs", render.jobs, "Frames rendered at once (default: one per core)")
        ->type_name("N")
        ->check(kNotEmpty)
        ->check(CLI::Range(1, 4096));
    renderCommand->add_option("--threads", render.threads,
                              "Threads for each frame, rendering and writing (default: the usable cores shared "
                              "among the frames at once)")
        ->type_name("N")
        ->check(CLI::Range(1, 4096));
    renderCommand->add_option("--compression", render.compression,
                              "PNG compression: fast, default, small, or a zlib level 0 to 9")
        ->type_name("LEVEL");
    renderCommand->add_flag("--keep-going", render.keepGoing,
                            "Skip a missing or unreadable frame, report it at the end and exit 2");
    renderCommand->add_option("--depth", render.depth, "Render depth; default 16 for a 16-bit INPUT, else 8")
        ->check(kNotEmpty)
        ->check(CLI::IsMember({8, 16}));
    renderCommand->add_option("--set", render.sets, "Set a parameter by its label, e.g. \"Length=40\", \"Opacity=25%\"")
        ->type_name("\"LABEL=VALUE\"")
        ->allow_extra_args(false);
    renderCommand->add_option("--preset", render.preset, "A JSON object of \"Label\": value; --set wins over it")
        ->type_name("FILE.json")
        ->check(kNotEmpty);
    renderCommand->add_option("--downsample", render.downsample, "Render at reduced resolution: 1/1 to 1/8, or X,Y")
        ->type_name("N/D[,N/D]")
        ->check(kNotEmpty);
    renderCommand->add_option("--pixel-aspect", render.pixelAspect, "The layer's pixel aspect ratio, e.g. 10/11")
        ->type_name("N/D")
        ->check(kNotEmpty);
    renderCommand->add_flag("--force", render.force, "Replace an OUTPUT that is read-only");
    renderCommand->add_flag("-q,--quiet", render.quiet, "No progress bar and no warnings");
    renderCommand->add_flag("--progress", render.forceProgress, "Show the progress bar even when stderr is not a terminal");
    renderCommand->add_flag("-v,--verbose", render.verbose, "Print the images and every parameter value used");
    addPlugin(renderCommand);
    renderCommand->footer(
        "Examples:\n"
        "  tressa render -o hair.png\n"
        "  tressa render logo.png -o fur.png --set \"Length=12\" --set \"Opacity=80%\" --set \"Color=#F0C060\"\n"
        "  tressa render logo.png -o fur.png --preset look.json --set \"Light Direction=135\"\n"
        "  tressa render photo.png -o fur.png --matte :inverse-luminance --over\n"
        "  tressa render in_%04d.png -o out_%04d.png --frames 1-120 --fps 25 --preset swing.json\n"
        "Exit status: 0 done, 1 the render failed, 2 bad usage or input (also: frames skipped by --keep-going),\n"
        "130 cancelled.");

    bool json = false;
    CLI::App* paramsCommand = app.add_subcommand("params", "List the parameters the module declares at Params Setup");
    paramsCommand->add_flag("--json", json, "As JSON, with the raw 16.16 values");
    addPlugin(paramsCommand);
    CLI::App* aboutCommand = app.add_subcommand("about", "Print the module's About text");
    addPlugin(aboutCommand);
    std::string infoImage;
    CLI::App* infoCommand = app.add_subcommand(
        "info", "Print the module's registration data and property list, or with IMAGE the image's format and colour metadata");
    infoCommand->add_option("IMAGE", infoImage, "An image file (- for standard input)")->type_name("IMAGE");
    addPlugin(infoCommand);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string where = "tressa";
        for (const CLI::App* command : app.get_subcommands()) where += " " + command->get_name();
        std::cerr << "tressa: " << tressa::frontend::Printable(e.what()) << " (see `" << where << " --help`)\n";
        return kExitBadInput;
    }

    if (renderCommand->parsed()) return RunRender(render, plugin);
    if (infoCommand->parsed() && !infoImage.empty()) return RunImageInfo(infoImage, std::cout);
    const auto module = LoadModule(plugin);
    if (paramsCommand->parsed()) return RunParams(json, std::cout);
    if (aboutCommand->parsed()) return RunAbout(*module, std::cout);
    return RunInfo(*module, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const ToolError& e) {
        // Every message on one line, whatever a file name holds.
        std::cerr << "tressa: " << tressa::frontend::Printable(e.what()) << "\n";
        return e.Code();
    } catch (const std::bad_alloc&) {
        std::cerr << "tressa: out of memory\n";
        return kExitRenderFailed;
    } catch (const std::exception& e) {
        std::cerr << "tressa: " << tressa::frontend::Printable(e.what()) << "\n";
        return kExitRenderFailed;
    }
}
