// The fast passes (SoftenMapFast): the same sums, lane by lane. Every output is still formed by
// exactly the multiply and add sequence of ConvolveClamped; lanes only run several lines side by
// side. Both passes run a strip: the columns pass neighbouring columns of the map, the rows pass a
// band of rows turned on its side, so that every load is of whole lanes. The wider levels are
// functions built for their instruction set here (target attributes), chosen at run time.
#include "map_softening.h"

#include <algorithm>
#include <cstring>

#include "worker_pool.h"

namespace tressa {
namespace {

typedef float V4 __attribute__((vector_size(4 * sizeof(float))));
typedef float V8 __attribute__((vector_size(8 * sizeof(float))));
typedef float V16 __attribute__((vector_size(16 * sizeof(float))));

#if defined(__x86_64__) && defined(__GNUC__)
#define TRESSA_SIMD_X86 1
#endif

// A vectors of V side by side (V may be a plain float).
template <typename V, int32_t A>
struct Lanes {
    static constexpr int32_t kWidth = static_cast<int32_t>(sizeof(V) / sizeof(float));
    static constexpr int32_t kCount = kWidth * A;  // lines side by side

    V v[A];

    [[gnu::always_inline]] static V Load(const float* p) {
        V x;
        __builtin_memcpy(&x, p, sizeof x);
        return x;
    }
    [[gnu::always_inline]] void Start(const float* p, float weight) {
#pragma GCC unroll 16
        for (int32_t i = 0; i < A; ++i) v[i] = Load(p + i * kWidth) * weight;
    }
    [[gnu::always_inline]] void Tap(const float* p, float weight) {
#pragma GCC unroll 16
        for (int32_t i = 0; i < A; ++i) v[i] = weight * Load(p + i * kWidth) + v[i];
    }
    [[gnu::always_inline]] void Store(float* p) const {
#pragma GCC unroll 16
        for (int32_t i = 0; i < A; ++i) __builtin_memcpy(p + i * kWidth, &v[i], sizeof(V));
    }
};

// L::kCount lines at once: they share the index, so they share every branch of ConvolveClamped.
// strip holds the lines' values before the pass, one entry of L::kCount values per index; entry 0
// holds index `first`, and only the entries the taps reach need to be there. The result goes to
// out[0..L::kCount).
template <typename L>
[[gnu::always_inline]] inline void ConvolveStrip(int32_t index, int32_t count, const float* strip, int32_t first,
                                                 const SmoothKernel& k, float* out) {
    constexpr int32_t kLanes = L::kCount;
    const int32_t m = k.tapCount;
    const float* w = k.weights;
    const float* tail = k.tailSums;
    const int32_t last = count - 1;
    L a;
    a.Start(strip + std::ptrdiff_t{index - first} * kLanes, w[0]);
    int32_t p = index == 0 ? 0 : index - 1;
    for (int32_t j = 1; j <= m; ++j) {
        if (p == 0) {
            a.Tap(strip + std::ptrdiff_t{0 - first} * kLanes, tail[j]);
            break;
        }
        a.Tap(strip + std::ptrdiff_t{p - first} * kLanes, w[j]);
        --p;
    }
    p = index == last ? last : index + 1;
    for (int32_t j = 1; j <= m; ++j) {
        const float* q = strip + std::ptrdiff_t{p - first} * kLanes;
        if (p == last) {
            a.Tap(q, tail[j]);
            break;
        }
        a.Tap(q, w[j]);
        ++p;
    }
    a.Store(out);
}

// R neighbouring indices of a strip's interior, where no tap reaches an end, each formed as
// ConvolveStrip forms it: side by side they give R times the independent chains of one.
// centre is the entry of the first; the results go to out + r * outStep.
template <typename L, int32_t R>
[[gnu::always_inline]] inline void ConvolveStripInterior(const float* centre, const SmoothKernel& k, float* out,
                                                         std::ptrdiff_t outStep) {
    constexpr std::ptrdiff_t kLanes = L::kCount;
    const int32_t m = k.tapCount;
    const float* w = k.weights;
    // Each index from a pointer of its own that the compiler cannot relate to the others: else it
    // keeps loads for the neighbouring index's next tap, runs out of registers and spills sums.
    const float* c[R];
#pragma GCC unroll 8
    for (int32_t r = 0; r < R; ++r) {
        c[r] = centre + r * kLanes;
        __asm__("" : "+r"(c[r]));
    }
    L a[R];
#pragma GCC unroll 8
    for (int32_t r = 0; r < R; ++r) a[r].Start(c[r], w[0]);
    for (int32_t j = 1; j <= m; ++j) {
#pragma GCC unroll 8
        for (int32_t r = 0; r < R; ++r) a[r].Tap(c[r] - j * kLanes, w[j]);
    }
    for (int32_t j = 1; j <= m; ++j) {
#pragma GCC unroll 8
        for (int32_t r = 0; r < R; ++r) a[r].Tap(c[r] + j * kLanes, w[j]);
    }
#pragma GCC unroll 8
    for (int32_t r = 0; r < R; ++r) a[r].Store(out + r * outStep);
}

// Square blocks turned over: rows in, columns out (and back).
[[gnu::always_inline]] inline void Transpose(V4 (&v)[4]) {
    const V4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const V4 t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const V4 t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const V4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

#ifdef TRESSA_SIMD_X86
[[gnu::always_inline]] inline void Transpose(V8 (&v)[8]) {
    V8 t[8], u[8];
#pragma GCC unroll 4
    for (int32_t i = 0; i < 4; ++i) {
        t[2 * i] = __builtin_shufflevector(v[2 * i], v[2 * i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * i + 1] = __builtin_shufflevector(v[2 * i], v[2 * i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
        u[4 * h] = __builtin_shufflevector(t[4 * h], t[4 * h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 1] = __builtin_shufflevector(t[4 * h], t[4 * h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * h + 2] = __builtin_shufflevector(t[4 * h + 1], t[4 * h + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 3] = __builtin_shufflevector(t[4 * h + 1], t[4 * h + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 4
    for (int32_t i = 0; i < 4; ++i) {
        v[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        v[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
#endif

struct PassJob {
    const ImageWorld& map;
    const SmoothKernel& kernel;
    float* buffers;          // per thread: a strip, then room for the outputs of one run
    std::size_t perThread;
    int32_t stripEntries;    // what a thread's strip holds
};

// The most indices a strip forms at once, and the most entries its source gives at once.
constexpr int32_t kMaxRun = 8;
constexpr int32_t kMaxFill = 8;

// The lines of a strip, in place: R indices at a time in the interior. The strip holds the lines'
// entries [first, filled) as they were before the pass: each is taken from the source before the
// output that overwrites it, and when the strip is full the entries no later output reads are
// dropped. A few hundred entries instead of whole lines keep it in the caches.
// The source gives entries Source::kFill at a time (fewer at the end) and takes back results:
// written where At(index) points (Source::kDirect, the next index Source::step further on), or
// handed to Put.
// (Members rather than lambdas: a lambda would not take the instruction set of its caller.)
template <typename L, int32_t R, typename Source>
class StripRun {
public:
    static_assert(R <= kMaxRun && Source::kFill <= kMaxFill, "the strips are sized for these");
    static constexpr int32_t kLanes = L::kCount;

    [[gnu::always_inline]] StripRun(Source& source, int32_t count, const PassJob& job, float* strip)
        : source_(source), k_(job.kernel), count_(count), capacity_(job.stripEntries), strip_(strip),
          out_(strip + std::ptrdiff_t{job.stripEntries} * kLanes) {}

    [[gnu::always_inline]] void Run() {
        const int32_t m = k_.tapCount;
        const int32_t interiorFirst = std::min(m + 1, count_);
        const int32_t interiorEnd = std::max(interiorFirst, count_ - 1 - m);
        int32_t i = 0;
        for (; i < interiorFirst; ++i) One(i);
        for (; i + R <= interiorEnd; i += R) {
            Reach(i, R);
            const float* centre = strip_ + std::ptrdiff_t{i - first_} * kLanes;
            if constexpr (Source::kDirect) {
                ConvolveStripInterior<L, R>(centre, k_, source_.At(i), source_.step);
            } else {
                ConvolveStripInterior<L, R>(centre, k_, out_, kLanes);
                source_.Put(i, R, out_);
            }
        }
        for (; i < count_; ++i) One(i);
    }

private:
    [[gnu::always_inline]] void One(int32_t i) {
        Reach(i, 1);
        if constexpr (Source::kDirect) {
            ConvolveStrip<L>(i, count_, strip_, first_, k_, source_.At(i));
        } else {
            ConvolveStrip<L>(i, count_, strip_, first_, k_, out_);
            source_.Put(i, 1, out_);
        }
    }

    // Makes the strip hold every entry that outputs [index, index + outputs) read.
    [[gnu::always_inline]] void Reach(int32_t index, int32_t outputs) {
        const int32_t m = k_.tapCount;
        const int32_t need = std::min(count_, index + outputs + m);
        source_.Prefetch(need, outputs);
        if (need <= filled_) return;
        const int32_t end = std::min(count_, (need + Source::kFill - 1) / Source::kFill * Source::kFill);
        if (end - first_ > capacity_) {
            const int32_t keep = index - m;  // above entry 0: the capacity exceeds 2m + kMaxRun + kMaxFill
            std::memmove(strip_, strip_ + std::ptrdiff_t{keep - first_} * kLanes,
                         static_cast<std::size_t>(filled_ - keep) * kLanes * sizeof(float));
            first_ = keep;
        }
        source_.Fill(filled_, end, strip_ + std::ptrdiff_t{filled_ - first_} * kLanes);
        filled_ = end;
    }

    Source& source_;
    const SmoothKernel& k_;
    const int32_t count_;
    const int32_t capacity_;
    float* const strip_;
    float* const out_;
    int32_t first_ = 0;
    int32_t filled_ = 0;
};

// How far ahead of its strip a column group asks for rows.
constexpr int32_t kPrefetchRows = 64;

// A strip's lines as kLanes neighbouring columns of the map from x0: an entry is a row of them.
// Each row is a page of its own, out of the hardware prefetcher's reach, so rows are asked for
// ahead.
template <int32_t kLanes>
struct ColumnSource {
    static constexpr bool kDirect = true;
    static constexpr int32_t kFill = 1;
    static constexpr int32_t kBytes = kLanes * sizeof(float);
    float* column;
    std::ptrdiff_t step;
    int32_t height;

    ColumnSource(const ImageWorld& map, int32_t x0)
        : column(static_cast<float*>(map.pixels) + x0), step(map.rowBytes >> 2), height(map.height) {}

    [[gnu::always_inline]] void Prefetch(int32_t need, int32_t outputs) const {
        for (int32_t p = need + kPrefetchRows; p < need + kPrefetchRows + outputs && p < height; ++p) {
            const char* row = reinterpret_cast<const char*>(column + p * step);
            for (int32_t b = 0; b < kBytes + 63; b += 64) __builtin_prefetch(row + std::min(b, kBytes - 1), 0, 3);
        }
    }
    [[gnu::always_inline]] void Fill(int32_t from, int32_t end, float* entries) const {
        for (int32_t y = from; y < end; ++y) std::memcpy(entries + std::ptrdiff_t{y - from} * kLanes, column + y * step, kBytes);
    }
    [[gnu::always_inline]] float* At(int32_t y) const { return column + y * step; }
};

// A strip's lines as up to kLanes rows of the map from y0, turned on their side in blocks of V's
// width: an entry is a column of them. Lanes past the last row (a band shorter than kLanes) hold
// zeros and are never stored.
template <typename V, int32_t kLanes>
struct RowSource {
    static constexpr bool kDirect = false;
    static constexpr int32_t kWidth = static_cast<int32_t>(sizeof(V) / sizeof(float));
    static constexpr int32_t kFill = kWidth;
    static_assert(kLanes % kWidth == 0, "a band is whole blocks");
    float* rows[kLanes];
    int32_t rowCount;
    int32_t width;

    RowSource(const ImageWorld& map, int32_t y0, int32_t count) : rowCount(count), width(map.width) {
        for (int32_t r = 0; r < kLanes; ++r) rows[r] = r < count ? RowOf<float>(map, y0 + r) : nullptr;
    }

    [[gnu::always_inline]] void Prefetch(int32_t, int32_t) const {}
    [[gnu::always_inline]] void Fill(int32_t from, int32_t end, float* entries) const {
        int32_t x = from;
        for (; x + kWidth <= end; x += kWidth) {
#pragma GCC unroll 2
            for (int32_t g = 0; g < kLanes; g += kWidth) {
                V v[kWidth];
#pragma GCC unroll 8
                for (int32_t i = 0; i < kWidth; ++i) {
                    v[i] = V{};
                    if (g + i < rowCount) __builtin_memcpy(&v[i], rows[g + i] + x, sizeof(V));
                }
                Transpose(v);
#pragma GCC unroll 8
                for (int32_t i = 0; i < kWidth; ++i) {
                    __builtin_memcpy(entries + std::ptrdiff_t{x - from + i} * kLanes + g, &v[i], sizeof(V));
                }
            }
        }
        for (; x < end; ++x) {
            for (int32_t r = 0; r < kLanes; ++r) entries[std::ptrdiff_t{x - from} * kLanes + r] = r < rowCount ? rows[r][x] : 0.0f;
        }
    }
    [[gnu::always_inline]] void Put(int32_t x, int32_t outputs, const float* out) const {
        int32_t c = 0;
        for (; c + kWidth <= outputs; c += kWidth) {
#pragma GCC unroll 2
            for (int32_t g = 0; g < kLanes; g += kWidth) {
                V v[kWidth];
#pragma GCC unroll 8
                for (int32_t i = 0; i < kWidth; ++i) __builtin_memcpy(&v[i], out + (c + i) * kLanes + g, sizeof(V));
                Transpose(v);
#pragma GCC unroll 8
                for (int32_t i = 0; i < kWidth; ++i) {
                    if (g + i < rowCount) __builtin_memcpy(rows[g + i] + x + c, &v[i], sizeof(V));
                }
            }
        }
        for (; c < outputs; ++c) {
            for (int32_t r = 0; r < rowCount; ++r) rows[r][x + c] = out[c * kLanes + r];
        }
    }
};

// Rows [first, end) of the horizontal pass, at most L::kCount of them.
template <typename L, int32_t R, typename V>
[[gnu::always_inline]] inline void RowsBody(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowSource<V, L::kCount> source(job.map, first, end - first);
    StripRun<L, R, decltype(source)>(source, job.map.width, job, job.buffers + job.perThread * thread).Run();
}

// `count` columns from x0: a whole group of L::kCount, or eight (P::kCount), four or one past the
// whole groups.
template <typename L, int32_t R, typename P, int32_t PR>
[[gnu::always_inline]] inline void ColumnsBody(const PassJob& job, int32_t x0, int32_t count, int32_t thread) {
    static_assert(P::kCount == 8, "pieces of eight");
    float* strip = job.buffers + job.perThread * thread;
    if (count == L::kCount) {
        ColumnSource<L::kCount> source(job.map, x0);
        StripRun<L, R, decltype(source)>(source, job.map.height, job, strip).Run();
    } else if (count == 8) {
        ColumnSource<8> source(job.map, x0);
        StripRun<P, PR, decltype(source)>(source, job.map.height, job, strip).Run();
    } else if (count == 4) {
        ColumnSource<4> source(job.map, x0);
        StripRun<Lanes<V4, 1>, 4, decltype(source)>(source, job.map.height, job, strip).Run();
    } else {
        ColumnSource<1> source(job.map, x0);
        StripRun<Lanes<float, 1>, 4, decltype(source)>(source, job.map.height, job, strip).Run();
    }
}

// One instance per level; the wider ones are compiled for their instruction set only and called
// only when the processor has it. None of the targets has fused multiply-adds enabled.
// Per level: the lanes of a band of rows and of a group of columns, each with the indices it runs
// at once (eight chains of adds going), and the blocks a band is turned in.
using PortableRowLanes = Lanes<V4, 2>;
constexpr int32_t kPortableRowRun = 4;
using PortableColumnLanes = Lanes<V4, 8>;
constexpr int32_t kPortableColumnRun = 1;
using PortablePieceLanes = Lanes<V4, 2>;
constexpr int32_t kPortablePieceRun = 4;
void RowsPortable(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<PortableRowLanes, kPortableRowRun, V4>(job, first, end, thread);
}
void ColumnsPortable(const PassJob& job, int32_t x0, int32_t count, int32_t thread) {
    ColumnsBody<PortableColumnLanes, kPortableColumnRun, PortablePieceLanes, kPortablePieceRun>(job, x0, count, thread);
}

#ifdef TRESSA_SIMD_X86
using Avx2RowLanes = Lanes<V8, 1>;
constexpr int32_t kAvx2RowRun = 8;
using Avx2ColumnLanes = Lanes<V8, 4>;
constexpr int32_t kAvx2ColumnRun = 2;
using Avx2PieceLanes = Lanes<V8, 1>;  // also for AVX-512
constexpr int32_t kAvx2PieceRun = 8;
using Avx512RowLanes = Lanes<V16, 1>;
constexpr int32_t kAvx512RowRun = 8;
using Avx512ColumnLanes = Lanes<V16, 2>;
constexpr int32_t kAvx512ColumnRun = 4;
[[gnu::target("avx2")]] void RowsAvx2(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<Avx2RowLanes, kAvx2RowRun, V8>(job, first, end, thread);
}
[[gnu::target("avx2")]] void ColumnsAvx2(const PassJob& job, int32_t x0, int32_t count, int32_t thread) {
    ColumnsBody<Avx2ColumnLanes, kAvx2ColumnRun, Avx2PieceLanes, kAvx2PieceRun>(job, x0, count, thread);
}
[[gnu::target("avx512f")]] void RowsAvx512(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<Avx512RowLanes, kAvx512RowRun, V8>(job, first, end, thread);
}
[[gnu::target("avx512f")]] void ColumnsAvx512(const PassJob& job, int32_t x0, int32_t count, int32_t thread) {
    ColumnsBody<Avx512ColumnLanes, kAvx512ColumnRun, Avx2PieceLanes, kAvx2PieceRun>(job, x0, count, thread);
}
#endif

struct LevelPass {
    int32_t bandRows;      // rows of a band of the rows pass
    int32_t groupColumns;  // columns of a whole column group
    void (*rows)(const PassJob&, int32_t first, int32_t end, int32_t thread);
    void (*columns)(const PassJob&, int32_t x0, int32_t count, int32_t thread);
};

LevelPass PassFor(SimdLevel level) {
#ifdef TRESSA_SIMD_X86
    switch (UsableSimdLevel(level)) {
        case SimdLevel::kAvx512:
            return {Avx512RowLanes::kCount, Avx512ColumnLanes::kCount, &RowsAvx512, &ColumnsAvx512};
        case SimdLevel::kAvx2: return {Avx2RowLanes::kCount, Avx2ColumnLanes::kCount, &RowsAvx2, &ColumnsAvx2};
        case SimdLevel::kPortable: break;
    }
#else
    (void)level;
#endif
    return {PortableRowLanes::kCount, PortableColumnLanes::kCount, &RowsPortable, &ColumnsPortable};
}

enum class Axis { Rows, Columns };

// The columns pass's tasks. Whole groups start on a cache line where every row starts at the same
// place in one: a group then shares no line with another, and its rows take the fewest lines.
// The groups go in the order 0, 2, 4, ... 1, 3, 5, ...: tasks taken at the same time then never
// touch the same rows of neighbouring groups, which would share cache lines where a group does
// not start on one. The columns outside them follow, eight, four and then one at a time: short
// tasks last shorten the wait for the last thread.
class ColumnPieces {
public:
    struct Piece {
        int32_t x0, count;
    };

    ColumnPieces(const ImageWorld& map, int32_t group) : group_(group) {
        const auto address = reinterpret_cast<std::uintptr_t>(map.pixels);
        int32_t lead = 0;
        if (map.rowBytes % 64 == 0 && address % sizeof(float) == 0) {
            lead = std::min(map.width, static_cast<int32_t>((64 - address % 64) % 64 / sizeof(float)));
        }
        groups_ = (map.width - lead) / group;
        first_ = lead;
        Add(0, lead);
        Add(lead + groups_ * group, map.width - lead - groups_ * group);
    }

    int32_t Tasks() const { return count_ + groups_; }
    Piece Task(int32_t t) const {
        if (t >= groups_) return pieces_[t - groups_];
        const int32_t even = (groups_ + 1) / 2;
        return {first_ + (t < even ? 2 * t : 2 * (t - even) + 1) * group_, group_};
    }

private:
    void Add(int32_t x0, int32_t columns) {
        for (; columns >= 8; columns -= 8, x0 += 8) pieces_[count_++] = {x0, 8};
        for (; columns >= 4; columns -= 4, x0 += 4) pieces_[count_++] = {x0, 4};
        for (; columns > 0; --columns, ++x0) pieces_[count_++] = {x0, 1};
    }

    int32_t group_;
    int32_t groups_ = 0;
    int32_t first_ = 0;
    Piece pieces_[16] = {};  // under 16 columns before the groups and under a group after them
    int32_t count_ = 0;
};

constexpr std::size_t kLineFloats = 64 / sizeof(float);  // threads' buffers start on their own cache lines

std::size_t WholeLines(std::size_t floats) { return (floats + kLineFloats - 1) / kLineFloats * kLineFloats; }

void BlurPassFast(Axis axis, double radius, const ImageWorld& map, const ScratchAllocator& scratch, WorkerPool& pool,
                  SimdLevel level) {
    if (!(radius > 0.0)) return;
    BlurPassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return;
    if (map.pixels == nullptr || map.width <= 0 || map.height <= 0) return;

    const LevelPass code = PassFor(level);
    const int32_t threads = pool.Threads();
    const int32_t m = pass.kernel.tapCount;
    const int32_t count = axis == Axis::Rows ? map.width : map.height;
    const int32_t lanes = axis == Axis::Rows ? code.bandRows : code.groupColumns;
    // A thread's strip, which drops entries in steps of at least 128 to keep the moves few, and
    // the outputs of a run.
    const auto stripEntries = static_cast<int32_t>(
        std::min<int64_t>(count, 2 * int64_t{m} + 1 + kMaxRun + kMaxFill + std::max(128, 2 * m + 1)));
    const std::size_t perThread =
        WholeLines((static_cast<std::size_t>(stripEntries) + kMaxRun) * static_cast<std::size_t>(lanes));
    // Too little memory for the strips: the plain pass, with the line buffer already obtained.
    pass.lanes = pass.Obtain(static_cast<int64_t>(perThread * threads + kLineFloats));
    if (pass.lanes == nullptr) {
        (axis == Axis::Rows ? ConvolveRows : ConvolveColumns)(map, pass.line, pass.kernel);
        return;
    }
    float* buffers = pass.lanes;
    while (reinterpret_cast<std::uintptr_t>(buffers) % 64 != 0) ++buffers;

    const PassJob job{map, pass.kernel, buffers, perThread, stripEntries};
    if (axis == Axis::Rows) {
        // Counted from the bottom, so that the one short band is the first taken.
        const int32_t per = code.bandRows;
        const int32_t bands = (map.height + per - 1) / per;
        pool.ParallelFor(bands, [&](int32_t b, int32_t thread) {
            const int32_t end = map.height - (bands - 1 - b) * per;
            code.rows(job, std::max(0, end - per), end, thread);
        });
    } else {
        const ColumnPieces pieces(map, code.groupColumns);
        pool.ParallelFor(pieces.Tasks(), [&](int32_t t, int32_t thread) {
            const ColumnPieces::Piece piece = pieces.Task(t);
            code.columns(job, piece.x0, piece.count, thread);
        });
    }
}

}  // namespace

void SoftenMapFast(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch,
                   WorkerPool& pool, SimdLevel level) {
    BlurPassFast(Axis::Rows, radiusX, map, scratch, pool, level);
    BlurPassFast(Axis::Columns, radiusY, map, scratch, pool, level);
}

}  // namespace tressa
