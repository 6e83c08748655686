// Speed of reading PNG files through the tool's reader (screening, decoding straight into the
// render's image) against libpng's own simplified reader on the same bytes, paired in the same
// run: the reader must take at most half libpng's time. Frames of 1920 x 1080 and 3840 x 2160, 8 and 16 bits, of
// a hair render's look: smooth areas and fine detail.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "image_reader.h"
#include "paired_runs.h"
#include "png_io.h"

namespace {

using tressa::imageio::FilePixel16;

// Makes four synthetic PNG files in memory, times the tool's reader and libpng on the same bytes,
// and prints how the times compare. One index, 0 to 3, ties it together: it picks the size and
// depth, the cached bytes, the benchmark's argument and the name that main looks up. Encoded
// builds a file on the first request, before the timed loop begins. RatioReporter collects seconds
// during the run, so main can search it only after the benchmarks have finished.
struct Sample {
    int32_t width, height, depth;
};
constexpr Sample kSamples[] = {{1920, 1080, 8}, {1920, 1080, 16}, {3840, 2160, 8}, {3840, 2160, 16}};

// The returned reference stays good for the whole run, because a std::map doesn't move its nodes
// when others are added and nothing is erased.
const std::vector<unsigned char>& Encoded(int index) {
    static std::map<int, std::vector<unsigned char>> files;
    auto found = files.find(index);
    if (found != files.end()) return found->second;
    const Sample& s = kSamples[index];
    const size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    std::vector<FilePixel16> pixels(n);
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            const double strand = std::sin(x * 0.37 + std::sin(y * 0.05) * 9.0);
            // With strand between -1 and 1 the result lies between 0.5 and 65534.5, so the cast
            // stays within 16 bits.
            const auto v = static_cast<uint16_t>(32767.5 + 32767.0 * strand);
            // 7 and 23 share no factor, so along a row the remainder runs through 23 different
            // values: 15 pixels in 23 are opaque, with frequent hard edges.
            const bool hair = ((x * 7 + y * 3) % 23) < 15;
            pixels[static_cast<size_t>(y) * s.width + x] = {static_cast<uint16_t>(hair ? 65535 : 0), v,
                                                            static_cast<uint16_t>(v / 2), static_cast<uint16_t>(y * 29)};
        }
    }
    char path[] = "/tmp/tressa-bench-XXXXXX.png";
    // The 4 is the length of ".png", which mkstemps leaves after the six characters it replaces in
    // path itself. The descriptor isn't needed, as the writers take the path.
    const int fd = mkstemps(path, 4);
    close(fd);
    if (s.depth == 16) {
        tressa::imageio::WritePng16(path, pixels.data(), s.width, s.height);
    } else {
        std::vector<tressa::Pixel8> eight(n);
        for (size_t i = 0; i < n; ++i) {
            eight[i] = {static_cast<uint8_t>(pixels[i].alpha >> 8), static_cast<uint8_t>(pixels[i].red >> 8),
                        static_cast<uint8_t>(pixels[i].green >> 8), static_cast<uint8_t>(pixels[i].blue >> 8)};
        }
        tressa::imageio::WritePng8(path, eight.data(), s.width, s.height);
    }
    std::FILE* f = std::fopen(path, "rb");
    std::vector<unsigned char> bytes;
    unsigned char buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    unlink(path);
    return files.emplace(index, std::move(bytes)).first->second;
}

// Room for the decoded pixels, as the tool takes it: fresh pages, not cleared first.
struct Room {
    std::unique_ptr<unsigned char[]> bytes;
    size_t pixelBytes;
};

void* Make(void* context, int32_t width, int32_t height, bool sixteenBit) {
    Room& room = *static_cast<Room*>(context);
    room.pixelBytes = sixteenBit ? 8 : 4;
    room.bytes.reset(new unsigned char[static_cast<size_t>(width) * static_cast<size_t>(height) * room.pixelBytes]);
    return room.bytes.get();
}

// The tool's reader (screening, decoding) straight into the render's image at the file's depth,
// as a render takes it.
double ToolRead(const std::vector<unsigned char>& bytes, int depth) {
    Room room{nullptr, depth == 16 ? 8u : 4u};
    const tressa::imageio::RenderDepthTarget target{depth, &room, Make};
    return tressa::Timed([&] {
        const tressa::imageio::FileImage image =
            tressa::imageio::ReadImageMemory(bytes.data(), bytes.size(), "bench.png", 0, &target);
        if (!image.atRenderDepth) std::abort();  // the direct path must take these files
        benchmark::DoNotOptimize(room.bytes.get());
    });
}

// The peer: libpng's simplified API to ARGB of the file's depth, no screening.
double LibpngRead(const std::vector<unsigned char>& bytes, int depth) {
    return tressa::Timed([&] {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
        image.format = depth == 16 ? PNG_FORMAT_ARGB | PNG_FORMAT_FLAG_LINEAR : PNG_FORMAT_ARGB;
        std::unique_ptr<unsigned char[]> out(new unsigned char[PNG_IMAGE_SIZE(image)]);
        png_image_finish_read(&image, nullptr, out.get(), 0, nullptr);
        benchmark::DoNotOptimize(out.get());
    });
}

// Paired (paired_runs.h): a, the tool's reader; b, libpng's.
void BM_PairRead(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const std::vector<unsigned char>& bytes = Encoded(index);
    const int depth = kSamples[index].depth;
    tressa::RunPairs(state, [&] { return ToolRead(bytes, depth); }, [&] { return LibpngRead(bytes, depth); });
}
BENCHMARK(BM_PairRead)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, double>> counters;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            for (const auto& [name, counter] : run.counters) counters[run.benchmark_name()][name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nPNG reading into the render's image, the tool's time / libpng's simplified reader's, paired"
                " (median, lowest .. highest of the pairs; goal: 0.50 or less):\n");
    for (int i = 0; i < 4; ++i) {
        const auto found = reporter.counters.find("BM_PairRead/" + std::to_string(i) + "/min_time:2.000/manual_time");
        if (found == reporter.counters.end()) continue;
        const auto& c = found->second;
        // The pairs' ratios are libpng's time over ours; printed the other way up.
        const double ratio = 1 / c.at("b_over_a");
        std::printf("  %d x %d, %2d-bit: %.2f (%.2f .. %.2f)  %.2f ms against %.2f ms  %s\n", kSamples[i].width,
                    kSamples[i].height, kSamples[i].depth, ratio, 1 / c.at("ratio_max"), 1 / c.at("ratio_min"),
                    c.at("a_ms"), c.at("b_ms"), ratio <= 0.5 ? "met" : "NOT MET");
    }
    return 0;
}
