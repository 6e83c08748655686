// The PNG decoder's direct path: the IDAT stream inflated by ISA-L on a second thread while this one
// unfilters the rows and puts them into the file's samples or the render's image (held to one thread, the same thread
// does both, a row at a time). It takes the files image tools write most and gives nothing for
// any other, or for a stream it doubts: libpng then decodes it (png_libpng_read.cpp).
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image_reader.h"
#include "png_decoder.h"
#include "png_predictor.h"
#include "render_scale.h"

namespace tressa::imageio {
namespace {

uint32_t Big32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Chunk {
    const unsigned char* type;  // then the data, then the CRC
    uint32_t length;

    const unsigned char* Data() const { return type + 4; }
    bool Is(const char* kind) const { return std::memcmp(type, kind, 4) == 0; }
    bool CrcRight() const {
        // PNG's CRC is gzip's; ISA-L's folds it with carry-less multiplies, several times zlib's speed.
        return crc32_gzip_refl(0, type, uint64_t{length} + 4) == Big32(type + 4 + length);
    }
};

// The chunks after the signature; none when a run does not hold whole chunks.
std::vector<Chunk> ChunksOf(const std::vector<ByteSpan>& stream) {
    std::vector<Chunk> chunks;
    for (size_t i = 0; i < stream.size(); ++i) {
        const ByteSpan& span = stream[i];
        for (size_t at = i == 0 ? 8 : 0; at < span.size;) {
            if (span.size - at < 12) return {};
            const uint32_t length = Big32(span.data + at);
            if (length > span.size - at - 12) return {};
            chunks.push_back({span.data + at + 4, length});
            at += size_t{length} + 12;
        }
    }
    return chunks;
}

// Bytes a row buffer holds past its row: the vector code loads and stores a whole pixel's
// register beyond the last one.
constexpr size_t kRowSlack = 16;

struct DirectLayout {
    uint32_t width = 0, height = 0;
    size_t channels = 0;     // grey, grey and alpha, RGB, RGBA
    size_t sampleBytes = 0;  // 1 or 2
    size_t Bpp() const { return channels * sampleBytes; }
    size_t RowBytes() const { return size_t{width} * Bpp(); }
};

// The rows as the file holds them, filter byte first, handed from the inflating thread to the
// unfiltering one through a ring of slots.
class RowRing {
public:
    explicit RowRing(size_t rowBytes) : stride_((rowBytes + 1 + kRowSlack + 63) & ~size_t{63}) {
        slots_ = static_cast<uint32_t>(std::clamp<size_t>((size_t{1} << 20) / stride_, 4, 256));
        storage_.reset(new unsigned char[stride_ * slots_]);
    }
    unsigned char* Slot(uint32_t y) { return storage_.get() + size_t{y % slots_} * stride_; }

    // The inflating side; false once the other side has stopped.
    bool WaitForSlot(uint32_t y) {
        Await([&] { return stopped_ || y < finished_ + slots_; });
        return !stopped_;
    }
    void Inflated(uint32_t rows) { Publish(inflated_, rows); }
    // The unfiltering side; false when the row will not come.
    bool WaitForRow(uint32_t y) {
        Await([&] { return stopped_ || y < inflated_; });
        return y < inflated_;
    }
    void Finished(uint32_t rows) { Publish(finished_, rows); }
    void Stop() {
        stopped_ = true;
        Wake();
    }

private:
    // A side that waits watches the counts for a while before it sleeps: a row takes microseconds,
    // and a sleeper is woken only after tens of them (the second thread gained 1.4 times, not 2).
    template <typename Ready>
    void Await(Ready ready) {
        constexpr int kSpins = 1000;
        for (int i = 0; i < kSpins; ++i) {
            if (ready()) return;
#if defined(__SSE2__)
            _mm_pause();
#endif
        }
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleepers_;
        changed_.wait(lock, ready);
        --sleepers_;
    }
    // Sequentially consistent throughout: either the sleeper's check sees the new count, or the
    // publisher sees the sleeper and wakes it under the lock the sleeper holds until it sleeps.
    void Publish(std::atomic<uint32_t>& count, uint32_t rows) {
        count = rows;
        Wake();
    }
    void Wake() {
        if (sleepers_ == 0) return;
        { const std::lock_guard<std::mutex> lock(mutex_); }
        changed_.notify_all();
    }

    size_t stride_;
    uint32_t slots_ = 0;
    std::unique_ptr<unsigned char[]> storage_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<uint32_t> inflated_{0}, finished_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<int32_t> sleepers_{0};
};

// The IDAT stream inflated a row at a time into the ring's slots.
class RowInflater {
public:
    RowInflater(const std::vector<Chunk>& idat, const DirectLayout& layout)
        : idat_(idat), rowSize_(static_cast<uint32_t>(layout.RowBytes() + 1)), state_(std::make_unique<inflate_state>()) {
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_ZLIB;
    }
    // The next row, filter byte first, into `slot`; false when the data ends or is faulty first.
    bool Row(unsigned char* slot) {
        state_->next_out = slot;
        state_->avail_out = rowSize_;
        while (state_->avail_out > 0) {
            if (state_->block_state == ISAL_BLOCK_FINISH || !Step()) return false;
        }
        return true;
    }
    // After the last row: true when the zlib stream ends there, its checksum right, exactly with
    // the last IDAT chunk. The chunks' CRCs are the unfiltering side's.
    bool End() {
        // Past the last row only the checksum may follow: one more byte is data left over.
        unsigned char spare = 0;
        while (state_->block_state != ISAL_BLOCK_FINISH) {
            state_->next_out = &spare;
            state_->avail_out = 1;
            if (!Step() || state_->avail_out == 0) return false;
        }
        return state_->avail_in == 0 && next_ == idat_.size();
    }

private:
    // ISA-L may hold input it has taken; a call that neither takes input nor gives output nor ends
    // the stream means the data ran out or is faulty.
    bool Step() {
        while (state_->avail_in == 0 && next_ < idat_.size()) {
            const Chunk& c = idat_[next_++];
            state_->next_in = const_cast<unsigned char*>(c.Data());
            state_->avail_in = c.length;
        }
        const uint32_t in = state_->avail_in, out = state_->avail_out;
        if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) return false;
        return state_->avail_in != in || state_->avail_out != out || state_->block_state == ISAL_BLOCK_FINISH;
    }

    const std::vector<Chunk>& idat_;
    uint32_t rowSize_;
    size_t next_ = 0;
    std::unique_ptr<inflate_state> state_;
};

// Every row into the ring as the other side frees slots. True when all came and the stream ended
// right.
bool InflateRows(const std::vector<Chunk>& idat, const DirectLayout& layout, RowRing& ring) {
    RowInflater inflater(idat, layout);
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (!ring.WaitForSlot(y) || !inflater.Row(ring.Slot(y))) return false;
        ring.Inflated(y + 1);
    }
    return inflater.End();
}

// One row unfiltered into `out`; `prev` is the row before, unfiltered (zeros before the first).
template <size_t kBpp>
void UnfilterScalar(unsigned char filter, const unsigned char* in, const unsigned char* prev, unsigned char* out,
                    size_t n) {
    const auto put = [&](size_t i, unsigned predicted) { out[i] = static_cast<unsigned char>(in[i] + predicted); };
    switch (filter) {
    case 1:
        for (size_t i = 0; i < kBpp; ++i) put(i, 0);
        for (size_t i = kBpp; i < n; ++i) put(i, out[i - kBpp]);
        break;
    case 3:
        for (size_t i = 0; i < kBpp; ++i) put(i, prev[i] >> 1u);
        for (size_t i = kBpp; i < n; ++i) put(i, (unsigned{out[i - kBpp]} + prev[i]) >> 1u);
        break;
    default:  // 4
        for (size_t i = 0; i < kBpp; ++i) put(i, prev[i]);
        for (size_t i = kBpp; i < n; ++i) {
            put(i, static_cast<unsigned>(PaethPredictor(out[i - kBpp], prev[i], prev[i - kBpp])));
        }
        break;
    }
}

#if defined(__SSE2__)
inline bool AllZero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff; }

// Bytes from `i` on, in whole 16-byte blocks, where the filtered row is zero (and with `above`,
// the row above too). There the filters need no pixel-by-pixel chain: with the pixel to the left
// equal to its upper neighbour, Paeth gives the row above; Sub repeats the pixel to the left; and
// where the left pixel, its upper neighbour and the row above are all zero, every filter gives
// zero. Flat and transparent areas are passed over a block at a time.
inline size_t ZeroBlocks(const unsigned char* in, const unsigned char* above, size_t i, size_t n) {
    const size_t from = i;
    const auto at = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; i + 16 <= n; i += 16) {
        if (!AllZero(above != nullptr ? _mm_or_si128(at(in + i), at(above + i)) : at(in + i))) break;
    }
    return i - from;
}

// How many bytes from `i` on were written without the chain (0: the filter needs it there).
// `left` and `corner` are the pixel before `i` and the one above it, a byte a lane.
template <size_t kBpp>
inline size_t SkipFlat(unsigned char filter, __m128i left, __m128i corner, const unsigned char* in,
                       const unsigned char* above, unsigned char* out, size_t i, size_t n) {
    // Noisy rows are most rows of a photograph. At 4 bytes a pixel the block checks cost as much as
    // the pixel itself, so the pixel's own bytes turn such rows away first.
    if constexpr (kBpp == 4) {
        uint32_t own;
        std::memcpy(&own, in + i, 4);
        if (own != 0) return 0;
    }
    size_t skip = 0;
    if (filter == 4 && AllZero(_mm_xor_si128(left, corner))) {
        skip = ZeroBlocks(in, nullptr, i, n);
        std::memcpy(out + i, above + i, skip);
    } else if (filter == 1) {
        skip = ZeroBlocks(in, nullptr, i, n);
        unsigned char pixel[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), _mm_packus_epi16(left, _mm_setzero_si128()));
        for (size_t k = 0; k < skip; k += kBpp) std::memcpy(out + i + k, pixel, kBpp);
    } else if (AllZero(_mm_or_si128(left, corner))) {
        skip = ZeroBlocks(in, above, i, n);
        std::memset(out + i, 0, skip);
    }
    return skip;
}

// Sub, Average and Paeth a pixel at a time, its bytes as 16-bit lanes: the same sums and choices
// as the scalar code, lane by lane. Pixels of 3 to 8 bytes.
template <size_t kBpp>
void UnfilterPixels(unsigned char filter, const unsigned char* in, const unsigned char* prev, unsigned char* out,
                    size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const auto load = [&](const unsigned char* p) {
        if constexpr (kBpp <= 4) {
            int32_t v;
            std::memcpy(&v, p, 4);
            return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
        } else {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        }
    };
    const auto store = [&](unsigned char* p, __m128i v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, zero));
    };
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < n; i += kBpp) {
        if constexpr (16 % kBpp == 0) {
            i += SkipFlat<kBpp>(filter, a, c, in, prev, out, i, n);
            if (i >= n) break;
        }
        const __m128i x = load(in + i), b = load(prev + i);
        __m128i predicted;
        if (filter == 1) {
            predicted = a;
        } else if (filter == 3) {
            predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else {
            predicted = PaethLanes(a, b, c);
        }
        a = _mm_and_si128(_mm_add_epi16(x, predicted), low);
        c = b;
        store(out + i, a);
    }
}
#endif

// False for a filter type PNG does not have.
bool UnfilterRow(size_t bpp, unsigned char filter, const unsigned char* in, const unsigned char* prev,
                 unsigned char* out, size_t n) {
    if (filter > 4) return false;
    if (filter == 0) {
        std::memcpy(out, in, n);
        return true;
    }
    if (filter == 2) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] + prev[i]);
        return true;
    }
    switch (bpp) {
    case 1: UnfilterScalar<1>(filter, in, prev, out, n); break;
    case 2: UnfilterScalar<2>(filter, in, prev, out, n); break;
#if defined(__SSE2__)
    case 3: UnfilterPixels<3>(filter, in, prev, out, n); break;
    case 4: UnfilterPixels<4>(filter, in, prev, out, n); break;
    case 6: UnfilterPixels<6>(filter, in, prev, out, n); break;
    default: UnfilterPixels<8>(filter, in, prev, out, n); break;
#else
    case 3: UnfilterScalar<3>(filter, in, prev, out, n); break;
    case 4: UnfilterScalar<4>(filter, in, prev, out, n); break;
    case 6: UnfilterScalar<6>(filter, in, prev, out, n); break;
    default: UnfilterScalar<8>(filter, in, prev, out, n); break;
#endif
    }
    return true;
}

// One unfiltered row as straight ARGB, as libpng's transforms give it: grey to RGB, no alpha
// opaque, 16 bits from big-endian; each sample then through `to`.
template <size_t kSampleBytes, typename Out, typename To>
void PutPixels(size_t channels, const unsigned char* row, Out* out, size_t width, To to) {
    const auto at = [](const unsigned char* p, size_t i) -> uint32_t {
        if constexpr (kSampleBytes == 1) {
            return p[i];
        } else {
            return (uint32_t{p[2 * i]} << 8) | p[2 * i + 1];
        }
    };
    constexpr size_t s = kSampleBytes;
    const auto opaque = to(kSampleBytes == 1 ? 255u : 65535u);
    switch (channels) {
    case 1:
        for (size_t x = 0; x < width; ++x, row += s) {
            const auto g = to(at(row, 0));
            out[x] = {opaque, g, g, g};
        }
        break;
    case 2:
        for (size_t x = 0; x < width; ++x, row += 2 * s) {
            const auto g = to(at(row, 0));
            out[x] = {to(at(row, 1)), g, g, g};
        }
        break;
    case 3:
        for (size_t x = 0; x < width; ++x, row += 3 * s) out[x] = {opaque, to(at(row, 0)), to(at(row, 1)), to(at(row, 2))};
        break;
    default:
        for (size_t x = 0; x < width; ++x, row += 4 * s) {
            out[x] = {to(at(row, 3)), to(at(row, 0)), to(at(row, 1)), to(at(row, 2))};
        }
        break;
    }
}

// x / 65535 for x below 2^31, in 32-bit steps the compiler can vectorise (exact over that range).
constexpr uint32_t Over65535(uint32_t x) { return (x + (x >> 16) + 1) >> 16; }
static_assert(Over65535(65535u * 32768u + 32767u) == 32768u && Over65535(65534u) == 0 && Over65535(65535u) == 1);

// The render-depth rules of render_scale.h, sample by sample.
struct Keep8 {
    uint8_t operator()(uint32_t v) const { return static_cast<uint8_t>(v); }
};
struct Keep16 {
    uint16_t operator()(uint32_t v) const { return static_cast<uint16_t>(v); }
};
struct To8From16 {
    uint8_t operator()(uint32_t v) const { return static_cast<uint8_t>(Over65535(v * 255u + 32767u)); }
};
struct To16From16 {
    uint16_t operator()(uint32_t v) const { return static_cast<uint16_t>(Over65535(v * 32768u + 32767u)); }
};
struct To16From8 {
    const uint16_t* table;
    uint16_t operator()(uint32_t v) const { return table[v]; }
};
const uint16_t* Render16Of8() {
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t v = 0; v < 256; ++v) t[v] = File8ToRender16(static_cast<uint8_t>(v));
        return t;
    }();
    return table.data();
}

#if defined(__SSE2__)
// Four bytes of RGBA as the lanes of A, R, G, B (rotated by a byte: the little-endian word's top
// byte to its bottom).
inline __m128i ArgbLanes(const unsigned char* p) {
    const __m128i v = _mm_cvtsi32_si128(static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 |
                                                             uint32_t{p[2]} << 24 | p[3]));
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
#endif

// One 8-bit RGBA row unfiltered straight into ARGB pixels, `prev` the row before in them (zeros
// before the first). Each filter works on a byte and the same byte of the pixel before and of the
// row before, so it may run with the bytes in the pixels' order; this spares a pass and a row.
bool UnfilterRgba8(unsigned char filter, const unsigned char* in, const Pixel8* prev, Pixel8* out, size_t width) {
    if (filter > 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(prev);
    auto* o = reinterpret_cast<unsigned char*>(out);
    const auto argb = [](const unsigned char* p, size_t k) { return p[(k + 3) & 3]; };  // byte k of ARGB
    if (filter == 0 || filter == 2) {
        for (size_t x = 0; x < width; ++x) {
            for (size_t k = 0; k < 4; ++k) {
                o[4 * x + k] = static_cast<unsigned char>(argb(in + 4 * x, k) + (filter == 2 ? b[4 * x + k] : 0));
            }
        }
        return true;
    }
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xff);
    __m128i left = zero, corner = zero;
    for (size_t x = 0; x < width; ++x) {
        x += SkipFlat<4>(filter, left, corner, in, b, o, 4 * x, 4 * width) / 4;
        if (x >= width) break;
        int32_t above32;
        std::memcpy(&above32, b + 4 * x, 4);
        const __m128i v = ArgbLanes(in + 4 * x), above = _mm_unpacklo_epi8(_mm_cvtsi32_si128(above32), zero);
        __m128i predicted;
        if (filter == 1) {
            predicted = left;
        } else if (filter == 3) {
            predicted = _mm_srli_epi16(_mm_add_epi16(left, above), 1);
        } else {
            predicted = PaethLanes(left, above, corner);
        }
        left = _mm_and_si128(_mm_add_epi16(v, predicted), low);
        corner = above;
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(left, zero));
        std::memcpy(o + 4 * x, &bytes, 4);
    }
#else
    for (size_t x = 0; x < width; ++x) {
        for (size_t k = 0; k < 4; ++k) {
            const size_t i = 4 * x + k;
            const unsigned l = x > 0 ? o[i - 4] : 0, u = b[i], c = x > 0 ? b[i - 4] : 0;
            const unsigned predicted = filter == 1 ? l : filter == 3 ? (l + u) >> 1u : PaethPredictor(l, u, c);
            o[i] = static_cast<unsigned char>(argb(in + 4 * x, k) + predicted);
        }
    }
#endif
    return true;
}

// Where the unfiltered rows go: put(y, in) unfilters row y (filter byte first) and writes it.
// Either the file's samples, grown a row at a time so that no pass zeroes the whole image first,
// or the target's image at its depth. Rows are unfiltered in the file's order into a row of its
// own, then put; 8-bit RGBA kept at 8 bits is unfiltered straight into the pixels.
template <typename Out, typename To>
class RowPut {
public:
    RowPut(const DirectLayout& layout, Out* pixels, FileImage& image, To to)
        : layout_(layout), pixels_(pixels), image_(image), to_(to) {
        const size_t n = layout.RowBytes();
        rows_.resize(2 * (n + kRowSlack));  // this row and the one before, unfiltered
        cur_ = rows_.data();
        prev_ = cur_ + n + kRowSlack;
        if constexpr (kStraight) zeros_.resize(layout.width);
    }
    RowPut(const RowPut&) = delete;
    RowPut& operator=(const RowPut&) = delete;

    bool operator()(uint32_t y, const unsigned char* in) {
        Out* out = pixels_;
        if (out == nullptr) {
            if constexpr (std::is_same_v<Out, Pixel8>) {
                image_.pixels8.resize(image_.pixels8.size() + layout_.width);
                out = image_.pixels8.data();
            } else {
                image_.pixels16.resize(image_.pixels16.size() + layout_.width);
                out = reinterpret_cast<Out*>(image_.pixels16.data());
            }
        }
        out += size_t{y} * layout_.width;
        if constexpr (kStraight) {
            if (layout_.channels == 4 && layout_.sampleBytes == 1) {
                return UnfilterRgba8(in[0], in + 1, y == 0 ? zeros_.data() : out - layout_.width, out, layout_.width);
            }
        }
        if (!UnfilterRow(layout_.Bpp(), in[0], in + 1, prev_, cur_, layout_.RowBytes())) return false;
        if (layout_.sampleBytes == 1) {
            PutPixels<1>(layout_.channels, cur_, out, layout_.width, to_);
        } else {
            PutPixels<2>(layout_.channels, cur_, out, layout_.width, to_);
        }
        std::swap(cur_, prev_);
        return true;
    }

private:
    static constexpr bool kStraight = std::is_same_v<Out, Pixel8> && std::is_same_v<To, Keep8>;
    const DirectLayout& layout_;
    Out* pixels_;  // the target's; null: the file's samples
    FileImage& image_;
    To to_;
    std::vector<unsigned char> rows_;
    unsigned char* cur_;
    unsigned char* prev_;
    std::vector<Pixel8> zeros_;  // the row before the first
};

// Calls decode(put) with the RowPut for the file's samples, or for the target's depth.
template <typename Decode>
auto WithRowPut(const DirectLayout& layout, const RenderDepthTarget* target, FileImage& image, Decode decode) {
    const bool eight = layout.sampleBytes == 1;
    const auto w = static_cast<int32_t>(layout.width), h = static_cast<int32_t>(layout.height);
    if (target == nullptr || target->pixels == nullptr) {
        const size_t pixels = size_t{layout.width} * layout.height;
        if (eight) {
            image.pixels8.reserve(pixels);
            RowPut<Pixel8, Keep8> put(layout, nullptr, image, {});
            return decode(put);
        }
        image.pixels16.reserve(pixels);
        RowPut<FilePixel16, Keep16> put(layout, nullptr, image, {});
        return decode(put);
    }
    image.atRenderDepth = true;
    const bool sixteenBit = target->depth == 0 ? !eight : target->depth == 16;
    void* room = target->pixels(target->context, w, h, sixteenBit);
    if (!sixteenBit) {
        auto* out = static_cast<Pixel8*>(room);
        if (eight) {
            RowPut<Pixel8, Keep8> put(layout, out, image, {});
            return decode(put);
        }
        RowPut<Pixel8, To8From16> put(layout, out, image, {});
        return decode(put);
    }
    auto* out = static_cast<Pixel16*>(room);
    if (eight) {
        RowPut<Pixel16, To16From8> put(layout, out, image, {Render16Of8()});
        return decode(put);
    }
    RowPut<Pixel16, To16From16> put(layout, out, image, {});
    return decode(put);
}

// The files the direct path takes: IHDR of a kind it decodes, within the limits, then IDAT chunks
// and IEND, nothing else; the image data's zlib header that of a 32 KiB window without a preset
// dictionary (zlib holds a stream to a smaller window it declares; ISA-L would not).
bool DirectCandidate(const std::vector<Chunk>& chunks, DirectLayout* layout, std::vector<Chunk>* idat) {
    if (chunks.size() < 3 || !chunks[0].Is("IHDR") || chunks[0].length != 13 || !chunks[0].CrcRight()) return false;
    const unsigned char* h = chunks[0].Data();
    layout->width = Big32(h);
    layout->height = Big32(h + 4);
    if (layout->width == 0 || layout->height == 0 || layout->width > static_cast<uint32_t>(kMaxSide) ||
        layout->height > static_cast<uint32_t>(kMaxSide) ||
        int64_t{layout->width} * int64_t{layout->height} > kMaxPixels) {
        return false;
    }
    const int depth = h[8], colorType = h[9];
    if ((depth != 8 && depth != 16) || h[10] != 0 || h[11] != 0 || h[12] != 0) return false;
    switch (colorType) {
    case 0: layout->channels = 1; break;
    case 4: layout->channels = 2; break;
    case 2: layout->channels = 3; break;
    case 6: layout->channels = 4; break;
    default: return false;
    }
    layout->sampleBytes = static_cast<size_t>(depth / 8);
    size_t i = 1;
    for (; i < chunks.size() && chunks[i].Is("IDAT"); ++i) idat->push_back(chunks[i]);
    if (idat->empty() || i + 1 != chunks.size() || !chunks[i].Is("IEND") || chunks[i].length != 0 ||
        !chunks[i].CrcRight()) {
        return false;
    }
    const Chunk& first = idat->front();
    if (first.length < 2) return false;
    const unsigned cmf = first.Data()[0], flg = first.Data()[1];
    return cmf == 0x78 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
}


// The rows handed to `put` as `row(y)` gives them inflated (null: the row will not come);
// `done(rows)` frees their slots, and `ended()` says whether the stream ended right.
template <typename RowSource, typename Done, typename Ended, typename Put>
bool UnfilterRows(const DirectLayout& layout, const std::vector<Chunk>& idat, RowSource row, Done done, Ended ended,
                  Put& put) {
    // The IDAT chunks' CRCs, checked along the rows here, where the inflating side's work is not.
    size_t checked = 0;
    uint64_t checkedBytes = 0, idatBytes = 0;
    for (const Chunk& c : idat) idatBytes += c.length;
    for (uint32_t y = 0; y < layout.height; ++y) {
        for (; checked < idat.size() && checkedBytes * layout.height <= idatBytes * y; ++checked) {
            if (!idat[checked].CrcRight()) return false;
            checkedBytes += idat[checked].length;
        }
        const unsigned char* in = row(y);
        if (in == nullptr || !put(y, in)) return false;
        done(y + 1);
    }
    for (; checked < idat.size(); ++checked) {
        if (!idat[checked].CrcRight()) return false;
    }
    return ended();
}

FileImage DirectImage(const DirectLayout& layout) {
    FileImage image;
    image.format = "png";
    image.fileBits = static_cast<int32_t>(layout.sampleBytes * 8);
    image.bitDepth = image.fileBits;
    image.width = static_cast<int32_t>(layout.width);
    image.height = static_cast<int32_t>(layout.height);
    return image;
}

}  // namespace

std::optional<FileImage> DecodePngDirect(const std::vector<ByteSpan>& stream, int32_t threads,
                                         const RenderDepthTarget* target) {
    DirectLayout layout;
    std::vector<Chunk> idat;
    if (!DirectCandidate(ChunksOf(stream), &layout, &idat)) return std::nullopt;
    FileImage image = DirectImage(layout);

    if (threads == 1) {
        // Inflated row by row on this thread, between the rows it unfilters.
        RowInflater inflater(idat, layout);
        std::vector<unsigned char> raw(layout.RowBytes() + 1 + kRowSlack);
        const bool whole = WithRowPut(layout, target, image, [&](auto& put) {
            return UnfilterRows(
                layout, idat, [&](uint32_t) { return inflater.Row(raw.data()) ? raw.data() : nullptr; },
                [](uint32_t) {}, [&] { return inflater.End(); }, put);
        });
        if (!whole) return std::nullopt;
        return image;
    }

    RowRing ring(layout.RowBytes());
    bool inflated = false;
    std::thread inflating;
    try {
        inflating = std::thread([&] {
            try {
                inflated = InflateRows(idat, layout, ring);
            } catch (const std::bad_alloc&) {
                inflated = false;  // libpng then tries, and reports it
            }
            if (!inflated) ring.Stop();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // However this thread leaves, the other is stopped and waited for.
    struct Join {
        RowRing& ring;
        std::thread& thread;
        ~Join() {
            if (!thread.joinable()) return;
            ring.Stop();
            thread.join();
        }
    } join{ring, inflating};
    const bool whole = WithRowPut(layout, target, image, [&](auto& put) {
        return UnfilterRows(
            layout, idat, [&](uint32_t y) { return ring.WaitForRow(y) ? ring.Slot(y) : nullptr; },
            [&](uint32_t rows) { ring.Finished(rows); },
            [&] {
                inflating.join();
                return inflated;
            },
            put);
    });
    if (!whole) return std::nullopt;
    return image;
}

}  // namespace tressa::imageio
