// The options of a render, described once: the tool's `render` command (CLI11) and the farm's
// argument parser (argparse, through tressa._core.render_options()) are both made from this
// table, so their names, value names and help agree. The man page and the completions come from
// the tool's --help, so the tool's texts here are theirs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tressa {

enum class RenderOptionId : uint8_t {
    kInput, kOutput, kMapLayer, kMatte, kOver, kFormat, kFloat, kFrames, kFps, kJobs, kThreads, kCompression,
    kKeepGoing, kDepth, kSet, kPreset, kLook, kDownsample, kPixelAspect, kForce, kQuiet, kProgress, kVerbose, kAudit, kPlugin,
};

enum class OptionKind : uint8_t {
    kFlag,   // on when given
    kText,   // one value
    kTexts,  // given again for each value, in order
    kWhole,  // a whole number
};

// Rules of an option, or-ed.
inline constexpr uint32_t kOptionRequired = 1u;      // both parsers require it
inline constexpr uint32_t kOptionNotEmpty = 2u;      // the tool refuses an empty value
inline constexpr uint32_t kOptionToolOnly = 4u;      // the farm has no such option
inline constexpr uint32_t kOptionFarmRequired = 8u;  // the farm renders sequences only: it must be given there

struct RenderOptionRow {
    RenderOptionId id;
    std::string_view names;      // CLI11's form, "-o,--output"; a positional is its name alone, "INPUT"
    std::string_view valueName;  // shown for the value; empty: a flag, or the parser's own
    OptionKind kind;
    uint32_t rules;
    std::string_view help;
    int32_t least = 0, most = 0;       // the range the tool takes (a whole number); 0, 0: any
    std::array<int32_t, 2> choices{};  // the only values either parser takes; 0, 0: any
    std::string_view farmHelp = {};    // the farm's own help where the tool's would mislead there
};

inline constexpr std::array kRenderOptions = {
    RenderOptionRow{RenderOptionId::kInput, "INPUT", "IMAGE", OptionKind::kText, kOptionNotEmpty,
                    "An image (PNG, TIFF, OpenEXR, JPEG, DPX, TGA or BMP; - for standard input), or a frame "
                    "pattern like in_%04d.exr; default: the built-in sample",
                    0, 0, {}, "INPUT.png or a pattern in_%04d.png; none: the built-in sample"},
    RenderOptionRow{RenderOptionId::kOutput, "-o,--output", "PATH", OptionKind::kText,
                    kOptionRequired | kOptionNotEmpty,
                    "The image to write (PNG, TIFF, OpenEXR, DPX; JPEG with --over; - for standard output), "
                    "RGBA at the render's depth; for a sequence a pattern like out_%04d.png",
                    0, 0, {}, "a pattern out_%04d.png in a folder every worker sees"},
    RenderOptionRow{RenderOptionId::kMapLayer, "--map-layer", "PATH", OptionKind::kText, kOptionNotEmpty,
                    "An image or a frame pattern for the Map Layer parameter (any size; stretched)"},
    RenderOptionRow{RenderOptionId::kMatte, "--matte", "SOURCE[:CHANNEL]", OptionKind::kText, kOptionNotEmpty,
                    "The layer's alpha from a channel before the render: FILE (its luminance), "
                    "FILE:CHANNEL, or :CHANNEL of the input itself; CHANNEL is alpha, red, green, blue, "
                    "luminance or inverse-NAME, e.g. plate.png:luminance, :inverse-luminance"},
    RenderOptionRow{RenderOptionId::kOver, "--over", "", OptionKind::kFlag, 0,
                    "Write the hair composited over the input (with the input's own alpha), not the hair alone"},
    RenderOptionRow{RenderOptionId::kFormat, "--format", "FORMAT", OptionKind::kText, 0,
                    "The output's format when its name does not say: png, tiff, exr, dpx or jpeg "
                    "(default: from the name; PNG for -o -)"},
    RenderOptionRow{RenderOptionId::kFloat, "--float", "", OptionKind::kFlag, 0,
                    "32-bit float samples in OpenEXR (half by default) or TIFF (integer by default)"},
    RenderOptionRow{RenderOptionId::kFrames, "--frames", "FIRST-LAST", OptionKind::kText,
                    kOptionNotEmpty | kOptionFarmRequired,
                    "Render these frames, e.g. 1-120; %d or %04d in a path is the frame number"},
    RenderOptionRow{RenderOptionId::kFps, "--fps", "FPS", OptionKind::kText, kOptionNotEmpty,
                    "Frames per second, whole or N/D (default 25): frame F is at time F/fps"},
    RenderOptionRow{RenderOptionId::kJobs, "-j,--jobs", "N", OptionKind::kWhole, kOptionNotEmpty | kOptionToolOnly,
                    "Frames rendered at once (default: one per core)", 1, 4096},
    RenderOptionRow{RenderOptionId::kThreads, "--threads", "N", OptionKind::kWhole, 0,
                    "Threads for each frame, rendering and writing (default: the usable cores shared "
                    "among the frames at once)",
                    1, 4096, {}, "threads a frame may use; none: the worker machine's cores / its worker processes"},
    RenderOptionRow{RenderOptionId::kCompression, "--compression", "LEVEL", OptionKind::kText, 0,
                    "PNG compression: fast, default, small, or a zlib level 0 to 9"},
    RenderOptionRow{RenderOptionId::kKeepGoing, "--keep-going", "", OptionKind::kFlag, 0,
                    "Skip a missing or unreadable frame, report it at the end and exit 2"},
    RenderOptionRow{RenderOptionId::kDepth, "--depth", "", OptionKind::kWhole, kOptionNotEmpty,
                    "Render depth; default 16 for a 16-bit INPUT, else 8", 0, 0, {8, 16}},
    RenderOptionRow{RenderOptionId::kSet, "--set", "\"LABEL=VALUE\"", OptionKind::kTexts, 0,
                    "Set a parameter by its label, e.g. \"Length=40\", \"Opacity=25%\""},
    RenderOptionRow{RenderOptionId::kPreset, "--preset", "FILE.json", OptionKind::kText, kOptionNotEmpty,
                    "A JSON object of \"Label\": value; --set wins over it"},
    RenderOptionRow{RenderOptionId::kLook, "--look", "NAME", OptionKind::kText, kOptionNotEmpty,
                    "Start from a named look (`tressa looks` lists them); --preset and --set win over it"},
    RenderOptionRow{RenderOptionId::kDownsample, "--downsample", "N/D[,N/D]", OptionKind::kText, kOptionNotEmpty,
                    "Render at reduced resolution: 1/1 to 1/8, or X,Y"},
    RenderOptionRow{RenderOptionId::kPixelAspect, "--pixel-aspect", "N/D", OptionKind::kText, kOptionNotEmpty,
                    "The layer's pixel aspect ratio, e.g. 10/11"},
    RenderOptionRow{RenderOptionId::kForce, "--force", "", OptionKind::kFlag, 0, "Replace an OUTPUT that is read-only"},
    RenderOptionRow{RenderOptionId::kQuiet, "-q,--quiet", "", OptionKind::kFlag, 0, "No progress bar and no warnings"},
    RenderOptionRow{RenderOptionId::kProgress, "--progress", "", OptionKind::kFlag, 0,
                    "Show the progress bar even when stderr is not a terminal"},
    RenderOptionRow{RenderOptionId::kVerbose, "-v,--verbose", "", OptionKind::kFlag, kOptionToolOnly,
                    "Print the images and every parameter value used"},
    RenderOptionRow{RenderOptionId::kAudit, "--audit", "", OptionKind::kFlag, kOptionToolOnly,
                    "Render through the auditing host: a resource the module misuses fails the render"},
    // Every command of the tool takes it, not only render.
    RenderOptionRow{RenderOptionId::kPlugin, "--plugin", "PATH", OptionKind::kText, kOptionNotEmpty,
                    "The effect module to load (default: the one installed beside tressa)", 0, 0, {},
                    "the effect module every worker loads"},
};

static_assert([] {
    for (size_t i = 0; i < kRenderOptions.size(); ++i) {
        if (kRenderOptions[i].id != static_cast<RenderOptionId>(i)) return false;
    }
    return true;
}(), "the rows are in the order of their ids, one for each");

constexpr const RenderOptionRow& RenderOptionRowOf(RenderOptionId id) { return kRenderOptions[static_cast<size_t>(id)]; }

}  // namespace tressa
