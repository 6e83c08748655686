/*
 * Takes one frame from its layers to its written file and its record. RenderFrameToFile uses the
 * run's still layers or prepares the frame's own, resolves the frame's values, renders through one
 * of the two hosts, composites and writes. Frames may run on several threads at once, so the
 * warned flags, the shared bar, the call count and the records in RunState are touched under its
 * mutex, while the output, the map source and the frame's own bar are locals.
 */
#include "frame_to_file.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "color_limits.h"
#include "input_layer.h"
#include "layer_files.h"
#include "over.h"
#include "row_bands.h"
#include "map_source.h"
#include "value_text.h"

namespace tressa::cli {
namespace {

// Once a run (`warned`), whichever frame finds it first.
void WarnOnce(const RunContext& c, RunState& st, bool RunState::*warned, const std::string& prefix,
              const std::string& warning) {
    // An empty warning returns before the flag is set, so a later frame that does find something
    // can still report it.
    if (c.options->quiet || warning.empty()) return;
    const std::lock_guard<std::mutex> lock(st.mutex);
    // The flag is tested and set under one lock, so two frames that find the same thing together
    // print one line.
    if (st.*warned) return;
    st.*warned = true;
    if (st.bar != nullptr) st.bar->Clear();
    std::cerr << "tressa: " << prefix << warning << "\n" << std::flush;
}

// "warning: input in.png: colour metadata dropped: ICC profile larger than 4 MiB"
std::string ColorDropped(const std::string& file, const std::vector<std::string>& dropped) {
    // An empty list gives an empty string, which WarnOnce takes as nothing to say.
    if (dropped.empty()) return {};
    return "warning: " + frontend::Printable(file) + ": colour metadata dropped: " +
           frontend::Printable(imageio::DroppedText(dropped));
}

// The frame through our host, or with --audit through the audit, whose finding fails it as a
// code from the module would: `failure` is then the result in one line, else empty.
modulehost::RenderResult RenderThroughHost(const RunContext& c, const modulehost::RenderRequest& request,
                                           RunState& st, std::string& failure) {
    if (c.audited == nullptr) {
        modulehost::RenderResult result = c.module->Render(request);
        if (!result.Succeeded()) failure = result.Summary();
        return result;
    }
    hostaudit::RenderRequest audited;
    // Assigns only the base part of the audited request; what hostaudit::RenderRequest adds to it
    // keeps its defaults.
    static_cast<modulehost::RenderRequest&>(audited) = request;
    const hostaudit::RenderResult r = c.audited->Render(audited);
    if (!r.Succeeded()) failure = r.Summary();
    {
        // Held for the addition alone, never during the render, so frames still render side by
        // side.
        const std::lock_guard<std::mutex> lock(st.mutex);
        st.auditedCalls += static_cast<int64_t>(r.calls.size());
    }
    // Both hosts must look alike to the caller, which judges success by `failure` and takes the
    // check-out times and thread count from here.
    modulehost::RenderResult result;
    result.code = r.code;
    result.out = r.out;
    result.checkoutTimes = r.checkoutTimes;
    result.threadsTold = r.threadsTold;
    return result;
}

// --verbose for a sequence: the frame's time, its animated values, its map layers, its file.
void ReportFrame(const RunContext& c, const FrameJob& job, const ParamValues& values, const FrameRecord& record,
                 const std::string& prefix, RunState& st) {
    // The caller already holds st.mutex, which guards the bar; taking it again here would
    // deadlock, as std::mutex is not recursive.
    if (st.bar != nullptr) st.bar->Clear();
    std::ostringstream text;
    text << prefix << "time " << job.time.time << ", time step " << job.time.timeStep << ", time scale "
         << job.time.timeScale << "\n";
    for (const ParamRow* p : c.animated) text << prefix << UserLabel(*p) << " = " << FormatValue(*p, values) << "\n";
    for (size_t i = 0; i < record.checkoutTimes.size(); ++i) {
        // The two lists pair up by index; a check-out with no entry in mapFiles is reported like
        // one with an empty name.
        const std::string file = i < record.mapFiles.size() ? record.mapFiles[i] : "";
        text << prefix << "map layer checked out at time " << record.checkoutTimes[i] << ": "
             << (file.empty() ? std::string("(the effect's own layer)") : frontend::Printable(file)) << "\n";
    }
    text << prefix << "wrote " << frontend::Printable(job.output) << "\n";
    std::cerr << text.str() << std::flush;
}

}  // namespace

// st.mutex is not held while files are read, rendered or written, only for warnings, the audit's
// count and the final record.
void RenderFrameToFile(const RunContext& c, const FrameJob& job, RunState& st) {
    const std::string prefix = c.Prefix(job.frame);
    InputLayer own;
    imageio::ColorInfo color = c.stillColor;
    const OwnedImage* input = c.stillInput;
    const OwnedImage* plate = c.stillPlate;
    // From here `input` and `plate` may point into `own`, so it must keep its images until the
    // compositing is done.
    if (input == nullptr) {
        OwnedImage matte;
        if (!job.matte.empty()) matte = ReadFileAtDepth(c, job.matte, "matte", prefix);
        // A still input under a matte sequence is kept as read and given each frame's matte.
        OwnedImage full = c.stillSource != nullptr ? *c.stillSource
                                                   : ReadFileAtDepth(c, job.input, "input", prefix, &color);
        // A matte read for this frame takes the place of the run's still one.
        own = PrepareInput(std::move(full), c, job.matte.empty() ? c.stillMatte : &matte);
        input = &own.layer;
        plate = &own.Plate();
        // Arguments are worked out before WarnOnce can return, so the test here is what spares a
        // quiet run the coverage check.
        if (!c.options->quiet) WarnOnce(c, st, &RunState::coverageWarned, prefix, CoverageWarning(*input, c));
    }
    const std::string& inputPath = job.input.empty() ? c.options->input : job.input;
    WarnOnce(c, st, &RunState::colorReadWarned, prefix,
             ColorDropped("input " + (inputPath == "-" ? std::string("standard input") : inputPath), color.dropped));
    MapSource maps(c, prefix);
    if (c.mapPattern.IsSequence()) maps.Preload(job.frame, job.map);
    const ParamValues values = ResolveValues(*c.catalog, *c.preset, *c.sets, job.frame);
    // Leaving here, or at the test after the render, adds no record and does not count the frame
    // as written.
    if (CancelSignal() != 0) return;

    OwnedImage output = BlankLike(*input);
    modulehost::RenderRequest request;
    request.params = values;
    request.input = input->World();
    request.output = output.World();
    // The callback holds `maps` by reference, so the request must not be used after this function
    // returns.
    request.mapLayerAt = [&maps](int32_t time, int32_t, uint32_t) { return maps.At(time); };
    request.currentTime = job.time.time;
    request.timeStep = job.time.timeStep;
    request.timeScale = job.time.timeScale;
    // The factor becomes a ratio: reducing by 2 across is passed as {1, 2}.
    request.downsampleX = {1, static_cast<uint32_t>(c.factor.x)};
    request.downsampleY = {1, static_cast<uint32_t>(c.factor.y)};
    request.pixelAspect = {c.aspect.num, c.aspect.den};
    request.renderThreads = c.renderThreads;
    // A non-null oneFrameLayers marks a run whose layers serve this frame alone; they are emptied
    // below for the same reason.
    request.moreFrames = c.once->oneFrameLayers == nullptr;
    ProgressBar bar(c.frameBar);
    request.progress = [&bar](int32_t current, int32_t total) {
        bar.Update(current, total);
        return CancelSignal() != 0 ? kCancelAnswer : 0;
    };
    std::string failure;
    const modulehost::RenderResult result = RenderThroughHost(c, request, st, failure);
    bar.Finish();
    // The order of these tests matters. A cancel makes the module stop with a code, which must not
    // be reported as a failed render, and a map layer that could not be read is named before
    // whatever code the module returned.
    if (CancelSignal() != 0) return;
    if (maps.Error()) throw FrameInputError(*maps.Error());
    if (!failure.empty()) throw ToolError(kExitRenderFailed, prefix + "render failed: the module returned " + failure);
    if (c.over) {
        ForRowBands(output.Height(), FrameThreads(c),
                    [&](int32_t first, int32_t last) { CompositeOverRows(output, *plate, first, last); });
    }
    // The write needs only the output: the layers' memory, the plate's too, goes to the writer.
    own = InputLayer();
    // `input` and `plate` may point at the images emptied here, so nothing below may use them.
    if (StillLayers* still = c.once->oneFrameLayers) {
        still->input = OwnedImage();
        still->plate = OwnedImage();
        still->map = OwnedImage();
        still->matte = OwnedImage();
    }
    // WriteOutput runs as an argument, before WarnOnce is entered: the file is written even when
    // warnings are off, and outside the lock.
    WarnOnce(c, st, &RunState::colorWriteWarned, prefix,
             ColorDropped(job.output == "-" ? "standard output" : job.output, WriteOutput(c, job.output, output, color, prefix)));
    if (c.frameBar) {
        char took[32];
        std::snprintf(took, sizeof took, "%.1f s", bar.Seconds());
        bar.Finish("wrote " + frontend::Printable(job.output) + ", " + std::to_string(output.Width()) + " x " +
                   std::to_string(output.Height()) + " at " + (c.sixteenBit ? "16" : "8") + " bits, in " + took);
    }

    FrameRecord record;
    record.frame = job.frame;
    record.time = job.time.time;
    record.timeStep = job.time.timeStep;
    record.timeScale = job.time.timeScale;
    record.checkoutTimes = result.checkoutTimes;
    record.mapFiles = maps.Files();
    record.threadsTold = result.threadsTold;
    record.output = job.output;
    // One lock covers the count, the report and the record. ReportFrame must come before the move
    // that empties `record`. Records are added as frames finish, which with several workers need
    // not be frame order.
    const std::lock_guard<std::mutex> lock(st.mutex);
    ++st.written;
    if (c.options->verbose && c.sequence) ReportFrame(c, job, values, record, prefix, st);
    st.records.push_back(std::move(record));
}

}  // namespace tressa::cli
