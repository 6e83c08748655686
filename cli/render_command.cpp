// `tressa render`: the options checked and the frames planned, the module loaded, the still layers
// read, then the frames rendered and the run summed up. The stages live in their own files:
// frontend/output_checks, layer_files, map_source, frame_to_file, frame_scheduling.
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "box_reduce.h"
#include "cancel.h"
#include "commands.h"
#include "depth_conversion.h"
#include "frame_scheduling.h"
#include "input_layer.h"
#include "layer_files.h"
#include "looks.h"
#include "machine_budget.h"
#include "output_checks.h"
#include "image_reader.h"
#include "render_run.h"
#include "sample_layer.h"
#include "value_text.h"

namespace tressa::cli {
namespace {

// A run of at most this many frames: its plan is held in memory whole.
constexpr int64_t kMaxFramesPerRun = 1'000'000;

// The paths as Prepare parsed them. A default FramePattern stands for an option that was not
// given, and matte also stays empty when the matte comes from the layer rather than a file.
struct RunPatterns {
    FramePattern input, output, map, matte;
};

void PrintSettings(const ParamCatalog& catalog, const ParamValues& values, std::ostream& out) {
    for (const ParamRow& p : catalog.Params()) {
        const std::string value = FormatValue(p, values);
        if (!value.empty()) out << "  " << UserLabel(p) << " = " << value << "\n";
    }
}

// Gives one job for each frame from first to last, both included, in rising order: 10 to 12 makes
// three jobs. Only a path with a frame number is expanded for a job. A still input, map or matte
// leaves its field unset, and the frames reach it through the still pointers in RunContext.
// Prepare limits the count before calling this, so the reserve stays bounded.
std::vector<FrameJob> PlanFrames(const RunPatterns& p, const FrameRange& range, const FrameRate& rate) {
    std::vector<FrameJob> jobs;
    jobs.reserve(static_cast<size_t>(range.Count()));
    for (int64_t f = range.first; f <= range.last; ++f) {
        // True when the low ten bits are zero, so a cancel is looked for at frames 0, 1024, 2048
        // and so on, not at every job.
        if ((f & 1023) == 0) ThrowIfCancelled();
        FrameJob job;
        job.frame = f;
        if (p.input.IsSequence()) job.input = p.input.At(f);
        if (p.map.IsSequence()) job.map = p.map.At(f);
        if (p.matte.IsSequence()) job.matte = p.matte.At(f);
        job.output = p.output.At(f);
        job.time = TimeOfFrame(f, rate);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// The render's depth: as asked, else that of the input (for a sequence, its first frame that
// reads), 8 for the sample. Then the still input and map layer at that depth.
void ReadStillLayers(const RenderOptions& o, const RunPatterns& p, const std::vector<FrameJob>& jobs, RunContext& c,
                     StillLayers& still) {
    OwnedImage full;
    if (o.input.empty()) {
        c.sixteenBit = o.depth == 16;
        full = SampleLayer(c.sixteenBit);
    } else if (!p.input.IsSequence()) {
        imageio::FileImage file;
        full = ReadStraight(o.input, "input", FrameThreads(c), "", o.depth, file);
        c.sixteenBit = o.depth != 0 ? o.depth == 16 : file.fileBits > 8;
        c.stillColor = std::move(file.color);
        if (!file.atRenderDepth) full = AtRenderDepth(c, file, o.input, "input", "");
    } else if (o.depth != 0) {
        c.sixteenBit = o.depth == 16;
    } else {
        for (const FrameJob& j : jobs) {
            ThrowIfCancelled();
            try {
                imageio::FileImage file = imageio::ReadImage(j.input, FrameThreads(c));
                c.sixteenBit = file.fileBits > 8;
                c.once->firstInput.Keep(j.input, std::move(file));
                break;
            } catch (const imageio::ImageError&) {
                continue;  // reported when its turn comes
            }
        }
    }
    if (!p.matte.Empty() && !p.matte.IsSequence()) {
        still.matte = ReadFileAtDepth(c, p.matte.Text(), "matte");
        c.stillMatte = &still.matte;
    }
    if (!full.Empty() && p.matte.IsSequence()) {
        still.source = std::move(full);
        c.stillSource = &still.source;
    } else if (!full.Empty()) {
        InputLayer in = PrepareInput(std::move(full), c, c.stillMatte);
        still.input = std::move(in.layer);
        still.plate = std::move(in.plate);
        c.stillInput = &still.input;
        if (c.over) c.stillPlate = still.plate.Empty() ? &still.input : &still.plate;
        if (!o.quiet) {
            const std::string warning = CoverageWarning(still.input, c);
            if (!warning.empty()) std::cerr << "tressa: " << warning << "\n";
        }
    }
    if (!p.map.Empty() && !p.map.IsSequence()) {
        still.map = ReadLayerFile(c, p.map.Text(), "map layer");
        c.stillMap = &still.map;
    }
}

// What each frame in flight of a sequence takes: the size from the still input, or from the first
// frame's header; 0 when neither is known (the frames at once are then not bounded by memory).
int64_t SequenceFrameBytes(const RunPatterns& p, const std::vector<FrameJob>& jobs, const RunContext& c) {
    std::optional<std::pair<int32_t, int32_t>> size;
    if (c.stillInput != nullptr) {
        size.emplace(c.stillInput->Width(), c.stillInput->Height());
    } else {
        for (const FrameJob& j : jobs) {
            // The assignment is the test: a frame that yields no size is passed over and the next
            // one is tried.
            if ((size = PngSizeOnDisk(j.input))) break;
        }
        if (!size) return 0;
        // Rounds up, so a partial last column or row still counts: 1921 pixels at a factor of 2
        // give (1921 + 1) / 2 = 961. Only a size taken from a header is divided; that of the
        // prepared still input is used as it is.
        size->first = (size->first + c.factor.x - 1) / c.factor.x;
        size->second = (size->second + c.factor.y - 1) / c.factor.y;
    }
    // A matte sequence makes each frame its own input from the still one, and reads a matte file.
    return FrameBytes(size->first, size->second, c.sixteenBit, p.input.IsSequence() || p.matte.IsSequence(),
                      p.map.IsSequence() || p.matte.IsSequence());
}

// Everything goes to stderr. The context must already hold the module, the catalog and the thread
// share, so RunRender calls this after planning the concurrency.
void PrintRun(const RenderOptions& o, const RunContext& c, const FrameRange& range, int32_t workers,
              const ParamValues& firstValues) {
    using frontend::Printable;
    std::cerr << "module " << Printable(c.module->Path()) << "\n";
    if (c.stillInput != nullptr) {
        std::cerr << "input " << (o.input.empty() ? std::string("(built-in sample)") : Printable(o.input)) << ", "
                  << c.stillInput->Width() << " x " << c.stillInput->Height() << " at " << (c.sixteenBit ? 16 : 8)
                  << " bits\n";
    } else {
        std::cerr << "input " << Printable(o.input) << ", frame by frame, at " << (c.sixteenBit ? 16 : 8) << " bits\n";
    }
    if (c.stillMap != nullptr) {
        std::cerr << "map layer " << Printable(o.mapLayer) << ", " << c.stillMap->Width() << " x " << c.stillMap->Height() << "\n";
    } else if (c.mapPattern.IsSequence()) {
        std::cerr << "map layer " << Printable(o.mapLayer) << ", frame by frame\n";
    }
    if (c.sequence) {
        // At 30000/1001 the time is frame x 1001 on a scale of 30000, so frame 30 falls at 30030 /
        // 30000 = 1.001 seconds.
        std::cerr << "frames " << range.first << " to " << range.last << " at " << c.rate.numerator << "/"
                  << c.rate.denominator << " frames per second: time = frame x " << c.rate.denominator
                  << ", time step " << c.rate.denominator << ", time scale " << c.rate.numerator << "\n"
                  << workers << " frame" << (workers == 1 ? "" : "s") << " at once, threads per frame "
                  << c.renderThreads << "\n"
                  << "settings at frame " << range.first << ":\n";
    }
    PrintSettings(*c.catalog, firstValues, std::cerr);
}

// The run's outcome: cancelled, failed (the earliest frame's error), frames skipped, or success.
// A cancel says what is on disk: a frame whose write had begun when the signal came is written
// whole and counted.
int Summarise(RunState& st, size_t frames, bool sequence, const std::string& output) {
    const std::string total = std::to_string(frames);
    const std::string tally = std::to_string(st.written) + " of " + total + " frames written";
    // Tested ahead of failures and skips, so a frame that failed while the run was being cancelled
    // is reported as a cancel.
    if (CancelSignal() != 0) {
        if (sequence) throw Cancelled(tally);
        throw Cancelled(st.written > 0 ? frontend::Printable(output) + " was written" : "nothing written");
    }
    if (st.failure) {
        const ToolError& e = st.failure->second;
        // The frame's own exit code is kept. The tally is added only when several frames were
        // planned, as in "(stopped; 4 of 10 frames written)".
        throw ToolError(e.Code(), frames > 1 ? std::string(e.what()) + " (stopped; " + tally + ")" : e.what());
    }
    if (!st.skipped.empty()) {
        // Frames can finish out of order; the pairs compare by frame number first, which puts the
        // messages in frame order.
        std::sort(st.skipped.begin(), st.skipped.end());
        for (const auto& [frame, message] : st.skipped) {
            std::cerr << "tressa: skipped " << frontend::Printable(message) << "\n";
        }
        std::cerr << "tressa: " << st.skipped.size() << " of " << total << " frames skipped; " << tally << "\n";
        // Skipped frames make the run end with the bad input code even though others were written.
        return kExitBadInput;
    }
    return kExitSuccess;
}

// Everything before the first frame; a wait here (a FIFO, a pipe) ends on a cancel too.
struct Prepared {
    RunPatterns patterns;
    FrameRange range;
    std::vector<FrameJob> jobs;
    std::unique_ptr<modulehost::Module> module;
    std::unique_ptr<hostaudit::Module> audited;  // --audit, instead of module
    std::unique_ptr<ParamCatalog> catalog;
    std::vector<Assignment> sets, preset;
    std::optional<MatteChoice> matte;
    imageio::OutputFormat format = imageio::OutputFormat::kPng;
    imageio::PngWriteOptions png;
};

void Prepare(const RenderOptions& o, const std::string& pluginPath, Prepared& r) {
    RunPatterns& patterns = r.patterns;
    if (o.output.empty()) throw BadInput("no output: give -o OUTPUT.png");
    patterns.input = o.input.empty() ? FramePattern{} : FramePattern::Parse(o.input, "input");
    patterns.output = FramePattern::Parse(o.output, "-o");
    patterns.map = o.mapLayer.empty() ? FramePattern{} : FramePattern::Parse(o.mapLayer, "--map-layer");
    std::optional<MatteChoice>& matte = r.matte;
    if (!o.matte.empty()) {
        std::string error;
        matte = ParseMatteChoice(o.matte, &error);
        if (!matte) throw BadInput("--matte \"" + o.matte + "\": " + error);
        if (!matte->FromLayer()) patterns.matte = FramePattern::Parse(matte->file, "--matte");
    }
    const bool sequence = !o.frames.empty();
    if (!sequence) {
        for (const FramePattern* p : {&patterns.input, &patterns.output, &patterns.map, &patterns.matte}) {
            if (p->IsSequence()) {
                throw BadInput(p->Text() + ": a frame number in a path needs the frames to render: --frames FIRST-LAST");
            }
        }
    }
    r.range = sequence ? ParseFrameRange(o.frames) : FrameRange{0, 0};
    const FrameRange& range = r.range;
    if (range.Count() > kMaxFramesPerRun) {
        throw BadInput("--frames " + o.frames + ": at most " + std::to_string(kMaxFramesPerRun) + " frames in one run");
    }
    const FrameRate rate = o.fps.empty() ? FrameRate{} : ParseFrameRate(o.fps);
    if (o.jobs < 0) throw BadInput("--jobs " + std::to_string(o.jobs) + ": expected 1 or more frames at once");
    if (o.threads < 0) throw BadInput("--threads " + std::to_string(o.threads) + ": expected 1 or more threads");
    if (!o.compression.empty() && !imageio::ParseCompression(o.compression, &r.png)) {
        throw BadInput("--compression \"" + o.compression + "\": expected " + imageio::kCompressionChoices);
    }
    if (!o.downsample.empty()) ParseDownsample(o.downsample);
    if (!o.pixelAspect.empty()) ParsePixelAspect(o.pixelAspect);

    r.jobs = PlanFrames(patterns, range, rate);
    r.format = CheckOutputFormat(o.output, o.format, o.floatOutput, o.over);
    OutputRules rules;
    rules.alsoRead = {o.preset, pluginPath};
    rules.force = o.force;
    rules.checkCancel = [] { ThrowIfCancelled(); };
    CheckOutputs(r.jobs, patterns.output, patterns.input, patterns.map, patterns.matte, rules);
    // A frame that is not there at all is found before anything is rendered.
    if (!o.keepGoing) CheckFramesExist(r.jobs, [] { ThrowIfCancelled(); });

    if (o.audit) {
        r.audited = LoadAuditedModule(pluginPath);
    } else {
        r.module = LoadModule(pluginPath);
    }
    r.catalog = std::make_unique<ParamCatalog>();
    for (const std::string& s : o.sets) r.sets.push_back(ParseSetOption(s));
    // The look first, so that the preset's values win over it, as --set wins over both.
    if (!o.look.empty()) r.preset = LookAssignments(o.look);
    if (!o.preset.empty()) {
        std::vector<Assignment> file = LoadPreset(o.preset);
        r.preset.insert(r.preset.end(), std::make_move_iterator(file.begin()), std::make_move_iterator(file.end()));
    }
    for (const Assignment& a : r.preset) CheckKeyframes(*r.catalog, a);
}

}  // namespace

int RunRender(const RenderOptions& o, const std::string& pluginPath, RenderLog* log, RenderTeardown teardown) {
    InstallCancelHandlers();
    Prepared r;
    RunOnce once;
    RunContext c;
    c.once = &once;
    StillLayers still;
    {
        const CancelReachesThisThread reach;
        try {
            Prepare(o, pluginPath, r);
            c.rate = o.fps.empty() ? FrameRate{} : ParseFrameRate(o.fps);
            c.factor = o.downsample.empty() ? Downsample{} : ParseDownsample(o.downsample);
            c.aspect = o.pixelAspect.empty() ? ScaleRational{} : ParsePixelAspect(o.pixelAspect);
            c.sequence = !o.frames.empty();
            c.mapPattern = r.patterns.map;
            c.matte = r.matte;
            c.over = o.over;
            c.outputFormat = r.format;
            c.floatOutput = o.floatOutput;
            c.options = &o;
            ReadStillLayers(o, r.patterns, r.jobs, c, still);
        } catch (const ToolError& e) {
            // An open or a read that a cancel interrupted fails; the cancel is what happened.
            if (CancelSignal() != 0) throw Cancelled("nothing written");
            throw;
        }
        ThrowIfCancelled();
    }
    const FrameRange& range = r.range;
    const std::vector<FrameJob>& jobs = r.jobs;
    const ParamCatalog& catalog = *r.catalog;
    const std::vector<Assignment>& sets = r.sets;
    const std::vector<Assignment>& preset = r.preset;
    const ParamValues firstValues = ResolveValues(catalog, preset, sets, range.first);

    c.options = &o;
    c.module = r.audited ? &r.audited->Host() : r.module.get();
    c.audited = r.audited.get();
    c.catalog = &catalog;
    c.preset = &preset;
    c.sets = &sets;
    for (const Assignment& a : preset) {
        const ParamRow* p = catalog.Find(a.label);
        const bool overridden = std::any_of(sets.begin(), sets.end(), [&](const Assignment& s) {
            return catalog.Find(s.label) == p;
        });
        if (a.Animated() && !overridden) c.animated.push_back(p);
    }

    // Frames at once through the one module, as many as memory holds unless -j says; each gets its
    // share of the cores, or --threads, for rendering and for writing.
    const Concurrency plan = PlanConcurrency(o.jobs, o.threads, range.Count(), UsableCpus(),
                                             range.Count() > 1 ? AvailableMemory() : std::nullopt,
                                             SequenceFrameBytes(r.patterns, jobs, c));
    const int32_t workers = plan.frames;
#if defined(__GLIBC__)
    // One frame's threads each get an arena of their own otherwise, and keep what they freed in it:
    // 6-9 MiB more at the peak, for no speed. Frames at once do gain from theirs.
    if (jobs.size() == 1) mallopt(M_ARENA_MAX, 1);
#endif
    if (jobs.size() == 1) once.oneFrameLayers = &still;
    c.renderThreads = plan.threadsPerFrame;
    c.png = r.png;
    c.png.threads = plan.threadsPerFrame;
    const bool terminal = !o.quiet && (o.forceProgress || isatty(STDERR_FILENO) == 1);
    c.frameBar = terminal && jobs.size() == 1;
    if (o.verbose) PrintRun(o, c, range, workers, firstValues);

    RunState st;
    SequenceBar bar(terminal && jobs.size() > 1);
    st.bar = &bar;
    bar.Update(0, static_cast<int64_t>(jobs.size()));
    RenderFrames(c, jobs, workers, st);
    if (CancelSignal() == 0 && !st.failure && st.skipped.empty() && jobs.size() > 1) {
        char took[32];
        std::snprintf(took, sizeof took, "%.1f s", bar.Seconds());
        bar.Clear(std::to_string(st.written) + " frames written in " + took);
    }
    bar.Clear();

    std::sort(st.records.begin(), st.records.end(),
              [](const FrameRecord& a, const FrameRecord& b) { return a.frame < b.frame; });
    if (log != nullptr) log->frames = st.records;
    const int status = Summarise(st, jobs.size(), c.sequence, o.output);
    // A finding failed its frame above; here every frame written came through clean.
    if (o.audit) {
        std::cerr << "tressa: audit: clean: " << st.written << " of " << jobs.size() << " frame(s), "
                  << st.auditedCalls << " host calls, every borrowed resource given back\n";
    }
    // Every output is closed and in place by now; unloading the module, joining its pool and
    // unmapping the images would only keep the caller waiting. An audit keeps its teardown.
    if (teardown == RenderTeardown::kExitOnSuccess && !o.audit && status == kExitSuccess) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace tressa::cli
