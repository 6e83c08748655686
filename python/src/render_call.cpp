/*
 * Checks a render call's arguments, runs the effect module on them and gives the frame back as an
 * array or a file. MakePlan turns the arguments into values and throws at the first bad one; Check
 * stops there, ValuesText prints the values, and RenderImage goes on to read the layers, bring
 * them to one depth and call the module. Render and RenderToFile both go through RenderImage,
 * which must be entered with the GIL held and releases it while it works.
 */
#include "render_call.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

#include "array_images.h"
#include "depth_conversion.h"
#include "box_reduce.h"
#include "frame_sequence.h"
#include "keyframes.h"
#include "matted_layer.h"
#include "over.h"
#include "param_document.h"
#include "image_reader.h"
#include "python_errors.h"
#include "render_options.h"
#include "sample_layer.h"
#include "looks.h"
#include "tool_error.h"
#include "value_assignment.h"

namespace tressa::python {
namespace {

// The host's answer to a progress report that asks the module to stop.
constexpr host::HostError kCancelAnswer = 1;
// How often a render on the main thread looks for a pending Ctrl-C.
constexpr auto kSignalCheckInterval = std::chrono::milliseconds(50);

std::vector<Assignment> LoadPresetFile(const std::string& path) {
    try {
        return LoadPreset(path);
    } catch (const ToolError& e) {
        // Sorts the failure afterwards: if the path is no regular file it becomes a FileError, so
        // OSError, while a file that is there but does not load keeps its ToolError.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) throw FileError(e.what());
        throw;
    }
}

MatteChoice ParseMatte(const std::string& text, const char* option) {
    std::string error;
    std::optional<MatteChoice> choice = ParseMatteChoice(text, &error);
    if (!choice) throw BadInput(std::string(option) + " \"" + text + "\": " + error);
    return *choice;
}

// Called with the GIL released, so it must not touch Python objects. The role leads the message,
// to tell which of the files failed.
imageio::FileImage ReadFile(const std::string& path, const char* role, int32_t threads) {
    try {
        return imageio::ReadImage(path, threads);
    } catch (const imageio::ImageError& e) {
        throw FileError(std::string(role) + " " + e.what());
    }
}

}  // namespace

Renderer::Renderer(const std::string& modulePath) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(modulePath, ec)) {
        throw FileError(modulePath + ": the effect module: " +
                        (std::filesystem::exists(modulePath, ec) ? "not a file" : "no such file"));
    }
    try {
        module_ = modulehost::Module::Load(modulePath);
    } catch (const std::exception& e) {
        // Rethrown as a plain runtime_error, so that whatever type the loader threw, Python sees
        // RuntimeError.
        throw std::runtime_error(e.what());
    }
    catalog_ = std::make_unique<ParamCatalog>();
}

std::string Renderer::ParamsJson() const { return tressa::ParamsJson(); }

struct Renderer::Plan {
    FrameTime time;
    Downsample factor;
    ScaleRational aspect;
    std::optional<MatteChoice> matte;
    ParamValues values;
};

Renderer::Plan Renderer::MakePlan(const RenderArgs& a) const {
    Plan p;
    // Everything the tool checks before it renders, in its order and with its messages.
    const FrameRate rate = ParseFrameRate(a.fps);
    if (a.frame < 0 || a.frame > kMaxFrame) {
        throw BadInput("frame " + std::to_string(a.frame) + ": expected a whole number 0 to " +
                       std::to_string(kMaxFrame));
    }
    p.time = TimeOfFrame(a.frame, rate);
    // Zero means no depth was asked for; RenderImage then takes it from the layer.
    if (a.depth != 0 && a.depth != 8 && a.depth != 16) {
        throw BadInput("depth " + std::to_string(a.depth) + ": expected 8 or 16");
    }
    p.factor = a.downsample.empty() ? Downsample{} : ParseDownsample(a.downsample);
    p.aspect = a.pixelAspect.empty() ? ScaleRational{} : ParsePixelAspect(a.pixelAspect);
    if (!a.matte.empty()) p.matte = ParseMatte(a.matte, "--matte");
    if (a.matteImage) {
        // A matte array replaces a matte given as text. The "image:" prefix only lets the parser
        // read the channel; the made-up name is then cleared, and RenderImage looks for the array
        // before it would open a file.
        p.matte = ParseMatte("image:" + a.matteChannel, "matte channel");
        p.matte->file.clear();
    }
    // The look first, so that the preset wins over it, as the tool orders --look and --preset.
    std::vector<Assignment> preset = a.look.empty() ? std::vector<Assignment>{} : LookAssignments(a.look);
    if (!a.preset.empty()) {
        std::vector<Assignment> file = LoadPresetFile(a.preset);
        preset.insert(preset.end(), std::make_move_iterator(file.begin()), std::make_move_iterator(file.end()));
    }
    std::vector<Assignment> settings =
        a.settings.empty() ? std::vector<Assignment>{} : ParsePreset(a.settings, "settings");
    // Single settings go after the settings text, in the order given. They stay apart from the
    // look and preset, which ResolveValues takes as its own list.
    for (const std::string& text : a.sets) settings.push_back(ParseSetOption(text));
    for (const Assignment& s : preset) CheckKeyframes(*catalog_, s);
    for (const Assignment& s : settings) CheckKeyframes(*catalog_, s);
    p.values = ResolveValues(*catalog_, preset, settings, a.frame);
    return p;
}

// The plan is thrown away: a return without an exception is the answer.
void Renderer::Check(const RenderArgs& args) const { MakePlan(args); }

std::string Renderer::ValuesText(const RenderArgs& args) const {
    const Plan plan = MakePlan(args);
    std::string text;
    for (const ParamRow& param : catalog_->Params()) {
        text.append(param.label).append("=").append(FormatValue(param, plan.values)).append("\n");
    }
    return text;
}

py::array Renderer::Render(const RenderArgs& args) const {
    OwnedImage frame = RenderImage(args);
    return ArrayFromRender(frame);
}

double Renderer::RenderToFile(const RenderArgs& args, const std::string& path, const WriteOptions& options,
                              bool colorGiven) const {
    imageio::PngWriteOptions png;
    png.threads = args.threads;
    // The format and path are checked before the render, so a bad output fails without the cost of
    // one.
    const imageio::OutputFormat format = CheckWriteOptions(path, options, args.over, &png);
    // Parsed here only for the file's name, so that the output can be checked against the matte it
    // reads.
    const std::string matteFile = args.matte.empty() ? std::string() : ParseMatte(args.matte, "--matte").file;
    CheckFileOutput(path, args.layerPath, args.mapLayerPath, matteFile, args.preset, options.force);
    WriteOptions carried = options;
    // With no metadata from the caller, the layer file's replaces that in the copy; otherwise the
    // null pointer leaves the caller's as it is.
    OwnedImage frame = RenderImage(args, colorGiven ? nullptr : &carried.color);
    py::gil_scoped_release released;
    // The seconds returned cover the writing alone, not the render.
    const auto start = std::chrono::steady_clock::now();
    WriteRender(path, frame, format, carried, png);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

OwnedImage Renderer::RenderImage(const RenderArgs& a, imageio::ColorInfo* color) const {
    const Plan plan = MakePlan(a);
    const FrameTime& time = plan.time;
    const Downsample& factor = plan.factor;
    const std::optional<MatteChoice>& matte = plan.matte;
    const ParamValues& values = plan.values;

    // The arrays are read while the GIL is held; all else runs without it.
    std::optional<imageio::FileImage> layerFile, mapFile, matteFile;
    if (a.layer) layerFile = ImageFromArray(*a.layer, "layer");
    if (a.mapLayer) mapFile = ImageFromArray(*a.mapLayer, "map layer");
    if (a.matteImage) matteFile = ImageFromArray(*a.matteImage, "matte");
    // Asked while the GIL is still held. Python runs signal handlers on its main thread only, so
    // other threads skip the Ctrl-C check.
    const bool mainThread = py::module_::import("threading").attr("current_thread")().is(
        py::module_::import("threading").attr("main_thread")());

    // Declared outside the released block, so the stored exception is thrown and destroyed with
    // the GIL held.
    std::unique_ptr<py::error_already_set> interrupted;
    OwnedImage output;
    {
        py::gil_scoped_release released;
        if (!layerFile && !a.layerPath.empty()) layerFile = ReadFile(a.layerPath, "input", a.threads);
        if (!mapFile && !a.mapLayerPath.empty()) mapFile = ReadFile(a.mapLayerPath, "map layer", a.threads);
        // Only a layer read from a file has metadata to pass on; for an array or the sample layer,
        // color is left untouched.
        if (color != nullptr && layerFile && !a.layer) *color = layerFile->color;
        // Without a given depth, a layer of more than 8 bits renders at 16, so a 32-bit float file
        // does too; no layer at all means 8.
        const bool sixteenBit = a.depth != 0 ? a.depth == 16 : layerFile && layerFile->fileBits > 8;
        OwnedImage full = layerFile ? ToRenderDepth(*layerFile, sixteenBit) : SampleLayer(sixteenBit);
        OwnedImage matteLayer;
        if (matteFile) matteLayer = ToRenderDepth(*matteFile, sixteenBit);
        else if (matte && !matte->FromLayer()) matteLayer = ToRenderDepth(ReadFile(matte->file, "matte", a.threads), sixteenBit);
        MattedLayer input = PrepareLayer(std::move(full), matte ? &*matte : nullptr,
                                         matteLayer.Empty() ? nullptr : &matteLayer, a.over, factor.x, factor.y);
        OwnedImage map;
        if (mapFile) {
            map = ToRenderDepth(*mapFile, sixteenBit);
            // The map is reduced by the same factors as the layer, so the two stay in step.
            if (factor.x != 1 || factor.y != 1) map = BoxReduce(map, factor.x, factor.y);
        }

        output = BlankLike(input.layer);
        modulehost::RenderRequest request;
        request.params = values;
        request.input = input.layer.World();
        request.output = output.World();
        if (!map.Empty()) request.mapLayer = map.World();
        request.currentTime = time.time;
        request.timeStep = time.timeStep;
        request.timeScale = time.timeScale;
        // A factor of 2 is passed as the fraction 1/2.
        request.downsampleX = {1, static_cast<uint32_t>(factor.x)};
        request.downsampleY = {1, static_cast<uint32_t>(factor.y)};
        request.pixelAspect = {plan.aspect.num, plan.aspect.den};
        request.renderThreads = a.threads;
        auto lastCheck = std::chrono::steady_clock::now();
        request.progress = [&](int32_t, int32_t) -> host::HostError {
            if (!mainThread || interrupted) return interrupted ? kCancelAnswer : 0;
            const auto now = std::chrono::steady_clock::now();
            // Limits how often the GIL is taken, as the module may report progress far more often
            // than every 50 ms.
            if (now - lastCheck < kSignalCheckInterval) return 0;
            lastCheck = now;
            py::gil_scoped_acquire held;
            if (PyErr_CheckSignals() != 0) {
                // Takes the pending Python exception, such as KeyboardInterrupt, out of the
                // interpreter to be thrown after the module has returned.
                interrupted = std::make_unique<py::error_already_set>();
                return kCancelAnswer;
            }
            return 0;
        };
        const modulehost::RenderResult result = module_->Render(request);
        // Tested first, or a render stopped by Ctrl-C would be reported as a failed one.
        if (!interrupted) {
            if (!result.Succeeded()) {
                throw ToolError(kExitRenderFailed, "render failed: the module returned " + result.Summary());
            }
            if (a.over) CompositeOver(output, input.plate);
        }
    }
    if (interrupted) throw std::move(*interrupted);
    return output;
}

}  // namespace tressa::python
