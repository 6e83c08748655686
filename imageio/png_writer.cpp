#include "png_writer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "atomic_file.h"
#include "file_screening.h"
#include "png_io.h"
#include "png_predictor.h"

namespace tressa::imageio {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

// Most significant byte first, whatever the host's order, as PNG stores its integers: 13 becomes
// 0, 0, 0, 13.
void PutWord(unsigned char* to, uint32_t v) {
    to[0] = static_cast<unsigned char>(v >> 24);
    to[1] = static_cast<unsigned char>(v >> 16);
    to[2] = static_cast<unsigned char>(v >> 8);
    to[3] = static_cast<unsigned char>(v);
}

// ---- rows as the file holds them ----

// One row as RGBA, big-endian at 16 bits.
void ToFileOrder(const PngPixels& image, int32_t y, unsigned char* out) {
    const auto* row = static_cast<const unsigned char*>(image.pixels) + static_cast<size_t>(y) * image.rowBytes;
    const size_t width = static_cast<size_t>(image.width);
    if (image.bitDepth == 8) {
        for (size_t x = 0; x < width; ++x) {
            const unsigned char* p = row + 4 * x;
            unsigned char* o = out + 4 * x;
            o[0] = p[1];
            o[1] = p[2];
            o[2] = p[3];
            o[3] = p[0];
        }
        return;
    }
    for (size_t x = 0; x < width; ++x) {
        FilePixel16 p;
        std::memcpy(&p, row + 8 * x, sizeof p);
        unsigned char* o = out + 8 * x;
        const uint16_t samples[4] = {p.red, p.green, p.blue, p.alpha};
        for (int i = 0; i < 4; ++i) {
            o[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
            o[2 * i + 1] = static_cast<unsigned char>(samples[i]);
        }
    }
}

// out[0] is the filter byte, out[1..n] the filtered row.
void FilterRow(PngFilter filter, const unsigned char* cur, const unsigned char* prev, size_t n, size_t bpp,
               unsigned char* out) {
    // Each filter subtracts a prediction modulo 256, and the reader adds it back. The prediction
    // comes from the unfiltered bytes in `cur` and `prev`, so `out` must not overlap either. `n`
    // must be at least `bpp`, which a width of one pixel or more ensures.
    out[0] = static_cast<unsigned char>(filter);
    unsigned char* o = out + 1;
    switch (filter) {
    case PngFilter::None:
        std::memcpy(o, cur, n);
        break;
    case PngFilter::Sub:
        // The first pixel has no left neighbour. PNG counts the missing bytes as zero, so these
        // bytes stay as they are.
        for (size_t i = 0; i < bpp; ++i) o[i] = cur[i];
        for (size_t i = bpp; i < n; ++i) o[i] = static_cast<unsigned char>(cur[i] - cur[i - bpp]);
        break;
    case PngFilter::Up:
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<unsigned char>(cur[i] - prev[i]);
        break;
    case PngFilter::Average:
        for (size_t i = 0; i < bpp; ++i) o[i] = static_cast<unsigned char>(cur[i] - (prev[i] >> 1));
        for (size_t i = bpp; i < n; ++i) {
            // The sum needs nine bits: 200 and 100 make 300, halved to 150. Wrapped to a byte
            // first, it would be 44, halved to 22, and a reader would restore the wrong value.
            o[i] = static_cast<unsigned char>(cur[i] - ((unsigned{cur[i - bpp]} + prev[i]) >> 1));
        }
        break;
    case PngFilter::Paeth: {
        // With left and upper-left both zero, the Paeth predictor comes out as the upper byte, so
        // the first pixel needs no call to it.
        for (size_t i = 0; i < bpp; ++i) o[i] = static_cast<unsigned char>(cur[i] - prev[i]);
        size_t i = bpp;
#if defined(__SSE2__)
        // Every input is known before the row is filtered: 16 bytes at once, as 16-bit lanes, with
        // the predictor's sums and choices lane by lane.
        const __m128i zero = _mm_setzero_si128();
        const auto at = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        // Starting at `bpp` keeps the loads of the left bytes inside the row, and the bound keeps
        // the last load and store inside it. The predictor's differences can reach 510 either way,
        // hence 16-bit lanes. Its result is one of the input bytes, so packing does not saturate.
        for (; i + 16 <= n; i += 16) {
            const __m128i a = at(cur + i - bpp), b = at(prev + i), c = at(prev + i - bpp);
            const __m128i low = PaethLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
            const __m128i high = PaethLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_sub_epi8(at(cur + i), _mm_packus_epi16(low, high)));
        }
#endif
        // Takes the bytes that do not fill a group of 16, or the whole rest of the row without
        // SSE2; both paths give the same bytes.
        for (; i < n; ++i) {
            o[i] = static_cast<unsigned char>(cur[i] - PaethPredictor(cur[i - bpp], prev[i], prev[i - bpp]));
        }
        break;
    }
    // Not a filter a row can carry: EncodeBand tries the five real ones instead and does not pass
    // this value on.
    case PngFilter::Adaptive:
        break;
    }
}

// Scores a filtered row for the adaptive choice. Bytes count as signed, so 255 is -1 and adds 1,
// while 128 adds 128; small differences in either direction score low.
uint64_t AbsoluteSum(const unsigned char* row, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = static_cast<signed char>(row[i]);
        sum += static_cast<uint64_t>(v < 0 ? -v : v);
    }
    return sum;
}

// ---- bands ----

struct Band {
    // Rows `first` to `first + rows - 1` of the image. EncodeBand fills in the rest, and WriteBand
    // releases the data.
    int32_t first = 0, rows = 0;
    std::unique_ptr<unsigned char[]> data;  // the chunk's length and type, then the deflate bytes
    size_t size = 0;                        // bytes of data, length and type included
    uint32_t adler = 1;                     // of the filtered rows
    // Bytes before deflating, one filter byte per row included. Combining the checksums needs this
    // length.
    size_t rawBytes = 0;
    uint32_t crc = 0;                       // of the type and the deflate bytes
    // Set and read under Encode's mutex when there are several workers; the single-threaded path
    // leaves it false.
    bool done = false;
};

// Derived once in Encode from width and depth. `bpp` is the bytes of a pixel, 4 or 8, and so the
// distance to the left neighbour in the filters.
struct Layout {
    size_t rowLength;  // bytes of one row in the file, without the filter byte
    size_t bpp;
};

// The deflate stream of one band, raw: every band but the last ends on a sync flush (byte
// aligned, no final block), so that the next band's stream continues it.
class BandDeflater {
public:
    virtual ~BandDeflater() = default;
    // Takes `size` bytes, the band's last when `end`; false on a fault.
    virtual bool Put(const unsigned char* data, size_t size, bool end) = 0;
    // The bytes made so far, into the band's buffer from its offset on.
    virtual size_t Made() const = 0;
};

// Deflates through zlib into a buffer of fixed size. Running out of room is reported as a fault,
// so the capacity has to come from Bound with the same options.
class ZlibDeflater : public BandDeflater {
public:
    ZlibDeflater(const PngWriteOptions& options, bool last, unsigned char* out, size_t capacity) : last_(last) {
        // The full 32 KiB window even for run lengths, which look back one byte: zlib slides its
        // whole hash table each time the window fills, which with a 512-byte window took 80% of
        // the time.
        if (deflateInit2(&z_, options.level, Z_DEFLATED, -15, 8, options.strategy) != Z_OK) throw std::bad_alloc();
        // The negative window bits above ask for raw deflate, with no zlib header or checksum.
        // Those belong to the whole stream, not to a band: EncodeBand adds the header to the first
        // band and WriteBand the checksum to the last.
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(capacity);
        capacity_ = capacity;
    }
    ~ZlibDeflater() override { deflateEnd(&z_); }
    // Sets up a short-lived stream with the same parameters as the real one, because zlib's bound
    // depends on them.
    static size_t Bound(const PngWriteOptions& options, size_t raw) {
        z_stream z{};
        if (deflateInit2(&z, options.level, Z_DEFLATED, -15, 8, options.strategy) != Z_OK) throw std::bad_alloc();
        const size_t bound = deflateBound(&z, static_cast<uLong>(raw));
        deflateEnd(&z);
        return bound;
    }
    bool Put(const unsigned char* data, size_t size, bool end) override {
        z_.next_in = const_cast<unsigned char*>(data);
        z_.avail_in = static_cast<uInt>(size);
        // Finishing sets the final-block bit, after which a reader stops, so just the image's last
        // band may do it.
        const int flush = !end ? Z_NO_FLUSH : last_ ? Z_FINISH : Z_SYNC_FLUSH;
        const int result = deflate(&z_, flush);
        // Room left over is part of the test: zlib may hold back output when the buffer is full,
        // so a full buffer cannot prove that the flush completed.
        return result != Z_STREAM_ERROR && z_.avail_in == 0 && (flush != Z_FINISH || result == Z_STREAM_END) &&
               z_.avail_out > 0;
    }
    size_t Made() const override { return capacity_ - z_.avail_out; }

private:
    z_stream z_{};
    size_t capacity_ = 0;
    bool last_;
};

// The ISA-L counterpart. It takes the level from the options but not the strategy, which is a zlib
// setting.
class IsalDeflater : public BandDeflater {
public:
    IsalDeflater(const PngWriteOptions& options, bool last, unsigned char* out, size_t capacity)
        : level_(LevelBuffer(options.level)), last_(last), capacity_(capacity) {
        // Init puts defaults in the stream, so it has to come before the settings below. The level
        // buffer is owned by `level_` and must outlive each deflate call.
        isal_deflate_init(&z_);
        z_.level = static_cast<uint32_t>(options.level);
        z_.level_buf = level_.get();
        z_.level_buf_size = static_cast<uint32_t>(LevelBufferSize(options.level));
        z_.gzip_flag = IGZIP_DEFLATE;
        z_.next_out = out;
        z_.avail_out = static_cast<uint32_t>(capacity);
    }
    // ISA-L falls back to stored blocks when coding would grow the data; an eighth more is room
    // to spare.
    static size_t Bound(size_t raw) { return raw + (raw >> 3) + 1024; }
    bool Put(const unsigned char* data, size_t size, bool end) override {
        z_.next_in = const_cast<unsigned char*>(data);
        z_.avail_in = static_cast<uint32_t>(size);
        // The two ways to end exclude each other: the last band closes the deflate stream, the
        // others flush to a byte boundary and leave it open.
        z_.end_of_stream = end && last_ ? 1 : 0;
        z_.flush = end && !last_ ? SYNC_FLUSH : NO_FLUSH;
        if (isal_deflate(&z_) != COMP_OK || z_.avail_in != 0) return false;
        if (!end) return z_.avail_out > 0;
        // What ISA-L still holds comes out in further calls; the bound leaves room for it.
        const isal_zstate_state done = last_ ? ZSTATE_END : ZSTATE_NEW_HDR;
        // Goes on until the state shows that the ending is written: the stream's end for the last
        // band, readiness for a new block for the others. The room and the count of 16 limit the
        // loop, and the check after it turns an unfinished ending into a fault.
        for (int calls = 0; z_.internal_state.state != done && z_.avail_out > 0 && calls < 16; ++calls) {
            if (isal_deflate(&z_) != COMP_OK) return false;
        }
        return z_.internal_state.state == done && z_.avail_out > 0;
    }
    size_t Made() const override { return capacity_ - z_.avail_out; }

private:
    // Level 0 works without a buffer, so it gets size 0 and LevelBuffer returns null. Encode has
    // already clamped the level to 0 to 3.
    static size_t LevelBufferSize(int level) {
        switch (level) {
        case 1: return ISAL_DEF_LVL1_DEFAULT;
        case 2: return ISAL_DEF_LVL2_DEFAULT;
        case 3: return ISAL_DEF_LVL3_DEFAULT;
        default: return 0;
        }
    }
    static std::unique_ptr<unsigned char[]> LevelBuffer(int level) {
        const size_t size = LevelBufferSize(level);
        return size > 0 ? std::unique_ptr<unsigned char[]>(new unsigned char[size]) : nullptr;
    }
    isal_zstream z_{};
    std::unique_ptr<unsigned char[]> level_;
    bool last_;
    size_t capacity_;
};

// Filters and deflates one band into its IDAT chunk (its length is filled in when it is written).
void EncodeBand(const PngPixels& image, const Layout& layout, const PngWriteOptions& options, bool first, bool last,
                Band& band) {
    const size_t n = layout.rowLength;
    const int candidates = options.filter == PngFilter::Adaptive ? 5 : 1;
    std::vector<unsigned char> rows(2 * n + static_cast<size_t>(candidates) * (n + 1));
    unsigned char* prev = rows.data();
    unsigned char* cur = prev + n;
    unsigned char* filtered = cur + n;
    if (band.first > 0) ToFileOrder(image, band.first - 1, prev);

    band.rawBytes = static_cast<size_t>(band.rows) * (n + 1);
    const bool isal = options.deflater == PngDeflater::Isal;
    const size_t bound = isal ? IsalDeflater::Bound(band.rawBytes) : ZlibDeflater::Bound(options, band.rawBytes);
    const size_t capacity = 8 + 2 + bound + 64;
    band.data.reset(new unsigned char[capacity]);
    std::memcpy(band.data.get() + 4, "IDAT", 4);
    size_t used = 8;
    if (first) {
        // The zlib header: deflate with a 32 KiB window, the level class, and the check bits.
        const int level = isal ? 1 : options.level;
        const unsigned levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
        const unsigned header = (0x78u << 8) | (levelClass << 6);
        band.data[used++] = 0x78;
        band.data[used++] = static_cast<unsigned char>((header | (31 - header % 31)) & 0xff);
    }
    std::unique_ptr<BandDeflater> deflater;
    if (isal) {
        deflater = std::make_unique<IsalDeflater>(options, last, band.data.get() + used, capacity - used);
    } else {
        deflater = std::make_unique<ZlibDeflater>(options, last, band.data.get() + used, capacity - used);
    }

    uint32_t adler = 1;
    for (int32_t y = band.first; y < band.first + band.rows; ++y) {
        if (y == 0) std::memset(prev, 0, n);
        ToFileOrder(image, y, cur);
        const unsigned char* row = filtered;
        if (options.filter == PngFilter::Adaptive) {
            uint64_t best = UINT64_MAX;
            for (int f = 0; f < 5; ++f) {
                unsigned char* out = filtered + static_cast<size_t>(f) * (n + 1);
                FilterRow(static_cast<PngFilter>(f), cur, prev, n, layout.bpp, out);
                const uint64_t sum = AbsoluteSum(out + 1, n);
                if (sum < best) {
                    best = sum;
                    row = out;
                }
            }
        } else {
            FilterRow(options.filter, cur, prev, n, layout.bpp, filtered);
        }
        adler = isal_adler32(adler, row, n + 1);
        if (!deflater->Put(row, n + 1, y + 1 == band.first + band.rows)) {
            throw std::runtime_error("deflate failed");
        }
        std::swap(prev, cur);
    }
    band.size = used + deflater->Made();
    band.adler = adler;
    band.crc = crc32_gzip_refl(0, band.data.get() + 4, band.size - 4);
}

// Bands of about 256 KiB of rows: many for the threads to share, each large enough that its fresh
// dictionary and flush cost little, and few bytes waiting to be written. The bands follow from the
// image alone, so the file's bytes do not depend on the thread count.
int32_t BandRows(const PngPixels& image, const Layout& layout, int32_t asked) {
    // A request above the height means one band; zero or a negative number selects the automatic
    // size.
    if (asked > 0) return std::min(asked, image.height);
    constexpr size_t kBandBytes = 256 << 10;
    // A row of 4000 pixels at 8 bits takes 16001 bytes, so a band holds 262144 / 16001 = 16 rows.
    // A row longer than a band gives 0, which the clamp raises to 1.
    const size_t rows = kBandBytes / (layout.rowLength + 1);
    return static_cast<int32_t>(std::clamp<size_t>(rows, 1, static_cast<size_t>(image.height)));
}

// Where Encode's bytes go. Calls arrive in file order from one thread, so an implementation needs
// no lock.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const void* data, size_t size) = 0;
};

class MemorySink : public Sink {
public:
    void Write(const void* data, size_t size) override {
        const auto* bytes = static_cast<const unsigned char*>(data);
        out.insert(out.end(), bytes, bytes + size);
    }
    std::vector<unsigned char> out;
};

void WriteChunk(Sink& sink, const char* type, const unsigned char* data, uint32_t size) {
    unsigned char head[8];
    PutWord(head, size);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    // The test matters for IEND, which passes null: zlib's crc32 answers a null buffer with its
    // starting value, and the CRC of the type would be lost.
    if (size > 0) crc = crc32(crc, data, size);
    unsigned char tail[4];
    PutWord(tail, static_cast<uint32_t>(crc));
    sink.Write(head, 8);
    if (size > 0) sink.Write(data, size);
    sink.Write(tail, 4);
}

// Writes a finished band; the last one carries the Adler-32 of the whole stream.
void WriteBand(Sink& sink, Band& band, bool last, uLong& adler) {
    // Joining checksums depends on order, so bands must be passed first to last, with `adler`
    // starting at the checksum of no data, 1.
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rawBytes));
    size_t length = band.size - 8;
    uLong crc = band.crc;
    unsigned char trailer[4];
    if (last) {
        PutWord(trailer, static_cast<uint32_t>(adler));
        crc = crc32(crc, trailer, 4);
        // The Adler-32 goes in the last band's own chunk, so it counts in the length: a `size` of
        // 1008 gives 1000, or 1004 for the last band.
        length += 4;
    }
    PutWord(band.data.get(), static_cast<uint32_t>(length));
    sink.Write(band.data.get(), band.size);
    if (last) sink.Write(trailer, 4);
    unsigned char tail[4];
    PutWord(tail, static_cast<uint32_t>(crc));
    sink.Write(tail, 4);
    // Freed as soon as it is written, so the memory in use follows the bands in flight and not the
    // size of the image.
    band.data.reset();
}

void Encode(const PngPixels& image, const PngWriteOptions& asked, Sink& sink) {
    if (image.width <= 0 || image.height <= 0) throw std::invalid_argument("cannot write an image of zero size");
    if (image.bitDepth != 8 && image.bitDepth != 16) throw std::invalid_argument("PNG depth must be 8 or 16");
    PngWriteOptions options = asked;
    // Settled before the level is clamped, since the range depends on the deflater: level 9 stays
    // 9 for zlib but becomes 3 for ISA-L.
    if (options.deflater == PngDeflater::IsalFor16Bit) {
        options.deflater = image.bitDepth == 16 ? PngDeflater::Isal : PngDeflater::Zlib;
    }
    options.level = std::clamp(options.level, 0, options.deflater == PngDeflater::Isal ? 3 : 9);
    if (options.strategy < Z_DEFAULT_STRATEGY || options.strategy > Z_FIXED) options.strategy = Z_DEFAULT_STRATEGY;
    const Layout layout{static_cast<size_t>(image.width) * (image.bitDepth == 16 ? 8 : 4),
                        static_cast<size_t>(image.bitDepth == 16 ? 8 : 4)};
    // The hardware count may be reported as 0 when it is unknown; one thread is used then.
    const int32_t threads = options.threads > 0
                                ? options.threads
                                : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    sink.Write(kSignature, 8);
    unsigned char header[13];
    PutWord(header, static_cast<uint32_t>(image.width));
    PutWord(header + 4, static_cast<uint32_t>(image.height));
    header[8] = static_cast<unsigned char>(image.bitDepth);
    header[9] = 6;  // RGBA
    // Deflate, the standard five row filters, and no interlacing.
    header[10] = header[11] = header[12] = 0;
    WriteChunk(sink, "IHDR", header, 13);
    // Copied as given, with no check of lengths or CRCs. The place before the first IDAT is the
    // one PNG requires for colour chunks.
    if (!options.ancillary.empty()) sink.Write(options.ancillary.data(), options.ancillary.size());

    const int32_t bandRows = BandRows(image, layout, options.bandRows);
    std::vector<Band> bands;
    for (int32_t y = 0; y < image.height; y += bandRows) {
        Band band;
        band.first = y;
        // The last band takes what is left: 1000 rows in bands of 16 make 63 bands, the last with
        // 8 rows.
        band.rows = std::min(bandRows, image.height - y);
        bands.push_back(std::move(band));
    }
    // From here on the vector does not change size, so workers can hold references to their bands.
    const size_t count = bands.size();
    uLong adler = adler32(0, nullptr, 0);
    const int32_t workers = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(threads), count));
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i) {
            EncodeBand(image, layout, options, i == 0, i + 1 == count, bands[i]);
            WriteBand(sink, bands[i], i + 1 == count, adler);
        }
    } else {
        // Workers take bands in order; this thread writes them in order. A worker waits rather than
        // run more than one band ahead of the writer, which bounds the memory held.
        std::mutex mutex;
        // Shared by workers waiting for room and the writer waiting for a band, so each change
        // wakes all of them. The mutex guards the counters, `stop`, `failure` and the `done`
        // flags; a band's contents belong to its worker until `done` is set.
        std::condition_variable changed;
        size_t next = 0, written = 0;
        bool stop = false;
        std::exception_ptr failure;
        // With 4 workers this is 5: bands 0 to 4 may be taken before any is written, and band 5
        // once band 0 is out.
        const size_t ahead = static_cast<size_t>(workers) + 1;
        auto work = [&] {
            for (;;) {
                size_t i;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return stop || next >= count || next < written + ahead; });
                    if (stop || next >= count) return;
                    // Taken under the lock, so no two workers get the same band.
                    i = next++;
                }
                // An exception that left a thread would end the process. The first one is kept for
                // the calling thread, and `stop` keeps the other workers from taking more bands.
                try {
                    EncodeBand(image, layout, options, i == 0, i + 1 == count, bands[i]);
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    if (!failure) failure = std::current_exception();
                    stop = true;
                    changed.notify_all();
                    return;
                }
                const std::lock_guard<std::mutex> lock(mutex);
                // Setting the flag under the lock also makes the finished band's bytes visible to
                // the writer.
                bands[i].done = true;
                changed.notify_all();
            }
        };
        std::vector<std::thread> pool;
        try {
            for (int32_t t = 0; t < workers; ++t) pool.emplace_back(work);
            for (; written < count;) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return stop || bands[written].done; });
                    if (stop) break;
                }
                // Runs without the lock, so slow output does not hold up the encoders. Reading
                // `written` here is sound because this thread alone changes it.
                WriteBand(sink, bands[written], written + 1 == count, adler);
                const std::lock_guard<std::mutex> lock(mutex);
                ++written;
                changed.notify_all();
            }
        } catch (...) {
            // Reached when a write fails or a thread cannot be started. Workers already running
            // must be told to stop, or the joins below could wait on a worker that waits for the
            // writer.
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
        // Joined before rethrowing, because the workers use this function's locals and destroying
        // a joinable thread ends the process.
        for (std::thread& t : pool) t.join();
        if (failure) std::rethrow_exception(failure);
    }
    WriteChunk(sink, "IEND", nullptr, 0);
}

// ---- the file ----


// Gathers small writes; a failed write throws with the system's reason.
class FileSink : public Sink {
public:
    explicit FileSink(AtomicFile& file) : file_(file) { buffer_.reserve(kBuffer); }
    void Write(const void* data, size_t size) override {
        if (buffer_.size() + size > kBuffer) Flush();
        if (size >= kBuffer) {
            Put(static_cast<const unsigned char*>(data), size);
            return;
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    void Flush() {
        Put(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr size_t kBuffer = 1 << 16;
    // Written bytes handed to the disk as they come, so that the sync at the end, which the file
    // waits for before it is renamed, has little left to wait for.
    static constexpr off_t kStartWriteback = off_t{1} << 20;
    void Put(const unsigned char* data, size_t size) {
        file_.Write(data, size);
        written_ += static_cast<off_t>(size);
#if defined(__linux__)
        if (written_ - started_ >= kStartWriteback) {
            // Only a hint: a failure shows in the sync.
            (void)sync_file_range(file_.Descriptor(), started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
#endif
    }
    off_t written_ = 0, started_ = 0;
    AtomicFile& file_;
    std::vector<unsigned char> buffer_;
};

}  // namespace

bool ParseCompression(const std::string& text, PngWriteOptions* options) {
    // Starts from the defaults and copies four fields at the end, so the caller's threads, band
    // size and extra chunks survive, and unknown text changes nothing.
    PngWriteOptions o;
    if (text == "fast") {
        o.deflater = PngDeflater::Isal;
        o.filter = PngFilter::Up;
    } else if (text == "default") {
    } else if (text == "small") {
        o.deflater = PngDeflater::Zlib;
        o.level = 9;
        o.filter = PngFilter::Adaptive;
        o.strategy = Z_FILTERED;
    } else if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        o.deflater = PngDeflater::Zlib;
        // "7" gives level 7; the filter stays at the default, Paeth.
        o.level = text[0] - '0';
        o.strategy = Z_FILTERED;
    } else {
        return false;
    }
    options->deflater = o.deflater;
    options->level = o.level;
    options->filter = o.filter;
    options->strategy = o.strategy;
    return true;
}

std::vector<unsigned char> EncodePng(const PngPixels& image, const PngWriteOptions& options) {
    MemorySink sink;
    Encode(image, options, sink);
    // The explicit move avoids a copy, as a member of a local object is not moved by itself on
    // return.
    return std::move(sink.out);
}

void WritePngFile(const std::string& path, const PngPixels& image, const PngWriteOptions& options) {
    if (image.width <= 0 || image.height <= 0) Fail(path, "cannot write an image of zero size");
    // The encoder writes in order, never seeking: a stream takes the bytes as they come.
    AtomicFile file(path);
    {
        FileSink sink(file);
        try {
            Encode(image, options, sink);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const ImageError&) {
            throw;
        } catch (const std::exception& e) {
            Fail(file.Name(), std::string("cannot encode PNG: ") + e.what());
        }
        sink.Flush();
    }
    file.Commit();
}

}  // namespace tressa::imageio
