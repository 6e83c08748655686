#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "commands.h"
#include "frame_sequence.h"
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

bool EndsWithPng(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    return ext.size() == 4 && ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 'n' &&
           std::tolower(static_cast<unsigned char>(ext[3])) == 'g';
}

// Where a path leads: the file itself (device and inode) when it exists, so that links and other
// spellings of one file meet; else the absolute path with links resolved as far as they exist.
std::string FileKey(const std::string& path) {
    std::string key;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        key.append("i").append(std::to_string(st.st_dev)).append(":").append(std::to_string(st.st_ino));
    } else {
        std::error_code ec;
        key.append("p").append(fs::weakly_canonical(fs::absolute(path, ec), ec).string());
    }
    return key;
}

void CheckFolder(const std::string& output) {
    std::error_code ec;
    if (fs::is_directory(output, ec)) throw BadInput(output + ": is a directory");
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) {
        throw BadInput(output + ": cannot write there: " +
                       (fs::exists(folder, ec) ? "not a directory: " : "no such directory: ") + folder.string());
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw BadInput(output + ": cannot write there: " + std::strerror(errno));
    }
}

// One frame of the run and the files it reads and writes.
struct FrameJob {
    int64_t frame = 0;
    std::string input;   // empty: the still input or the sample
    std::string map;     // empty: no map layer, or the still one
    std::string output;
    FrameTime time;
};

// Everything about the outputs that can be known before the render: a render can take long, and
// its result should not be lost to a typing error, nor overwrite what another frame reads.
void CheckOutputs(const std::vector<FrameJob>& jobs, const FramePattern& output, const FramePattern& input,
                  const FramePattern& map) {
    if (!EndsWithPng(jobs.front().output)) {
        throw BadInput(output.Text() + ": the output is written as PNG; name it *.png");
    }
    if (jobs.size() > 1 && !output.IsSequence()) {
        throw BadInput(output.Text() + ": " + std::to_string(jobs.size()) +
                       " frames would all be written to this one file; put the frame number in its name, e.g. "
                       "out_%04d.png");
    }
    std::unordered_map<std::string, std::string> read;  // file key -> what it is, for messages
    if (!input.Empty() && !input.IsSequence()) read.emplace(FileKey(input.Text()), "the input");
    if (!map.Empty() && !map.IsSequence()) read.emplace(FileKey(map.Text()), "the map layer");
    for (const FrameJob& j : jobs) {
        const std::string frame = std::to_string(j.frame);
        if (!j.input.empty()) read.emplace(FileKey(j.input), "input frame " + frame + " (" + j.input + ")");
        if (!j.map.empty()) read.emplace(FileKey(j.map), "map layer frame " + frame + " (" + j.map + ")");
    }
    std::unordered_map<std::string, int64_t> written;
    std::unordered_set<std::string> folders;
    for (const FrameJob& j : jobs) {
        const std::string key = FileKey(j.output);
        if (const auto r = read.find(key); r != read.end()) {
            throw BadInput(j.output + ": the output would overwrite " + r->second + "; choose another path");
        }
        if (const auto [w, fresh] = written.emplace(key, j.frame); !fresh) {
            throw BadInput(j.output + ": frames " + std::to_string(w->second) + " and " + std::to_string(j.frame) +
                           " would both be written to this file");
        }
        if (folders.insert(fs::path(j.output).parent_path().string()).second) {
            CheckFolder(j.output);
        } else if (std::error_code ec; fs::is_directory(j.output, ec)) {
            throw BadInput(j.output + ": is a directory");
        }
    }
}

LayerImage LoadLayer(const std::string& path, const char* role, bool sixteenBit) {
    try {
        return FromPng(imageio::ReadPng(path), sixteenBit);
    } catch (const imageio::PngError& e) {
        throw BadInput(std::string(role) + " " + e.what());
    }
}

// A 16-bit render is turned into the file's scale in place: the frame is not used after it is
// written, and a second image-sized buffer would raise the tool's peak memory by a third.
void WriteOutput(const std::string& path, LayerImage& image) {
    try {
        if (image.sixteenBit) {
            for (Pixel16& p : image.pixels16) {
                p = Pixel16{imageio::Render16ToPng16(p.alpha), imageio::Render16ToPng16(p.red),
                            imageio::Render16ToPng16(p.green), imageio::Render16ToPng16(p.blue)};
            }
            static_assert(sizeof(Pixel16) == sizeof(imageio::PngPixel16));
            imageio::WritePng16(path, reinterpret_cast<const imageio::PngPixel16*>(image.pixels16.data()), image.width,
                                image.height);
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

namespace {

// A frame whose input or map layer cannot be read: it stops the run, or with --keep-going is skipped.
class FrameInputError : public ToolError {
public:
    explicit FrameInputError(const std::string& message) : ToolError(kExitBadInput, message) {}
};

// A run of at most this many frames: its plan is held in memory whole.
constexpr int64_t kMaxFramesPerRun = 1'000'000;

struct RunContext {
    const RenderOptions* options = nullptr;
    const minihost::Module* module = nullptr;
    const ParamCatalog* catalog = nullptr;
    const std::vector<Assignment>* preset = nullptr;
    const std::vector<Assignment>* sets = nullptr;
    std::vector<const DeclaredParam*> animated;  // keyframed and not overridden by --set, for --verbose
    FramePattern mapPattern;
    FrameRate rate;
    bool sequence = false;
    bool sixteenBit = false;
    Downsample factor;
    host::HostRational aspect{1, 1};
    const LayerImage* stillInput = nullptr;  // the same input for every frame; null: read each frame's
    const LayerImage* stillMap = nullptr;
    int32_t renderThreads = 0;
    bool frameBar = false;                   // one frame: the bar follows the effect's own reports
};

struct RunState {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards everything below
    int64_t done = 0, written = 0;
    std::optional<std::pair<int64_t, ToolError>> failure;  // the earliest frame's
    std::vector<std::pair<int64_t, std::string>> skipped;
    std::vector<FrameRecord> records;
    SequenceBar* bar = nullptr;
};

LayerImage ReadFrameImage(const std::string& path, const char* role, bool sixteenBit, const std::string& prefix) {
    try {
        return FromPng(imageio::ReadPng(path), sixteenBit);
    } catch (const imageio::PngError& e) {
        throw FrameInputError(prefix + role + " " + e.what());
    }
}

// The map layer handed out at each check-out of one frame's render: the check-out's time picks
// the frame of a map sequence.
struct MapSource {
    const RunContext* context = nullptr;
    std::string prefix;
    std::mutex mutex;
    std::map<int64_t, LayerImage> frames;
    std::vector<std::string> files;
    std::optional<std::string> error;

    ImageWorld At(int32_t time) {
        const std::lock_guard<std::mutex> lock(mutex);
        const RunContext& c = *context;
        if (c.stillMap != nullptr) {
            files.push_back(c.mapPattern.Text());
            return c.stillMap->World();
        }
        if (c.mapPattern.Empty()) {
            files.emplace_back();
            return {};
        }
        const int64_t frame = FrameAtTime(time, c.rate);
        const std::string path = frame >= 0 ? c.mapPattern.At(frame) : std::string();
        auto found = frames.find(frame);
        if (found == frames.end()) {
            try {
                if (frame < 0) throw FrameInputError("map layer: no frame at time " + std::to_string(time));
                found = frames.emplace(frame, BoxReduce(ReadFrameImage(path, "map layer", c.sixteenBit, ""),
                                                        c.factor.x, c.factor.y)).first;
            } catch (const ToolError& e) {
                if (!error) error = prefix + e.what();
                files.emplace_back();
                return {};
            }
        }
        files.push_back(path);
        return found->second.World();
    }
};

void RenderFrame(const RunContext& c, const FrameJob& job, RunState& st) {
    const std::string prefix = c.sequence ? "frame " + std::to_string(job.frame) + ": " : "";
    LayerImage ownInput;
    const LayerImage* input = c.stillInput;
    if (input == nullptr) {
        ownInput = BoxReduce(ReadFrameImage(job.input, "input", c.sixteenBit, prefix), c.factor.x, c.factor.y);
        input = &ownInput;
    }
    MapSource maps;
    maps.context = &c;
    maps.prefix = prefix;
    if (c.mapPattern.IsSequence()) {
        maps.frames.emplace(job.frame, BoxReduce(ReadFrameImage(job.map, "map layer", c.sixteenBit, prefix),
                                                 c.factor.x, c.factor.y));
    }
    const ParamValues values = ResolveValues(*c.catalog, *c.preset, *c.sets, job.frame);
    if (CancelSignal() != 0) return;

    LayerImage output = BlankLike(*input);
    minihost::RenderRequest request;
    request.params = values;
    request.input = input->World();
    request.output = output.World();
    request.mapLayerAt = [&maps](int32_t time, int32_t, uint32_t) { return maps.At(time); };
    request.currentTime = job.time.time;
    request.timeStep = job.time.timeStep;
    request.timeScale = job.time.timeScale;
    request.downsampleX = {1, static_cast<uint32_t>(c.factor.x)};
    request.downsampleY = {1, static_cast<uint32_t>(c.factor.y)};
    request.pixelAspect = c.aspect;
    request.renderThreads = c.renderThreads;
    ProgressBar bar(c.frameBar);
    request.progress = [&bar](int32_t current, int32_t total) {
        bar.Update(current, total);
        return CancelSignal() != 0 ? kCancelAnswer : 0;
    };
    const minihost::RenderResult result = c.module->Render(request);
    bar.Finish();
    if (CancelSignal() != 0) return;
    if (maps.error) throw FrameInputError(*maps.error);
    if (!result.Succeeded()) {
        throw ToolError(kExitRenderFailed, prefix + "render failed: the module returned " + result.Summary());
    }
    WriteOutput(job.output, output);

    FrameRecord record;
    record.frame = job.frame;
    record.time = job.time.time;
    record.timeStep = job.time.timeStep;
    record.timeScale = job.time.timeScale;
    record.checkoutTimes = result.checkoutTimes;
    record.mapFiles = maps.files;
    record.threadsTold = result.threadsTold;
    record.output = job.output;
    const std::lock_guard<std::mutex> lock(st.mutex);
    ++st.written;
    if (c.options->verbose && c.sequence) {
        if (st.bar != nullptr) st.bar->Clear();
        std::ostringstream text;
        text << prefix << "time " << job.time.time << ", time step " << job.time.timeStep << ", time scale "
             << job.time.timeScale << "\n";
        for (const DeclaredParam* p : c.animated) text << prefix << UserLabel(*p) << " = " << FormatValue(*p, values) << "\n";
        for (size_t i = 0; i < record.checkoutTimes.size(); ++i) {
            const std::string file = i < record.mapFiles.size() ? record.mapFiles[i] : "";
            text << prefix << "map layer checked out at time " << record.checkoutTimes[i] << ": "
                 << (file.empty() ? std::string("(the effect's own layer)") : file) << "\n";
        }
        text << prefix << "wrote " << job.output << "\n";
        std::cerr << text.str() << std::flush;
    }
    st.records.push_back(std::move(record));
}

void RecordFailure(RunState& st, int64_t frame, const ToolError& error) {
    if (!st.failure || frame < st.failure->first) st.failure.emplace(frame, error);
    st.stop = true;
}

void Work(const RunContext& c, const std::vector<FrameJob>& jobs, RunState& st) {
    while (!st.stop && CancelSignal() == 0) {
        const size_t i = st.next++;
        if (i >= jobs.size()) break;
        const FrameJob& job = jobs[i];
        const std::string prefix = c.sequence ? "frame " + std::to_string(job.frame) + ": " : "";
        try {
            RenderFrame(c, job, st);
        } catch (const FrameInputError& e) {
            const std::lock_guard<std::mutex> lock(st.mutex);
            if (c.options->keepGoing) st.skipped.emplace_back(job.frame, e.what());
            else RecordFailure(st, job.frame, e);
        } catch (const ToolError& e) {
            const std::lock_guard<std::mutex> lock(st.mutex);
            RecordFailure(st, job.frame, e);
        } catch (const std::bad_alloc&) {
            const std::lock_guard<std::mutex> lock(st.mutex);
            RecordFailure(st, job.frame, ToolError(kExitRenderFailed, prefix + "out of memory"));
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> lock(st.mutex);
            RecordFailure(st, job.frame, ToolError(kExitRenderFailed, prefix + e.what()));
        }
        const std::lock_guard<std::mutex> lock(st.mutex);
        ++st.done;
        if (st.bar != nullptr) st.bar->Update(st.done, static_cast<int64_t>(jobs.size()));
    }
}

}  // namespace

int RunRender(const RenderOptions& o, const std::string& pluginPath, RenderLog* log) {
    InstallCancelHandlers();
    if (o.output.empty()) throw BadInput("no output: give -o OUTPUT.png");
    const FramePattern inputPattern = o.input.empty() ? FramePattern{} : FramePattern::Parse(o.input, "input");
    const FramePattern outputPattern = FramePattern::Parse(o.output, "-o");
    const FramePattern mapPattern = o.mapLayer.empty() ? FramePattern{} : FramePattern::Parse(o.mapLayer, "--map-layer");
    const bool sequence = !o.frames.empty();
    if (!sequence) {
        for (const FramePattern* p : {&inputPattern, &outputPattern, &mapPattern}) {
            if (p->IsSequence()) {
                throw BadInput(p->Text() + ": a frame number in a path needs the frames to render: --frames FIRST-LAST");
            }
        }
    }
    const FrameRange range = sequence ? ParseFrameRange(o.frames) : FrameRange{0, 0};
    if (range.Count() > kMaxFramesPerRun) {
        throw BadInput("--frames " + o.frames + ": at most " + std::to_string(kMaxFramesPerRun) + " frames in one run");
    }
    const FrameRate rate = o.fps.empty() ? FrameRate{} : ParseFrameRate(o.fps);
    if (o.jobs < 0) throw BadInput("--jobs " + std::to_string(o.jobs) + ": expected 1 or more frames at once");
    const Downsample factor = o.downsample.empty() ? Downsample{} : ParseDownsample(o.downsample);
    const host::HostRational aspect = o.pixelAspect.empty() ? host::HostRational{1, 1} : ParsePixelAspect(o.pixelAspect);

    std::vector<FrameJob> jobs;
    jobs.reserve(static_cast<size_t>(range.Count()));
    for (int64_t f = range.first; f <= range.last; ++f) {
        FrameJob job;
        job.frame = f;
        if (inputPattern.IsSequence()) job.input = inputPattern.At(f);
        if (mapPattern.IsSequence()) job.map = mapPattern.At(f);
        job.output = outputPattern.At(f);
        job.time = TimeOfFrame(f, rate);
        jobs.push_back(std::move(job));
    }
    CheckOutputs(jobs, outputPattern, inputPattern, mapPattern);
    // A frame that is not there at all is found before anything is rendered.
    if (!o.keepGoing) {
        for (const FrameJob& j : jobs) {
            for (const auto& [path, role] : {std::pair{j.input, "input"}, std::pair{j.map, "map layer"}}) {
                std::error_code ec;
                if (!path.empty() && !fs::exists(path, ec)) {
                    throw BadInput("frame " + std::to_string(j.frame) + ": " + role + " " + path + ": no such file");
                }
            }
        }
    }

    const std::unique_ptr<minihost::Module> module = LoadModule(pluginPath);
    const ParamCatalog catalog(module->Params());
    std::vector<Assignment> sets;
    for (const std::string& s : o.sets) sets.push_back(ParseSetOption(s));
    const std::vector<Assignment> preset = o.preset.empty() ? std::vector<Assignment>{} : LoadPreset(o.preset);
    for (const Assignment& a : preset) CheckKeyframes(catalog, a);
    const ParamValues firstValues = ResolveValues(catalog, preset, sets, range.first);

    RunContext c;
    c.options = &o;
    c.module = module.get();
    c.catalog = &catalog;
    c.preset = &preset;
    c.sets = &sets;
    c.mapPattern = mapPattern;
    c.rate = rate;
    c.sequence = sequence;
    c.factor = factor;
    c.aspect = aspect;
    for (const Assignment& a : preset) {
        const DeclaredParam* p = catalog.Find(a.label);
        const bool overridden = std::any_of(sets.begin(), sets.end(), [&](const Assignment& s) {
            return catalog.Find(s.label) == p;
        });
        if (a.Animated() && !overridden) c.animated.push_back(p);
    }

    // The render's depth: as asked, else that of the input (for a sequence, its first frame that
    // reads), 8 for the sample.
    LayerImage stillInput, stillMap;
    if (o.input.empty()) {
        c.sixteenBit = o.depth == 16;
        stillInput = BoxReduce(SampleLayer(c.sixteenBit, sample::kDefaultWidth, sample::kDefaultHeight), factor.x, factor.y);
        c.stillInput = &stillInput;
    } else if (!inputPattern.IsSequence()) {
        imageio::PngImage png;
        try {
            png = imageio::ReadPng(o.input);
        } catch (const imageio::PngError& e) {
            throw BadInput(std::string("input ") + e.what());
        }
        c.sixteenBit = o.depth != 0 ? o.depth == 16 : png.bitDepth == 16;
        stillInput = BoxReduce(FromPng(png, c.sixteenBit), factor.x, factor.y);
        c.stillInput = &stillInput;
    } else if (o.depth != 0) {
        c.sixteenBit = o.depth == 16;
    } else {
        for (const FrameJob& j : jobs) {
            try {
                c.sixteenBit = imageio::ReadPng(j.input).bitDepth == 16;
                break;
            } catch (const imageio::PngError&) {
                continue;  // reported when its turn comes
            }
        }
    }
    if (!mapPattern.Empty() && !mapPattern.IsSequence()) {
        stillMap = BoxReduce(LoadLayer(mapPattern.Text(), "map layer", c.sixteenBit), factor.x, factor.y);
        c.stillMap = &stillMap;
    }
    if (CancelSignal() != 0) throw ToolError(kExitCancelled, "cancelled; nothing written");

    // Frames at once through the one module; each gets its share of the cores.
    const int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t workers = static_cast<int32_t>(std::min<int64_t>(o.jobs > 0 ? o.jobs : cores, range.Count()));
    c.renderThreads = workers > 1 ? std::max(1, cores / workers) : 0;
    const bool terminal = !o.quiet && (o.forceProgress || isatty(STDERR_FILENO) == 1);
    c.frameBar = terminal && jobs.size() == 1;

    if (o.verbose) {
        std::cerr << "module " << module->Path() << "\n";
        if (c.stillInput != nullptr) {
            std::cerr << "input " << (o.input.empty() ? std::string("(built-in sample)") : o.input) << ", "
                      << stillInput.width << " x " << stillInput.height << " at " << (c.sixteenBit ? 16 : 8) << " bits\n";
        } else {
            std::cerr << "input " << o.input << ", frame by frame, at " << (c.sixteenBit ? 16 : 8) << " bits\n";
        }
        if (c.stillMap != nullptr) {
            std::cerr << "map layer " << o.mapLayer << ", " << stillMap.width << " x " << stillMap.height << "\n";
        } else if (mapPattern.IsSequence()) {
            std::cerr << "map layer " << o.mapLayer << ", frame by frame\n";
        }
        if (sequence) {
            std::cerr << "frames " << range.first << " to " << range.last << " at " << rate.numerator << "/"
                      << rate.denominator << " frames per second: time = frame x " << rate.denominator
                      << ", time step " << rate.denominator << ", time scale " << rate.numerator << "\n"
                      << workers << " frame" << (workers == 1 ? "" : "s") << " at once, threads per frame "
                      << (c.renderThreads == 0 ? std::string("all cores") : std::to_string(c.renderThreads)) << "\n"
                      << "settings at frame " << range.first << ":\n";
        }
        PrintSettings(catalog, firstValues, std::cerr);
    }

    RunState st;
    SequenceBar bar(terminal && jobs.size() > 1);
    st.bar = &bar;
    bar.Update(0, static_cast<int64_t>(jobs.size()));
    std::vector<std::thread> threads;
    for (int32_t i = 1; i < workers; ++i) threads.emplace_back([&] { Work(c, jobs, st); });
    Work(c, jobs, st);
    for (std::thread& t : threads) t.join();
    bar.Clear();

    std::sort(st.records.begin(), st.records.end(),
              [](const FrameRecord& a, const FrameRecord& b) { return a.frame < b.frame; });
    if (log != nullptr) log->frames = st.records;
    const std::string total = std::to_string(jobs.size());
    const std::string tally = std::to_string(st.written) + " of " + total + " frames written";
    if (const int signal = CancelSignal(); signal != 0) {
        throw ToolError(signal == SIGINT ? kExitCancelled : static_cast<ExitCode>(128 + signal),
                        sequence ? "cancelled; " + tally : "cancelled; nothing written");
    }
    if (st.failure) {
        const ToolError& e = st.failure->second;
        throw ToolError(e.Code(), jobs.size() > 1 ? std::string(e.what()) + " (stopped; " + tally + ")" : e.what());
    }
    if (!st.skipped.empty()) {
        std::sort(st.skipped.begin(), st.skipped.end());
        for (const auto& [frame, message] : st.skipped) std::cerr << "tressa: skipped " << message << "\n";
        std::cerr << "tressa: " << st.skipped.size() << " of " << total << " frames skipped; " << tally << "\n";
        return kExitBadInput;
    }
    return kExitSuccess;
}

}  // namespace tressa::cli
