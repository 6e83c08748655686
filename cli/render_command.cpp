#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "commands.h"
#include "layer_image.h"
#include "module_locator.h"
#include "param_values.h"
#include "pixel_depth.h"
#include "png_io.h"
#include "progress.h"
#include "sample_image.h"
#include "tool_error.h"

namespace tressa::cli {
namespace fs = std::filesystem;
namespace {

// A positive integer of at most 10 digits.
bool ParsePositive(std::string_view text, uint64_t* out) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return v > 0;
}

// "N/D" with D a whole multiple of N, D / N from 1 to 8; returns D / N or 0.
int32_t ParseFactor(std::string_view text) {
    const size_t slash = text.find('/');
    uint64_t n = 0, d = 0;
    if (slash == std::string_view::npos || !ParsePositive(text.substr(0, slash), &n) ||
        !ParsePositive(text.substr(slash + 1), &d) || d % n != 0 || d / n > 8) {
        return 0;
    }
    return static_cast<int32_t>(d / n);
}

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec) && !ec;
    return fs::weakly_canonical(fs::absolute(a, ec), ec) == fs::weakly_canonical(fs::absolute(b, ec), ec);
}

bool EndsWithPng(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    return ext.size() == 4 && ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 'n' &&
           std::tolower(static_cast<unsigned char>(ext[3])) == 'g';
}

// Everything about OUTPUT that can be known before the render: a render can take long, and its
// result should not be lost to a typing error.
void CheckOutput(const RenderOptions& o) {
    if (o.output.empty()) throw BadInput("no output: give -o OUTPUT.png");
    if (!EndsWithPng(o.output)) throw BadInput(o.output + ": the output is written as PNG; name it *.png");
    if (!o.input.empty() && SamePath(o.output, o.input)) {
        throw BadInput(o.output + ": the output would overwrite the input; choose another path");
    }
    if (!o.mapLayer.empty() && SamePath(o.output, o.mapLayer)) {
        throw BadInput(o.output + ": the output would overwrite the map layer; choose another path");
    }
    std::error_code ec;
    if (fs::is_directory(o.output, ec)) throw BadInput(o.output + ": is a directory");
    fs::path folder = fs::path(o.output).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) {
        throw BadInput(o.output + ": cannot write there: " +
                       (fs::exists(folder, ec) ? "not a directory: " : "no such directory: ") + folder.string());
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw BadInput(o.output + ": cannot write there: " + std::strerror(errno));
    }
}

LayerImage LoadLayer(const std::string& path, const char* role, bool sixteenBit) {
    try {
        return FromPng(imageio::ReadPng(path), sixteenBit);
    } catch (const imageio::PngError& e) {
        throw BadInput(std::string(role) + " " + e.what());
    }
}

void WriteOutput(const std::string& path, const LayerImage& image) {
    try {
        if (image.sixteenBit) {
            const std::vector<imageio::PngPixel16> png = imageio::ToPng16(image.pixels16.data(), image.pixels16.size());
            imageio::WritePng16(path, png.data(), image.width, image.height);
        } else {
            imageio::WritePng8(path, image.pixels8.data(), image.width, image.height);
        }
    } catch (const imageio::PngError& e) {
        throw BadInput(e.what());
    }
}

void PrintSettings(const ParamCatalog& catalog, const ParamValues& values, std::ostream& out) {
    for (const DeclaredParam& p : catalog.Params()) {
        const std::string value = FormatValue(p, values);
        if (!value.empty()) out << "  " << UserLabel(p) << " = " << value << "\n";
    }
}

}  // namespace

Downsample ParseDownsample(const std::string& text) {
    const size_t comma = text.find(',');
    Downsample d;
    d.x = ParseFactor(std::string_view(text).substr(0, comma));
    d.y = comma == std::string::npos ? d.x : ParseFactor(std::string_view(text).substr(comma + 1));
    if (d.x == 0 || d.y == 0) {
        throw BadInput("--downsample \"" + text + "\": expected N/D or N/D,N/D with factors 1/1 to 1/8, e.g. 1/2");
    }
    return d;
}

host::HostRational ParsePixelAspect(const std::string& text) {
    const size_t slash = text.find('/');
    uint64_t n = 0, d = 1;
    const bool ok = ParsePositive(std::string_view(text).substr(0, slash), &n) &&
                    (slash == std::string::npos || ParsePositive(std::string_view(text).substr(slash + 1), &d));
    if (!ok || n > INT32_MAX || d > INT32_MAX) {
        throw BadInput("--pixel-aspect \"" + text + "\": expected a positive ratio N/D, e.g. 10/11");
    }
    return {static_cast<int32_t>(n), static_cast<uint32_t>(d)};
}

std::unique_ptr<minihost::Module> LoadModule(const std::string& pluginPath) {
    std::string path = pluginPath;
    if (path.empty()) {
        path = DefaultModulePath();
        if (path.empty()) {
            const std::vector<std::string> candidates = ModuleCandidates();
            throw ToolError(kExitRenderFailed, "cannot find the effect module (looked for " +
                                                   (candidates.empty() ? std::string("?") : candidates.front()) +
                                                   "); give its path with --plugin PATH");
        }
    } else {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            throw BadInput(path + ": --plugin: " + (fs::exists(path, ec) ? "not a file" : "no such file"));
        }
    }
    try {
        return minihost::Module::Load(path);
    } catch (const std::exception& e) {
        throw ToolError(kExitRenderFailed, e.what());
    }
}

int RunRender(const RenderOptions& o, const std::string& pluginPath) {
    InstallCancelHandlers();
    CheckOutput(o);
    const Downsample factor = o.downsample.empty() ? Downsample{} : ParseDownsample(o.downsample);
    const host::HostRational aspect = o.pixelAspect.empty() ? host::HostRational{1, 1} : ParsePixelAspect(o.pixelAspect);

    const std::unique_ptr<minihost::Module> module = LoadModule(pluginPath);
    const ParamCatalog catalog(module->Params());
    std::vector<Assignment> sets;
    for (const std::string& s : o.sets) sets.push_back(ParseSetOption(s));
    const std::vector<Assignment> preset = o.preset.empty() ? std::vector<Assignment>{} : LoadPreset(o.preset);
    const ParamValues values = ResolveValues(catalog, preset, sets);

    // The images at the render's depth, reduced when downsampling.
    LayerImage input;
    if (o.input.empty()) {
        input = SampleLayer(o.depth == 16, sample::kDefaultWidth, sample::kDefaultHeight);
    } else {
        imageio::PngImage png;
        try {
            png = imageio::ReadPng(o.input);
        } catch (const imageio::PngError& e) {
            throw BadInput(std::string("input ") + e.what());
        }
        const bool sixteenBit = o.depth != 0 ? o.depth == 16 : png.bitDepth == 16;
        input = FromPng(png, sixteenBit);
    }
    std::optional<LayerImage> map;
    if (!o.mapLayer.empty()) map = LoadLayer(o.mapLayer, "map layer", input.sixteenBit);
    if (CancelSignal() != 0) throw ToolError(kExitCancelled, "cancelled; nothing written");
    input = BoxReduce(input, factor.x, factor.y);
    if (map) *map = BoxReduce(*map, factor.x, factor.y);
    LayerImage output = BlankLike(input);

    if (o.verbose) {
        std::cerr << "module " << module->Path() << "\n"
                  << "input " << (o.input.empty() ? std::string("(built-in sample)") : o.input) << ", " << input.width
                  << " x " << input.height << " at " << (input.sixteenBit ? 16 : 8) << " bits\n";
        if (map) std::cerr << "map layer " << o.mapLayer << ", " << map->width << " x " << map->height << "\n";
        PrintSettings(catalog, values, std::cerr);
    }

    minihost::RenderRequest request;
    request.params = values;
    request.input = input.World();
    request.output = output.World();
    if (map) request.mapLayer = map->World();
    request.downsampleX = {1, static_cast<uint32_t>(factor.x)};
    request.downsampleY = {1, static_cast<uint32_t>(factor.y)};
    request.pixelAspect = aspect;
    ProgressBar bar(!o.quiet && (o.forceProgress || isatty(STDERR_FILENO) == 1));
    request.progress = [&bar](int32_t current, int32_t total) {
        bar.Update(current, total);
        return CancelSignal() != 0 ? kCancelAnswer : 0;
    };
    const minihost::RenderResult result = module->Render(request);
    bar.Finish();
    if (const int signal = CancelSignal(); signal != 0) {
        throw ToolError(signal == SIGINT ? kExitCancelled : static_cast<ExitCode>(128 + signal),
                        "cancelled; nothing written");
    }
    if (!result.Succeeded()) throw ToolError(kExitRenderFailed, "render failed: the module returned " + result.Summary());
    WriteOutput(o.output, output);
    return kExitSuccess;
}

}  // namespace tressa::cli
