// Speed of the renderer: whole frames, stages, and peers measured in the same run; the ratios
// are printed after the table, then every speed goal with the figure it must reach.
// Usage: render_bench [--benchmark_filter=...] [--threads=N] [--benchmark_repetitions=N]
// (the goals take the median of the repetitions; --benchmark_report_aggregates_only hides them)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hair_field.h"
#include "paired_runs.h"
#include "hairfall_map.h"
#include "map_softening.h"
#include "memory_services.h"
#include "parameter_table.h"
#include "params/param_values.h"
#include "render_driver.h"
#include "sample_image.h"
#include "simd_level.h"
#include "tile_ring.h"
#include "worker_pool.h"
#ifdef TRESSA_BENCH_MODULE
#include "hostaudit.h"
#include "modulehost.h"
#include "render_session.h"
#endif

#ifdef TRESSA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef TRESSA_HAVE_CAIRO
#include <cairo.h>
#endif

namespace tressa {
namespace {

int32_t g_allThreads = 0;  // set once in main before any benchmark runs

int32_t AllThreads() { return g_allThreads > 0 ? g_allThreads : std::max(1u, std::thread::hardware_concurrency()); }

SettingValues Defaults() { return ToSettingValues(DefaultParamValues()); }

OwnedImage Sample(int32_t w, int32_t h, bool deep) {
    OwnedImage image(w, h, deep);
    if (deep) {
        sample::DrawSample(image.Row<Pixel16>(0), w, h, image.World().rowBytes);
    } else {
        sample::DrawSample(image.Row<Pixel8>(0), w, h, image.World().rowBytes);
    }
    return image;
}

struct Frame {
    OwnedImage input, output;
    Frame(int32_t w, int32_t h, bool deep) : input(Sample(w, h, deep)), output(w, h, deep) {}
};

// One set of services for all iterations, as a host keeps its image pools between frames.
// hostMath: math functions other than the C library's own, as a host hands them over; they are
// called on the render's thread only, so hairs grow there.
// lent: threads a host keeps between frames and lends to each render; null, the render's own pool.
int32_t Render(Frame& f, const SettingValues& p, bool reference, int32_t threads, bool hostMath = false,
               SimdLevel level = SimdLevel::kAvx512, const WorkerSource* lent = nullptr) {
    thread_local MemoryServices services;
    RenderServices bound = services.Bind();
    if (lent != nullptr) bound.workers = *lent;
    bound.referencePath = reference;
    bound.threads = threads;
    bound.simdLevel = level;
    if (hostMath) {
        bound.math = RenderMath{[](double v) { return std::sin(v); }, [](double v) { return std::cos(v); },
                                [](double v) { return std::sqrt(v); },
                                [](double b, double e) { return std::pow(b, e); }};
    }
    const RenderJob job{{1, 1}, {1, 1}, {1, 1}, p, f.input.World(), f.output.World(), bound};
    return RenderFrame(job);
}

// args: depth (8/16), path (0 plain one thread, 1 fast one thread, 2 fast all cores, 3 fast all
// cores with a host's math, 4 fast one thread with a host's math: the compositing host's case)
void BM_Frame(benchmark::State& state) {
    const bool deep = state.range(0) == 16;
    const int64_t path = state.range(1);
    Frame f(1920, 1080, deep);
    const SettingValues p = Defaults();
    for (auto _ : state) Render(f, p, path == 0, path == 2 || path == 3 ? AllThreads() : 1, path >= 3);
    static const char* const kLabels[] = {"plain 1 thread", "fast 1 thread", "fast all cores",
                                          "fast all cores, host math", "fast 1 thread, host math"};
    state.SetLabel(kLabels[path]);
}
BENCHMARK(BM_Frame)->ArgsProduct({{8, 16}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// The compositing host's case against the plain path, paired: a, fast one thread with a host's
// math; b, plain one thread. args: depth
void BM_PairFrame(benchmark::State& state) {
    Frame f(1920, 1080, state.range(0) == 16);
    const SettingValues p = Defaults();
    RunPairs(
        state, [&] { return Timed([&] { Render(f, p, false, 1, true); }); },
        [&] { return Timed([&] { Render(f, p, true, 1); }); });
}
BENCHMARK(BM_PairFrame)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

#ifdef TRESSA_BENCH_MODULE
// The whole frame on all cores against the plain path, paired, on both roads to the workers:
// a, fast all cores; b, plain one thread. args: depth, road (0 the render's own pool, as in the
// tool, frei0r and the page; 1 threads lent by our host's render session, kept between frames)
void BM_PairAllCores(benchmark::State& state) {
    Frame f(1920, 1080, state.range(0) == 16);
    const SettingValues p = Defaults();
    modulehost::detail::RenderSession session;
    const WorkerSource source{&session,
                              [](void* s, int32_t count, void (*body)(void*, int32_t), void* argument) {
                                  return static_cast<modulehost::detail::RenderSession*>(s)->Start(count, body,
                                                                                                   argument, nullptr);
                              },
                              [](void* s) { static_cast<modulehost::detail::RenderSession*>(s)->Join(); }};
    const WorkerSource* lent = state.range(1) == 1 ? &source : nullptr;
    RunPairs(
        state,
        [&] { return Timed([&] { Render(f, p, false, AllThreads(), false, SimdLevel::kAvx512, lent); }); },
        [&] { return Timed([&] { Render(f, p, true, 1); }); });
    state.SetLabel(state.range(1) == 1 ? "a all cores on lent threads, b plain" : "a all cores on its own pool, b plain");
}
BENCHMARK(BM_PairAllCores)->ArgsProduct({{8, 16}, {0, 1}})->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
#endif

// Level argument 3: the highest this processor has; 0 to 2 a level of its own, skipped when the
// processor lacks it.
constexpr int64_t kHighest = 3;
SimdLevel LevelArg(int64_t arg) { return arg == kHighest ? HighestSimdLevel() : static_cast<SimdLevel>(arg); }

bool Skipped(benchmark::State& state, SimdLevel level) {
    if (UsableSimdLevel(level) == level) return false;
    state.SkipWithError((std::string("this processor has no ") + SimdLevelName(level)).c_str());
    return true;
}

// Each vector level, whole frame on one thread. args: depth, level
void BM_FrameLevel(benchmark::State& state) {
    const bool deep = state.range(0) == 16;
    const auto level = static_cast<SimdLevel>(state.range(1));
    if (Skipped(state, level)) return;
    Frame f(1920, 1080, deep);
    const SettingValues p = Defaults();
    for (auto _ : state) Render(f, p, false, 1, true, level);
    state.SetLabel(SimdLevelName(level));
}
BENCHMARK(BM_FrameLevel)->ArgsProduct({{8, 16}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef TRESSA_BENCH_MODULE
// The module in our host against the core's own fast path, at 1, 2, 4, 8 and all threads, paired:
// a, the core; b, the module in our host. args: depth, threads (0: all)
void BM_Host(benchmark::State& state) {
    static const std::unique_ptr<modulehost::Module> module = modulehost::Module::Load(TRESSA_BENCH_MODULE);
    const bool deep = state.range(0) == 16;
    const int32_t threads = state.range(1) == 0 ? AllThreads() : static_cast<int32_t>(state.range(1));
    Frame f(1920, 1080, deep);
    const SettingValues p = Defaults();
    modulehost::RenderRequest request;
    request.input = f.input.World();
    request.output = f.output.World();
    request.renderThreads = threads;
    bool failed = false;
    RunPairs(
        state, [&] { return Timed([&] { Render(f, p, false, threads); }); },
        [&] { return Timed([&] { failed = failed || module->Render(request).code != 0; }); });
    if (failed) state.SkipWithError("the render failed");
    state.SetLabel("a core, b module in our host, " + std::to_string(threads) + " threads");
}
BENCHMARK(BM_Host)->ArgsProduct({{8, 16}, {1, 2, 4, 8, 0}})->Unit(benchmark::kMillisecond)->UseManualTime();

// What the audit costs a frame, paired: a, the production host; b, the same module through the
// audit with every part (part 0) or one part alone: 1 call log and math counts, 2 faults, 3 the
// account of borrowed resources, 4 padded and filled worlds, 5 checksums of the input and lent
// layers. args: height (1080: 1920 wide, 2160: 3840 wide), depth, part.
void BM_Audit(benchmark::State& state) {
    static const std::unique_ptr<hostaudit::Module> audited = hostaudit::Module::Load(TRESSA_BENCH_MODULE);
    const modulehost::Module& host = audited->Host();
    const int32_t height = static_cast<int32_t>(state.range(0));
    const bool deep = state.range(1) == 16;
    const int64_t part = state.range(2);
    Frame f(height * 16 / 9, height, deep);
    hostaudit::RenderRequest request;
    request.input = f.input.World();
    request.output = f.output.World();
    if (part != 0) {
        hostaudit::AuditParts& on = request.parts;
        on.callLog = part == 1;
        on.faults = part == 2;
        on.borrowed = part == 3;
        on.padding = part == 4;
        on.checksums = part == 5;
    }
    bool failed = false;
    RunPairs(
        state, [&] { return Timed([&] { failed = failed || host.Render(request).code != 0; }); },
        [&] { return Timed([&] { failed = failed || !audited->Render(request).Succeeded(); }); });
    if (failed) state.SkipWithError("the render failed");
    static const char* const kParts[] = {"every part", "call log", "faults", "borrowed resources", "padding fill",
                                         "checksums"};
    state.SetLabel(std::string("a production host, b audit with ") + kParts[part]);
}
BENCHMARK(BM_Audit)
    ->ArgsProduct({{1080, 2160}, {8, 16}, {0, 1, 2, 3, 4, 5}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
#endif

void BM_Memcpy(benchmark::State& state) {
    const bool deep = state.range(0) == 16;
    Frame f(1920, 1080, deep);
    for (auto _ : state) {
        std::memcpy(f.output.Row<unsigned char>(0), f.input.Row<unsigned char>(0), f.input.Bytes().size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Extraction(benchmark::State& state) {
    Frame f(1920, 1080, false);
    OwnedImage map(1920, 1080, false);
    for (auto _ : state) ExtractHairfallMap<Pixel8>(f.input.World(), map.World(), kMapLuminance, 60.0);
}
BENCHMARK(BM_Extraction)->Unit(benchmark::kMillisecond)->UseRealTime();

OwnedImage ExtractedMap(int32_t w = 1920, int32_t h = 1080) {
    Frame f(w, h, false);
    OwnedImage map(w, h, false);
    ExtractHairfallMap<Pixel8>(f.input.World(), map.World(), kMapLuminance, 60.0);
    return map;
}

// args: softness, path (0 plain, 1 fast one thread, 2 fast all cores), level
void BM_Soften(benchmark::State& state) {
    const double radius = static_cast<double>(state.range(0));
    const int64_t path = state.range(1);
    const SimdLevel level = LevelArg(state.range(2));
    if (Skipped(state, level)) return;
    const OwnedImage original = ExtractedMap();
    OwnedImage map = original;
    MemoryServices services;
    const ScratchAllocator scratch = services.Bind().scratch;
    WorkerPool pool(path == 2 ? AllThreads() : 1);
    for (auto _ : state) {
        if (path == 0) {
            SoftenMap(radius, radius, map.World(), scratch);
        } else {
            SoftenMapFast(radius, radius, map.World(), scratch, pool, level);
        }
    }
}
BENCHMARK(BM_Soften)->ArgsProduct({{25, 250}, {0, 1, 2}, {kHighest}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Soften)->ArgsProduct({{25}, {1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The fast softening at 2, 4 and 8 threads, for its scaling below all cores (BM_Soften/.../2/3).
// A count above all cores is skipped. args: softness, threads
void BM_SoftenThreads(benchmark::State& state) {
    const double radius = static_cast<double>(state.range(0));
    const auto threads = static_cast<int32_t>(state.range(1));
    if (threads > AllThreads()) {
        state.SkipWithError("more threads than all cores");
        return;
    }
    OwnedImage map = ExtractedMap();
    MemoryServices services;
    const ScratchAllocator scratch = services.Bind().scratch;
    WorkerPool pool(threads);
    for (auto _ : state) SoftenMapFast(radius, radius, map.World(), scratch, pool, HighestSimdLevel());
}
BENCHMARK(BM_SoftenThreads)->ArgsProduct({{25}, {2, 4, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

// An image put back between frames in bands on the pool, untimed: a render copies and softens
// on the threads it then draws with, so they come to the drawing busy, not asleep.
void RestoreCanvas(const OwnedImage& background, OwnedImage& canvas, WorkerPool& pool) {
    const int32_t height = background.Height();
    const std::size_t rowBytes = static_cast<std::size_t>(background.RowBytes());
    constexpr int32_t kRows = 32;
    pool.ParallelFor((height + kRows - 1) / kRows, [&](int32_t band, int32_t) {
        const int32_t first = band * kRows, end = std::min(height, first + kRows);
        std::memcpy(canvas.Row<unsigned char>(first), background.Row<unsigned char>(first),
                    rowBytes * static_cast<std::size_t>(end - first));
    });
}

// The fast softening's scaling, paired: a, all cores; b, one thread. Each softens the extracted
// map, put back untimed on its own pool first, as a render extracts it on the threads it softens
// with (run in turns, the workers would otherwise come to each frame asleep). arg: softness
void BM_PairSoften(benchmark::State& state) {
    const double radius = static_cast<double>(state.range(0));
    const OwnedImage original = ExtractedMap();
    OwnedImage map = original;
    MemoryServices services;
    const ScratchAllocator scratch = services.Bind().scratch;
    WorkerPool all(AllThreads()), one(1);
    const SimdLevel level = HighestSimdLevel();
    const auto softenOn = [&](WorkerPool& pool) {
        RestoreCanvas(original, map, pool);
        return Timed([&] { SoftenMapFast(radius, radius, map.World(), scratch, pool, level); });
    };
    RunPairs(state, [&] { return softenOn(all); }, [&] { return softenOn(one); });
}
BENCHMARK(BM_PairSoften)->Arg(25)->Unit(benchmark::kMillisecond)->UseManualTime();

#ifdef TRESSA_HAVE_OPENCV
void BM_OpenCvSepFilter(benchmark::State& state) {
    const float radius = static_cast<float>(state.range(0));
    const OwnedImage original = ExtractedMap();
    const int32_t m = static_cast<int32_t>(radius) + 1;
    std::vector<float> w(m + 2), t(m + 2);
    SmoothKernel k{m, w.data(), t.data()};
    BuildSmoothKernel(radius, m, k);
    std::vector<float> taps(2 * m + 1);
    for (int32_t j = -m; j <= m; ++j) taps[j + m] = w[std::abs(j)];
    cv::setNumThreads(1);
    cv::Mat src(1080, 1920, CV_32F, const_cast<unsigned char*>(original.Bytes().data()), original.World().rowBytes);
    cv::Mat dst;
    const cv::Mat kernel(1, 2 * m + 1, CV_32F, taps.data());
    for (auto _ : state) cv::sepFilter2D(src, dst, CV_32F, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}
BENCHMARK(BM_OpenCvSepFilter)->Arg(25)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The render's output as the hairs find it: the input with every alpha cleared by the extraction.
// Hairs over hairs blend differently from hairs over cleared pixels, so every frame starts there.
OwnedImage AsTheHairsFindIt(const OwnedImage& input) {
    OwnedImage output = input;
    OwnedImage map(input.Width(), input.Height(), false);
    ExtractHairfallMap<Pixel8>(output.World(), map.World(), kMapLuminance, 60.0);
    return output;
}

// The segments of one default frame, recorded once, and the image they are drawn on.
struct Recorded {
    std::vector<std::tuple<StrandSegment, double, Pixel8>> segments;
    OwnedImage background;
};

const Recorded& FrameSegments(int32_t density = 200, int32_t w = 1920, int32_t h = 1080) {
    static std::map<std::tuple<int32_t, int32_t, int32_t>, Recorded> cache;
    Recorded& r = cache[{density, w, h}];
    if (!r.segments.empty() || !r.background.Bytes().empty()) return r;
    Frame f(w, h, false);
    SettingValues p = Defaults();
    p.density = density * 65536;
    const ScaleInfo scale = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    const HairSettings s = MakeHairSettings(p, false, scale, w, h);
    OwnedImage map = ExtractedMap(w, h);
    r.background = AsTheHairsFindIt(f.input);
    const RenderMath math = StandardMath();
    const GrowthContext context{s, scale, SetUpLight(s, math), map.World(), r.background.World(), math};
    const SegmentSink<Pixel8> sink{&r, [](void* ctx, const StrandSegment& seg, double radius, const Pixel8& c) {
                                       static_cast<Recorded*>(ctx)->segments.emplace_back(seg, radius, c);
                                   }};
    GenerateHairField<Pixel8>(context, f.input.World(), ProgressService{nullptr, [](void*, int32_t, int32_t) {
                                                                          return int32_t{0};
                                                                      }},
                              &sink);
    return r;
}

// The recorded segments drawn as a render's fast path draws them: one at a time on one thread,
// else by the tile ring, in chunks the size the render reserves, filled on any thread.
void DrawAsTheRenderer(const Recorded& r, OwnedImage& canvas, WorkerPool& pool, SimdLevel level) {
    if (pool.Threads() == 1) {
        const StrandDraw<Pixel8> draw = FastStrandDraw<Pixel8>(level);
        for (const auto& [s, radius, c] : r.segments) draw(s, radius, canvas.World(), c);
        return;
    }
    constexpr int32_t kChunk = 2048;
    const auto fill = [](void* self, int64_t index, TileRing<Pixel8>::Chunk& chunk) {
        const auto& segments = static_cast<const Recorded*>(self)->segments;
        const std::size_t end = std::min(segments.size(), static_cast<std::size_t>((index + 1) * kChunk));
        for (std::size_t i = static_cast<std::size_t>(index * kChunk); i < end; ++i) {
            const auto& [s, radius, c] = segments[i];
            chunk.Add(s, radius, c);
        }
    };
    const int64_t chunks = (static_cast<int64_t>(r.segments.size()) + kChunk - 1) / kChunk;
    TileRing<Pixel8> ring(canvas.World(), pool, kChunk, fill, const_cast<Recorded*>(&r), chunks, true, level);
    for (int64_t i = 0; i < chunks; ++i) {
        ring.AwaitFilled(i);
        ring.Publish();
    }
    ring.Drain();
}

// args: path (0 plain one at a time, 1 fast path one thread, 2 fast path all cores), level
void BM_Segments(benchmark::State& state) {
    const SimdLevel level = LevelArg(state.range(1));
    if (Skipped(state, level)) return;
    const Recorded& r = FrameSegments();
    OwnedImage canvas = r.background;
    WorkerPool pool(state.range(0) == 2 ? AllThreads() : 1);
    for (auto _ : state) {
        state.PauseTiming();
        RestoreCanvas(r.background, canvas, pool);
        state.ResumeTiming();
        if (state.range(0) == 0) {
            for (const auto& [s, radius, c] : r.segments) DrawStrandSegment<Pixel8>(s, radius, canvas.World(), c);
        } else {
            DrawAsTheRenderer(r, canvas, pool, level);
        }
    }
    state.counters["segments"] = static_cast<double>(r.segments.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.segments.size()));
}
BENCHMARK(BM_Segments)->ArgsProduct({{0, 1, 2}, {kHighest}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Segments)->ArgsProduct({{1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The drawing's scaling, paired: a, the fast path on all cores; b, on one thread. Each starts
// from the canvas put back untimed on its own pool, as BM_Segments does.
void BM_PairSegments(benchmark::State& state) {
    const Recorded& r = FrameSegments();
    OwnedImage canvas = r.background;
    WorkerPool all(AllThreads()), one(1);
    const SimdLevel level = HighestSimdLevel();
    const auto drawOn = [&](WorkerPool& pool) {
        RestoreCanvas(r.background, canvas, pool);
        return Timed([&] { DrawAsTheRenderer(r, canvas, pool, level); });
    };
    RunPairs(state, [&] { return drawOn(all); }, [&] { return drawOn(one); });
}
BENCHMARK(BM_PairSegments)->Unit(benchmark::kMillisecond)->UseManualTime();

// The machine's own ceiling for the drawing's share, paired: a, the segments in 256 runs of the
// order they were made, taken by the threads as they come free, each thread drawing into a canvas
// of its own: every segment drawn once, nothing shared, no thread waiting for another, and the
// pixels touched in all no more than in one canvas (a run of segments lies in a few rows). The
// canvases' sum is not the frame, so this bounds the share an exact split can reach; b, one
// thread draws them all.
void BM_PairDrawAlone(benchmark::State& state) {
    const Recorded& r = FrameSegments();
    const int32_t threads = AllThreads();
    std::vector<OwnedImage> canvases(static_cast<std::size_t>(threads), r.background);
    WorkerPool all(threads), one(1);
    const StrandDraw<Pixel8> draw = FastStrandDraw<Pixel8>(HighestSimdLevel());
    constexpr int32_t kRuns = 256;
    const auto drawOn = [&](WorkerPool& pool) {
        pool.ParallelFor(pool.Threads(), [&](int32_t i, int32_t) {
            std::memcpy(canvases[i].Row<unsigned char>(0), r.background.Row<unsigned char>(0), r.background.Bytes().size());
        });
        return Timed([&] {
            pool.ParallelFor(kRuns, [&](int32_t run, int32_t thread) {
                const std::size_t n = r.segments.size();
                for (std::size_t i = n * run / kRuns; i < n * (run + 1) / kRuns; ++i) {
                    const auto& [s, radius, c] = r.segments[i];
                    draw(s, radius, canvases[thread].World(), c);
                }
            });
        });
    };
    RunPairs(state, [&] { return drawOn(all); }, [&] { return drawOn(one); });
}
BENCHMARK(BM_PairDrawAlone)->Unit(benchmark::kMillisecond)->UseManualTime();

#ifdef TRESSA_HAVE_CAIRO
void BM_CairoSegments(benchmark::State& state) {
    const Recorded& r = FrameSegments();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    for (auto _ : state) {
        for (const auto& [s, radius, c] : r.segments) {
            cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
            cairo_set_line_width(cr, 2.0 * radius);
            cairo_move_to(cr, s.x0, s.y0);
            cairo_line_to(cr, s.x1, s.y1);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.segments.size()));
}
BENCHMARK(BM_CairoSegments)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Cost per pixel across frame sizes, all cores.
void BM_FrameSize(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = w * 9 / 16;
    Frame f(w, h, false);
    const SettingValues p = Defaults();
    for (auto _ : state) Render(f, p, false, AllThreads());
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(w) * h * 1e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameSize)->Arg(640)->Arg(1280)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cost per segment across densities, all cores (drawing only).
void BM_Density(benchmark::State& state) {
    const Recorded& r = FrameSegments(static_cast<int32_t>(state.range(0)));
    OwnedImage canvas = r.background;
    WorkerPool pool(AllThreads());
    for (auto _ : state) {
        state.PauseTiming();
        RestoreCanvas(r.background, canvas, pool);
        state.ResumeTiming();
        DrawAsTheRenderer(r, canvas, pool, HighestSimdLevel());
    }
    state.counters["ns_per_segment"] = benchmark::Counter(static_cast<double>(r.segments.size()) * 1e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_Density)->Arg(100)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();


// The hair field alone: growth and drawing in grid order, one thread, with a host's math, paired:
// a, the fast path; b, the plain one. Each starts from the cleared output, put back untimed.
// arg: density
void BM_HairField(benchmark::State& state) {
    Frame f(1920, 1080, false);
    SettingValues p = Defaults();
    p.density = static_cast<int32_t>(state.range(0)) * 65536;
    const ScaleInfo scale = MakeScaleInfo({1, 1}, {1, 1}, {1, 1});
    const HairSettings s = MakeHairSettings(p, false, scale, 1920, 1080);
    const OwnedImage map = ExtractedMap();
    const RenderMath math{[](double v) { return std::sin(v); }, [](double v) { return std::cos(v); },
                          [](double v) { return std::sqrt(v); }, [](double b, double e) { return std::pow(b, e); }};
    const OwnedImage cleared = AsTheHairsFindIt(f.input);
    const GrowthContext context{s, scale, SetUpLight(s, math), map.World(), f.output.World(), math};
    const ProgressService progress{nullptr, [](void*, int32_t, int32_t) { return int32_t{0}; }};
    WorkerPool pool(1);
    const auto walk = [&](bool fast) {
        std::memcpy(f.output.Row<unsigned char>(0), cleared.Row<unsigned char>(0), cleared.Bytes().size());
        return Timed([&] {
            if (fast) {
                GenerateHairFieldFast<Pixel8>(context, f.input.World(), progress, pool);
            } else {
                GenerateHairField<Pixel8>(context, f.input.World(), progress);
            }
        });
    };
    RunPairs(state, [&] { return walk(true); }, [&] { return walk(false); });
}
BENCHMARK(BM_HairField)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime();

// Collects each run's time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;  // per iteration, real time
    std::map<std::string, std::vector<double>> samples;  // every repetition's time
    std::map<std::string, double> perPixel, perSegment;
    std::map<std::string, std::vector<double>> pairCounters;  // "key:counter", one value a repetition
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            // Keyed without a minimum-time part, e.g. "BM_Frame/8/2/real_time".
            std::string key = run.benchmark_name();
            const std::size_t at = key.find("/min_time:");
            if (at != std::string::npos) key.erase(at, key.find('/', at + 1) - at);
            // With --benchmark_repetitions the goals use the median of the repetitions.
            std::vector<double>& times = samples[key];
            times.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            std::vector<double> sorted = times;
            std::sort(sorted.begin(), sorted.end());
            const std::size_t n = sorted.size();
            seconds[key] = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
            for (const auto& [name, counter] : run.counters) {
                if (name == "ns_per_pixel") perPixel[key] = counter.value;
                if (name == "ns_per_segment") perSegment[key] = counter.value;
                if (name == "a_ms" || name == "b_ms" || name == "b_over_a" || name == "ratio_min" || name == "ratio_max")
                    pairCounters[key + ":" + name].push_back(counter.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void Ratio(const RatioReporter& r, const char* label, const std::string& num, const std::string& den) {
    const auto a = r.seconds.find(num), b = r.seconds.find(den);
    if (a == r.seconds.end() || b == r.seconds.end()) return;
    std::printf("  %-62s %8.2f x\n", label, b->second / a->second);
}

void Spread(const char* label, const std::map<std::string, double>& values) {
    if (values.empty()) return;
    double lo = 1e300, hi = 0;
    for (const auto& [name, v] : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        std::printf("  %-62s %8.3f ns\n", name.c_str(), v);
    }
    std::printf("  %-62s %8.2f (largest / smallest)\n", label, hi / lo);
}

// A goal: the measured figure against the one it must reach. higher: the figure must be at least
// `need`, else at most.
void Goal(const char* label, double figure, double need, bool higher) {
    if (!(figure == figure)) {
        std::printf("  %-66s      n/a (not measured)\n", label);
        return;
    }
    const bool met = higher ? figure >= need : figure <= need;
    std::printf("  %-66s %8.2f  %s %5.2f  %s\n", label, figure, higher ? ">=" : "<=", need, met ? "met" : "NOT MET");
}

double Seconds(const RatioReporter& r, const std::string& key) {
    const auto it = r.seconds.find(key);
    return it == r.seconds.end() ? std::nan("") : it->second;
}

// A paired benchmark's counter, the median over the repetitions.
double Paired(const RatioReporter& r, const std::string& key, const std::string& counter) {
    const auto it = r.pairCounters.find(key + ":" + counter);
    return it == r.pairCounters.end() ? std::nan("") : Median(it->second);
}

void Goals(const RatioReporter& r) {
    const int32_t all = AllThreads();
    std::printf("\nGoals (%d threads for all cores; %s is the highest vector level here):\n", all,
                SimdLevelName(HighestSimdLevel()));
    for (const char* depth : {"8", "16"}) {
        const std::string d = depth;
        const std::string frame = "BM_PairFrame/" + d + "/manual_time";
        Goal(("one thread, host math: frame " + d + "-bit vs plain (paired)").c_str(), Paired(r, frame, "b_over_a"),
             6.0, true);
        double previous = 0;
        for (const char* t : {"1", "2", "4", "8", "0"}) {
            const std::string threads = std::string(t) == "0" ? std::to_string(all) : t;
            const std::string key = "BM_Host/" + d + "/" + t + "/manual_time";
            Goal(("module in our host / core fast path, " + d + "-bit, " + threads + " threads (paired)").c_str(),
                 Paired(r, key, "b_over_a"), 1.2, false);
            const double host = Paired(r, key, "b_ms");
            if (previous > 0) {
                Goal(("module in our host, " + d + "-bit: time at " + threads + " / at the count before").c_str(),
                     host / previous, 1.0, false);
            }
            previous = host;
        }
        for (const char* road : {"0", "1"}) {
            const std::string key = "BM_PairAllCores/" + d + "/" + road + "/manual_time";
            Goal(("all cores vs plain, " + d + "-bit, " + (road[0] == '0' ? "own pool" : "lent threads") + " (paired)")
                     .c_str(),
                 Paired(r, key, "b_over_a"), 20.0, true);
            std::printf("  %-66s %8.2f .. %.2f\n", "    pairs' ratios, lowest .. highest", Paired(r, key, "ratio_min"),
                        Paired(r, key, "ratio_max"));
        }
        Goal(("all cores: module in our host vs plain, " + d + "-bit").c_str(),
             Paired(r, frame, "b_ms") / Paired(r, "BM_Host/" + d + "/0/manual_time", "b_ms"), 30.0, true);
    }
    Goal("one thread: softening 25, fast vs plain", Seconds(r, "BM_Soften/25/0/3/real_time") /
                                                        Seconds(r, "BM_Soften/25/1/3/real_time"), 1.0, true);
    Goal("one thread, host math: hair walk (Density 200), fast vs plain (paired)",
         Paired(r, "BM_HairField/200/manual_time", "b_over_a"), 1.0, true);
    Goal("one thread: drawing, fast path vs plain", Seconds(r, "BM_Segments/0/3/real_time") /
                                                      Seconds(r, "BM_Segments/1/3/real_time"), 1.0, true);
    Goal("all cores: softening 25, share of perfect scaling (paired)",
         Paired(r, "BM_PairSoften/25/manual_time", "b_over_a") / all, 0.5, true);
    Goal("all cores: drawing, share of perfect scaling (paired)",
         Paired(r, "BM_PairSegments/manual_time", "b_over_a") / all, 0.5, true);
    const double alone = Paired(r, "BM_PairDrawAlone/manual_time", "b_over_a") / all;
    if (alone == alone) {
        std::printf("  %-66s %8.2f\n",
                    "  the same split with nothing shared (the most an exact split reaches)", alone);
    }
    std::printf("\nVector levels (speed-up over the portable code, one thread; a level the processor lacks is skipped):\n");
    for (const char* level : {"1", "2"}) {
        const char* name = SimdLevelName(static_cast<SimdLevel>(std::atoi(level)));
        for (const char* depth : {"8", "16"}) {
            Ratio(r, (std::string("frame ") + depth + "-bit, host math, " + name + " vs portable").c_str(),
                  std::string("BM_FrameLevel/") + depth + "/" + level + "/real_time",
                  std::string("BM_FrameLevel/") + depth + "/0/real_time");
        }
        Ratio(r, (std::string("softening 25, ") + name + " vs portable").c_str(),
              std::string("BM_Soften/25/1/") + level + "/real_time", "BM_Soften/25/1/0/real_time");
        Ratio(r, (std::string("drawing, fast path 1 thread, ") + name + " vs portable").c_str(),
              std::string("BM_Segments/1/") + level + "/real_time", "BM_Segments/1/0/real_time");
    }
}

}  // namespace
}  // namespace tressa

int main(int argc, char** argv) {
    using namespace tressa;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) == 0) g_allThreads = std::atoi(argv[i] + 10);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (speed-up: how many times less time than the second named run), %d threads for all cores:\n",
                AllThreads());
    for (const char* depth : {"8", "16"}) {
        const std::string base = std::string("BM_Frame/") + depth + "/";
        const std::string label1 = std::string("frame ") + depth + "-bit, fast all cores vs plain 1 thread";
        const std::string label2 = std::string("frame ") + depth + "-bit, fast 1 thread vs plain 1 thread";
        const std::string label3 = std::string("frame ") + depth + "-bit, memcpy of the frame vs fast all cores";
        Ratio(reporter, label1.c_str(), base + "2/real_time", base + "0/real_time");
        Ratio(reporter, (std::string("frame ") + depth + "-bit, fast all cores with a host's math vs plain 1 thread").c_str(),
              base + "3/real_time", base + "0/real_time");
        Ratio(reporter, label2.c_str(), base + "1/real_time", base + "0/real_time");
        Ratio(reporter, label3.c_str(), std::string("BM_Memcpy/") + depth + "/real_time", base + "2/real_time");
    }
    for (const char* r : {"25", "250"}) {
        const std::string s = std::string("BM_Soften/") + r + "/";
        const std::string cv = std::string("BM_OpenCvSepFilter/") + r + "/real_time";
        Ratio(reporter, (std::string("softening ") + r + ", fast 1 thread vs OpenCV 1 thread").c_str(),
              s + "1/3/real_time", cv);
        Ratio(reporter, (std::string("softening ") + r + ", fast all cores vs OpenCV 1 thread").c_str(),
              s + "2/3/real_time", cv);
        Ratio(reporter, (std::string("softening ") + r + ", fast 1 thread vs plain").c_str(), s + "1/3/real_time",
              s + "0/3/real_time");
    }
    for (const char* t : {"2", "4", "8"}) {
        const double one = Seconds(reporter, "BM_Soften/25/1/3/real_time");
        const double many = Seconds(reporter, std::string("BM_SoftenThreads/25/") + t + "/real_time");
        if (one == one && many == many) {
            std::printf("  %-62s %8.2f\n", (std::string("softening 25, share of perfect scaling at ") + t + " threads").c_str(),
                        one / (std::atoi(t) * many));
        }
    }
    Ratio(reporter, "segments, fast path 1 thread vs Cairo 1 thread", "BM_Segments/1/3/real_time",
          "BM_CairoSegments/real_time");
    Ratio(reporter, "segments, fast path all cores vs Cairo 1 thread", "BM_Segments/2/3/real_time",
          "BM_CairoSegments/real_time");
    Ratio(reporter, "segments, fast path all cores vs plain one at a time", "BM_Segments/2/3/real_time",
          "BM_Segments/0/3/real_time");
    Goals(reporter);
    std::printf("\nTime per pixel, 640 x 360 to 3840 x 2160 (all cores):\n");
    Spread("spread", reporter.perPixel);
    std::printf("\nTime per segment, Density 100 to 2000 (drawing, all cores):\n");
    Spread("spread", reporter.perSegment);
    return 0;
}
