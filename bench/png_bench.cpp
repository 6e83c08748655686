// Speed and size of PNG reading and writing on real frames, against libpng's defaults and the other
// Debian decoders (libspng; libdeflate with our own unfiltering); zlib and ISA-L deflating. The
// files are given on the command line (bench/whole_run.sh makes them); ratios and sizes are
// printed after the table.
// Usage: png_bench [--benchmark_filter=...] [--threads=N] FILE.png...
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file_screening.h"
#include "png_decoder.h"
#include "png_io.h"
#include "png_writer.h"

namespace tressa {
namespace {

// Zero or less stands for all cores: main replaces it with the hardware's count before any
// benchmark runs. The "allthreads" write benchmarks read it when they run, not when they are
// registered.
int32_t g_threads = 0;

// A path that cannot be opened gives an empty vector here, not an error.
std::vector<unsigned char> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- libpng at its defaults (zlib 6, adaptive filters): what the tool wrote before ----

void AppendBytes(png_structp png, png_bytep data, size_t count) {
    // The io pointer is the vector handed to png_set_write_fn below. libpng calls this for each
    // piece of output, so the file grows in memory and no disk time enters the measurement.
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Encodes the pixels with no level, filter or strategy set, which leaves libpng at its defaults.
// The result is the baseline that the write settings are divided by in main's table.
std::vector<unsigned char> LibpngDefaults(const imageio::PngPixels& image) {
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (size_t y = 0; y < rows.size(); ++y) {
        // The row pointers lead into the caller's image and copy nothing. The const_cast only
        // satisfies libpng's signature: it applies its transforms to its own row buffer, not to
        // these rows.
        rows[y] = const_cast<png_bytep>(static_cast<const unsigned char*>(image.pixels) + y * image.rowBytes);
    }
    // libpng reports an error by jumping back here with a nonzero value, which skips the writing
    // and goes on to the cleanup. The vectors are built before this point, so the jump passes over
    // none of their constructors.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, AppendBytes, nullptr);
        png_set_IHDR(png, info, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                     image.bitDepth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The pixels lie in memory with alpha first, while a PNG file holds it last. This is set
        // after png_write_info because it changes how rows are written, not the header.
        png_set_swap_alpha(png);
        // PNG stores 16-bit samples high byte first; the samples in memory are in the order of a
        // little-endian host, so their bytes are swapped on the way out.
        if (image.bitDepth == 16) png_set_swap(png);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- decoders ----

size_t DecodeSpng(const std::vector<unsigned char>& file, std::vector<unsigned char>& out) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    // A wrong chunk checksum does not stop this decode. DecodeLibdeflate below steps over the
    // checksums too, so the two are compared on like terms.
    spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_ihdr ihdr{};
    spng_get_ihdr(ctx, &ihdr);
    // Four channels are asked for even when the file holds RGB; the alpha is then filled as
    // opaque. RGBA16 comes in host byte order, which is why main compares this output with 4
    // channels and bigEndian false.
    const int format = ihdr.bit_depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t size = 0;
    spng_decoded_image_size(ctx, format, &size);
    out.resize(size);
    const int error = spng_decode_image(ctx, out.data(), size, format, SPNG_DECODE_TRNS);
    // The context is freed before the error is looked at, so the throw below leaks nothing;
    // spng_strerror needs only the code.
    spng_ctx_free(ctx);
    if (error != 0) throw std::runtime_error(spng_strerror(error));
    return size;
}

// Reads a big-endian 32-bit number, as PNG stores lengths and sizes: bytes 00 00 07 80 give 7 *
// 256 + 128 = 1920. Each byte is widened to unsigned first, so a top byte of 128 or more does not
// shift into a sign bit.
uint32_t Word(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The IDAT stream inflated whole by libdeflate, then unfiltered: RGB or RGBA, 8 or 16 bits, not
// interlaced (what the bench files are). Rows stay as the file holds them.
size_t DecodeLibdeflate(const std::vector<unsigned char>& file, std::vector<unsigned char>& out,
                        std::vector<unsigned char>& stream, std::vector<unsigned char>& raw) {
    // Skips the 8-byte PNG signature; the first chunk starts right after it.
    size_t at = 8;
    uint32_t width = 0, height = 0;
    int depth = 8, channels = 4;
    stream.clear();
    // A chunk is length, type, data and checksum, so 12 bytes besides its data. IHDR, with 13
    // bytes of data, starts at 8 and moves the position by 25 to 33.
    while (at + 12 <= file.size()) {
        const uint32_t length = Word(&file[at]);
        const unsigned char* type = &file[at + 4];
        const unsigned char* data = &file[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            width = Word(data);
            height = Word(data + 4);
            depth = data[8];
            // Colour type 6 is RGBA. Anything else is taken as RGB, so palette and grey files do
            // not fit this decoder.
            channels = data[9] == 6 ? 4 : 3;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The IDAT chunks are pieces of one zlib stream, cut at arbitrary places, so they must
            // be joined in file order before inflating.
            stream.insert(stream.end(), data, data + length);
        }
        at += 12 + length;
    }
    // Bytes in one whole pixel, which is the distance the filters look back: 3 for 8-bit RGB, 8
    // for 16-bit RGBA.
    const size_t bpp = static_cast<size_t>(channels) * (depth / 8);
    const size_t n = width * bpp;
    // Each row is preceded by one byte naming its filter. The size is exact, so the check after
    // inflating also catches a stream that ends early.
    raw.resize((n + 1) * height);
    // Allocated and freed inside the call, so a benchmark iteration includes this cost. It is
    // freed before the result is checked, so the throw does not leak it.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    const auto result = libdeflate_zlib_decompress(d, stream.data(), stream.size(), raw.data(), raw.size(), &got);
    libdeflate_free_decompressor(d);
    if (result != LIBDEFLATE_SUCCESS || got != raw.size()) throw std::runtime_error("libdeflate failed");
    out.resize(n * height);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char* in = &raw[y * (n + 1)];
        unsigned char* row = &out[y * n];
        // Filters predict from finished bytes, so the row above is taken from the output, not from
        // the filtered input. The first row has none and uses zeros.
        const unsigned char* prev = y > 0 ? row - n : nullptr;
        const unsigned char filter = in[0];
        ++in;
        for (size_t i = 0; i < n; ++i) {
            // a is the same byte of the pixel to the left, b the byte above, c the one above a.
            // Neighbours outside the image count as 0. At 16 bits the high and low bytes are
            // predicted separately.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prev != nullptr ? prev[i] : 0;
            const int c = prev != nullptr && i >= bpp ? prev[i - bpp] : 0;
            int p = 0;
            switch (filter) {
            case 1: p = a; break;
            case 2: p = b; break;
            // The sum is an int and does not wrap at 256: 255 and 255 give 510, halved to 255.
            case 3: p = (a + b) >> 1; break;
            case 4: {
                // Paeth estimates a + b - c and takes the neighbour nearest to it; these are the
                // three distances with the estimate worked in. For a 100, b 120, c 110 the
                // estimate is 110, the distances are 10, 10 and 0, and c is taken. Ties go to a,
                // then b.
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: break;
            }
            // The cast keeps the sum modulo 256, as the format requires: 200 + 100 = 300 is stored
            // as 44.
            row[i] = static_cast<unsigned char>(in[i] + p);
        }
    }
    return out.size();
}

// Whether a decoder's samples (RGB or RGBA, big-endian or host order at 16 bits) are libpng's.
bool SameAsLibpng(const imageio::FileImage& image, const std::vector<unsigned char>& samples, int channels,
                  bool bigEndian) {
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    const size_t bytes = image.bitDepth / 8;
    // Besides catching a wrong size, this keeps the indexing below within the samples.
    if (samples.size() != pixels * channels * bytes) return false;
    for (size_t i = 0; i < pixels; ++i) {
        uint16_t want[4];
        if (image.bitDepth == 16) {
            const imageio::FilePixel16& p = image.pixels16[i];
            want[0] = p.red, want[1] = p.green, want[2] = p.blue, want[3] = p.alpha;
        } else {
            const Pixel8& p = image.pixels8[i];
            want[0] = p.red, want[1] = p.green, want[2] = p.blue, want[3] = p.alpha;
        }
        // With 3 channels the loop stops before alpha, so for an RGB file only the colours are
        // compared.
        for (int c = 0; c < channels; ++c) {
            const unsigned char* at = &samples[(i * channels + c) * bytes];
            uint16_t got = at[0];
            if (bytes == 2) {
                uint16_t host;
                std::memcpy(&host, at, 2);
                // Bytes 0x12 0x34 mean 0x1234 in file order, as DecodeLibdeflate leaves them;
                // libspng's output is already in host order and is taken as copied.
                got = bigEndian ? static_cast<uint16_t>(at[0] << 8 | at[1]) : host;
            }
            if (got != want[c]) return false;
        }
    }
    return true;
}

// ---- the files and what is measured ----

struct Input {
    std::string path, name;
    std::vector<unsigned char> file;
    imageio::FileImage image;
    // A view that owns nothing: its pointer leads into image above, so the two must live and move
    // together.
    imageio::PngPixels pixels;
};

// Must be complete before Register runs. The benchmarks keep pointers to its elements, and a later
// push_back could move them.
std::vector<Input> g_inputs;
std::map<std::string, size_t> g_sizes;  // encoded bytes by benchmark name

// One way of writing, turned into a benchmark for each input and thread count. The name becomes
// part of the benchmark's name, which main builds again to find the result, so names must differ.
struct Setting {
    const char* name;
    int level;
    imageio::PngFilter filter;
    // Used by the entries that give only three values. The rle entries pass 3 and the huff entry
    // 2, the values of zlib's Z_RLE and Z_HUFFMAN_ONLY. The ISA-L entries write a 0 only to reach
    // the deflater that follows.
    int strategy = 1;
    imageio::PngDeflater deflater = imageio::PngDeflater::Zlib;
};
const Setting kSettings[] = {
    {"up1", 1, imageio::PngFilter::Up},           {"up2", 2, imageio::PngFilter::Up},
    {"up4", 4, imageio::PngFilter::Up},           {"up6", 6, imageio::PngFilter::Up},
    {"paeth1", 1, imageio::PngFilter::Paeth},     {"paeth4", 4, imageio::PngFilter::Paeth},
    {"paeth6", 6, imageio::PngFilter::Paeth},     {"sub4", 4, imageio::PngFilter::Sub},
    {"adaptive1", 1, imageio::PngFilter::Adaptive}, {"adaptive4", 4, imageio::PngFilter::Adaptive},
    {"adaptive6", 6, imageio::PngFilter::Adaptive}, {"adaptive9", 9, imageio::PngFilter::Adaptive},
    {"paeth1rle", 1, imageio::PngFilter::Paeth, 3},   {"paeth4rle", 4, imageio::PngFilter::Paeth, 3},
    {"up1rle", 1, imageio::PngFilter::Up, 3},         {"paeth1huff", 1, imageio::PngFilter::Paeth, 2},
    {"adaptive1rle", 1, imageio::PngFilter::Adaptive, 3},
    {"paeth-isal0", 0, imageio::PngFilter::Paeth, 0, imageio::PngDeflater::Isal},
    {"paeth-isal1", 1, imageio::PngFilter::Paeth, 0, imageio::PngDeflater::Isal},
    {"paeth-isal2", 2, imageio::PngFilter::Paeth, 0, imageio::PngDeflater::Isal},
    {"paeth-isal3", 3, imageio::PngFilter::Paeth, 0, imageio::PngDeflater::Isal},
    {"up-isal1", 1, imageio::PngFilter::Up, 0, imageio::PngDeflater::Isal},
    {"sub-isal1", 1, imageio::PngFilter::Sub, 0, imageio::PngDeflater::Isal},
    {"avg-isal1", 1, imageio::PngFilter::Average, 0, imageio::PngDeflater::Isal},
    {"adaptive-isal1", 1, imageio::PngFilter::Adaptive, 0, imageio::PngDeflater::Isal},
};

// The whole image's rows Paeth-filtered as the file holds them, for the deflate comparison below.
std::vector<unsigned char> PaethRows(const imageio::PngPixels& image) {
    // The filter is not set here, so the rows are Paeth's only as long as that is the default of
    // PngWriteOptions. One band over the full height and one thread keep the image in a single
    // piece.
    imageio::PngWriteOptions o;
    o.level = 0;
    o.bandRows = image.height;
    o.threads = 1;
    // Stored blocks hold the filtered rows as they are: take them out of the file.
    const std::vector<unsigned char> file = imageio::EncodePng(image, o);
    std::vector<unsigned char> stream;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = Word(&file[at]);
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) stream.insert(stream.end(), &file[at + 8], &file[at + 8] + length);
        at += 12 + length;
    }
    const size_t bpp = image.bitDepth == 16 ? 8 : 4;
    // Four channels a pixel plus each row's filter byte, the layout the inflated stream has.
    std::vector<unsigned char> raw((static_cast<size_t>(image.width) * bpp + 1) * image.height);
    // Goes in as the room available and comes back as the bytes written.
    uLongf size = static_cast<uLongf>(raw.size());
    uncompress(raw.data(), &size, stream.data(), static_cast<uLong>(stream.size()));
    return raw;
}

void RegisterDeflate(const Input& in) {
    // The benchmarks run long after this function returns, so each lambda shares ownership of the
    // rows. They are filtered once, at registration, outside the timed loops.
    auto rows = std::make_shared<std::vector<unsigned char>>(PaethRows(in.pixels));
    for (const int level : {1, 4, 6}) {
        const std::string zlibName = "deflate/zlib" + std::to_string(level) + "/" + in.name;
        benchmark::RegisterBenchmark(zlibName.c_str(), [rows, level, zlibName](benchmark::State& state) {
            std::vector<unsigned char> out(compressBound(static_cast<uLong>(rows->size())));
            uLongf size = 0;
            for (auto _ : state) {
                // compress2 reads size as the room available and overwrites it with the compressed
                // length, so it is set again before each call.
                size = static_cast<uLongf>(out.size());
                compress2(out.data(), &size, rows->data(), static_cast<uLong>(rows->size()), level);
            }
            g_sizes[zlibName] = size;
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        const std::string deflateName = "deflate/libdeflate" + std::to_string(level) + "/" + in.name;
        benchmark::RegisterBenchmark(deflateName.c_str(), [rows, level, deflateName](benchmark::State& state) {
            // Allocated outside the timed loop, while compress2 above sets up its state within
            // each call.
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            std::vector<unsigned char> out(libdeflate_zlib_compress_bound(c, rows->size()));
            size_t size = 0;
            for (auto _ : state) size = libdeflate_zlib_compress(c, rows->data(), rows->size(), out.data(), out.size());
            libdeflate_free_compressor(c);
            g_sizes[deflateName] = size;
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
}

void Register() {
    for (const Input& in : g_inputs) {
        // Stays valid during the runs because g_inputs no longer changes once registration starts.
        const Input* p = &in;
        RegisterDeflate(in);
        benchmark::RegisterBenchmark(("read/ours/" + in.name).c_str(), [p](benchmark::State& state) {
            for (auto _ : state) benchmark::DoNotOptimize(imageio::ReadPngMemory(p->file.data(), p->file.size(), p->name));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("read/libpng/" + in.name).c_str(), [p](benchmark::State& state) {
            for (auto _ : state) {
                imageio::ColorInfo color;
                // The screening is timed along with libpng's decoding.
                benchmark::DoNotOptimize(imageio::DecodePngWithLibpng(
                    imageio::ScreenPng(p->file.data(), p->file.size(), p->name, &color), p->name));
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("read/spng/" + in.name).c_str(), [p](benchmark::State& state) {
            // Kept across iterations, so only the first one pays for growing the buffer.
            std::vector<unsigned char> out;
            for (auto _ : state) benchmark::DoNotOptimize(DecodeSpng(p->file, out));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("read/libdeflate/" + in.name).c_str(), [p](benchmark::State& state) {
            std::vector<unsigned char> out, stream, raw;
            for (auto _ : state) benchmark::DoNotOptimize(DecodeLibdeflate(p->file, out, stream, raw));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        const std::string libpngName = "write/libpng-defaults/" + in.name;
        benchmark::RegisterBenchmark(libpngName.c_str(), [p, libpngName](benchmark::State& state) {
            size_t size = 0;
            for (auto _ : state) size = LibpngDefaults(p->pixels).size();
            g_sizes[libpngName] = size;
        })->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
        for (const Setting& s : kSettings) {
            // 1 is a single thread; 0 is replaced by g_threads when the benchmark runs.
            for (const int32_t threads : {1, 0}) {
                const std::string name = std::string("write/ours-") + s.name + "/" + in.name +
                                         (threads == 1 ? "/1thread" : "/allthreads");
                benchmark::RegisterBenchmark(name.c_str(), [p, s, threads, name](benchmark::State& state) {
                    imageio::PngWriteOptions o;
                    o.level = s.level;
                    o.filter = s.filter;
                    o.strategy = s.strategy;
                    o.deflater = s.deflater;
                    o.threads = threads == 0 ? g_threads : 1;
                    size_t size = 0;
                    for (auto _ : state) size = imageio::EncodePng(p->pixels, o).size();
                    g_sizes[name] = size;
                })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(threads == 1 ? 0.01 : 0.2);
            }
        }
    }
}

// Prints the usual table and also keeps each benchmark's time, so main can work out ratios once
// the runs are over.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Leaves out aggregate rows such as means, and runs without iterations, which would
            // divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            // function_name is the name given at registration, without suffixes such as
            // "/real_time" or "/iterations:2", so main can look it up as it was built. With
            // repetitions the last one overwrites the others.
            seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Gives 0 for a benchmark that did not run, for instance one excluded by the filter.
    double At(const std::string& name) const {
        const auto found = seconds.find(name);
        return found == seconds.end() ? 0.0 : found->second;
    }
};

}  // namespace
}  // namespace tressa

int main(int argc, char** argv) {
    using namespace tressa;
    // Removes the library's own flags from argv, so the loop below sees only file paths and
    // --threads.
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--threads=", 0) == 0) {
            g_threads = std::stoi(arg.substr(10));
            continue;
        }
        Input in;
        in.path = arg;
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
        // name. Results are keyed by this name, so the files given need different base names.
        in.name = arg.substr(arg.find_last_of('/') + 1);
        in.file = Slurp(arg);
        imageio::ColorInfo color;
        // This decode serves twice: as the reference for checking the other decoders and as the
        // pixels that the write benchmarks encode.
        in.image = imageio::DecodePngWithLibpng(imageio::ScreenPng(in.file.data(), in.file.size(), in.name, &color),
                                                in.name);
        in.pixels.width = in.image.width;
        in.pixels.height = in.image.height;
        in.pixels.bitDepth = in.image.bitDepth;
        if (in.image.bitDepth == 16) {
            in.pixels.pixels = in.image.pixels16.data();
            // Four 16-bit channels make 8 bytes a pixel, with no padding between rows.
            in.pixels.rowBytes = static_cast<size_t>(in.image.width) * 8;
        } else {
            in.pixels.pixels = in.image.pixels8.data();
            in.pixels.rowBytes = static_cast<size_t>(in.image.width) * 4;
        }
        // pixels still points at the buffer filled above, so moving an Input must hand that buffer
        // over, not copy it.
        g_inputs.push_back(std::move(in));
    }
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is used.
    if (g_threads <= 0) g_threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    Register();
    for (const Input& in : g_inputs) {
        // Each decoder's output is compared with libpng's before the timing starts; a decoder that
        // throws ends the program here.
        std::vector<unsigned char> spng, deflated, stream, raw;
        DecodeSpng(in.file, spng);
        DecodeLibdeflate(in.file, deflated, stream, raw);
        // The colour type is byte 25 of the file: 8 of signature, 8 of chunk length and type, 4 of
        // width, 4 of height and 1 of depth come before it.
        const int channels = in.file[25] == 6 ? 4 : 3;
        std::printf("%s: libspng %s, libdeflate + unfilter %s libpng's samples\n", in.name.c_str(),
                    SameAsLibpng(in.image, spng, 4, false) ? "gives" : "DIFFERS from",
                    SameAsLibpng(in.image, deflated, channels, true) ? "gives" : "DIFFERS from");
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nEach setting against libpng's defaults on the same pixels (%d threads for all):\n", g_threads);
    std::printf("%-28s %-12s %9s %9s %9s\n", "file", "setting", "speed-up", "1 thread", "size");
    for (const Input& in : g_inputs) {
        const std::string base = "write/libpng-defaults/" + in.name;
        const double libpng = reporter.At(base);
        // Indexing adds a 0 for a benchmark that did not run; the check in the loop below skips on
        // it.
        const size_t libpngSize = g_sizes[base];
        for (const Setting& s : kSettings) {
            const std::string all = std::string("write/ours-") + s.name + "/" + in.name + "/allthreads";
            const std::string one = std::string("write/ours-") + s.name + "/" + in.name + "/1thread";
            if (reporter.At(all) <= 0 || libpngSize == 0) continue;
            // Speed-ups are libpng's time over ours: 400 ms against 50 ms prints 8.00x. Size is
            // the other way up, so a figure below 1 means a smaller file than libpng's.
            std::printf("%-28s %-12s %8.2fx %8.2fx %8.3fx\n", in.name.c_str(), s.name, libpng / reporter.At(all),
                        libpng / reporter.At(one), static_cast<double>(g_sizes[all]) / libpngSize);
        }
        // The levels must match those in RegisterDeflate, or the names find nothing.
        for (const int level : {1, 4, 6}) {
            const std::string z = "deflate/zlib" + std::to_string(level) + "/" + in.name;
            const std::string d = "deflate/libdeflate" + std::to_string(level) + "/" + in.name;
            if (reporter.At(z) <= 0 || reporter.At(d) <= 0) continue;
            std::printf("%-28s Paeth rows, one thread: libdeflate %d is %.2fx the speed of zlib %d, size %.3fx\n",
                        in.name.c_str(), level, reporter.At(z) / reporter.At(d), level,
                        static_cast<double>(g_sizes[d]) / g_sizes[z]);
        }
        const double readLibpng = reporter.At("read/libpng/" + in.name);
        if (readLibpng > 0) {
            std::printf("%-28s read: ours (ISA-L and our unfiltering) %.2fx, libspng %.2fx, libdeflate + unfilter %.2fx "
                        "the speed of libpng\n", in.name.c_str(), readLibpng / reporter.At("read/ours/" + in.name),
                        readLibpng / reporter.At("read/spng/" + in.name),
                        readLibpng / reporter.At("read/libdeflate/" + in.name));
        }
    }
    benchmark::Shutdown();
    return 0;
}
