#include "map_softening.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "worker_pool.h"

namespace tressa {

void BuildSmoothKernel(float radius, int32_t tapCount, SmoothKernel& kernel) {
    const int32_t m = tapCount;
    float* w = kernel.weights;
    float* tail = kernel.tailSums;
    kernel.tapCount = m;
    const float outer = radius + 1.0f;
    const float inverse = 1.0f / outer;
    w[0] = 1.0f;
    for (int32_t j = 1; j <= m + 1; ++j) {
        const float c = (outer - static_cast<float>(j)) * inverse;
        w[j] = c <= 0.0f ? 0.0f : (3.0f - (c + c)) * (c * c);
    }
    float sum = 0.5f;
    for (int32_t j = 1; j <= m + 1; ++j) sum += w[j];
    const float k = 0.5f / sum;
    for (int32_t j = 0; j <= m + 1; ++j) w[j] *= k;
    float t = 0.0f;
    for (int32_t j = m + 1; j >= 1; --j) {
        t = t + w[j];
        tail[j] = t;
    }
}

float ConvolveClamped(int32_t index, int32_t count, const float* line, const SmoothKernel& kernel) {
    const int32_t m = kernel.tapCount;
    const float* w = kernel.weights;
    const float* tail = kernel.tailSums;
    const int32_t last = count - 1;
    float acc = line[index] * w[0];
    int32_t p = index == 0 ? 0 : index - 1;
    for (int32_t j = 1; j <= m; ++j) {
        if (p == 0) {
            acc = tail[j] * line[0] + acc;
            break;
        }
        acc = w[j] * line[p] + acc;
        --p;
    }
    p = index == last ? last : index + 1;
    for (int32_t j = 1; j <= m; ++j) {
        if (p == last) {
            acc = tail[j] * line[last] + acc;
            break;
        }
        acc = w[j] * line[p] + acc;
        ++p;
    }
    return acc;
}

namespace {

// Kernel, line buffer and (fast path) lane buffers of one pass, obtained in order and released in
// the reverse order on every path.
struct PassScratch {
    const ScratchAllocator& scratch;
    SmoothKernel kernel;
    float* line = nullptr;
    float* lanes = nullptr;

    explicit PassScratch(const ScratchAllocator& s) : scratch(s) {}
    ~PassScratch() {
        Free(lanes);
        Free(line);
        Free(kernel.tailSums);
        Free(kernel.weights);
    }
    PassScratch(const PassScratch&) = delete;
    PassScratch& operator=(const PassScratch&) = delete;

    float* Obtain(int64_t floats) {
        if (scratch.allocate == nullptr || floats <= 0) return nullptr;
        return static_cast<float*>(scratch.allocate(scratch.context, static_cast<std::size_t>(floats) * sizeof(float)));
    }
    void Free(float* block) {
        if (block != nullptr && scratch.release != nullptr) scratch.release(scratch.context, block);
    }

    // False when any block cannot be had; what was obtained is released by the destructor.
    bool Prepare(double radius, const ImageWorld& map) {
        const double r = std::min(radius, 1000.0);
        const int32_t m = static_cast<int32_t>(r) + 1;
        kernel.weights = Obtain(m + 2);
        if (kernel.weights == nullptr) return false;
        kernel.tailSums = Obtain(m + 2);
        if (kernel.tailSums == nullptr) return false;
        line = Obtain(int64_t{std::max(map.width, map.height)} + 2);
        if (line == nullptr) return false;
        BuildSmoothKernel(static_cast<float>(r), m, kernel);
        return true;
    }
};

void PlainRows(const ImageWorld& map, float* line, const SmoothKernel& kernel) {
    for (int32_t y = 0; y < map.height; ++y) {
        float* row = RowOf<float>(map, y);
        std::copy(row, row + map.width, line);
        for (int32_t x = 0; x < map.width; ++x) row[x] = ConvolveClamped(x, map.width, line, kernel);
    }
}

void PlainColumns(const ImageWorld& map, float* line, const SmoothKernel& kernel) {
    const std::ptrdiff_t step = map.rowBytes >> 2;
    float* column = static_cast<float*>(map.pixels);
    for (int32_t x = 0; x < map.width; ++x) {
        for (int32_t y = 0; y < map.height; ++y) line[y] = column[x + y * step];
        for (int32_t y = 0; y < map.height; ++y) column[x + y * step] = ConvolveClamped(y, map.height, line, kernel);
    }
}

}  // namespace

void BlurMapRows(double radius, const ImageWorld& map, const ScratchAllocator& scratch) {
    if (!(radius > 0.0)) return;  // NaN too
    PassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return;
    if (map.pixels != nullptr) PlainRows(map, pass.line, pass.kernel);
}

void BlurMapColumns(double radius, const ImageWorld& map, const ScratchAllocator& scratch) {
    if (!(radius > 0.0)) return;
    PassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return;
    if (map.pixels != nullptr) PlainColumns(map, pass.line, pass.kernel);
}

void SoftenMap(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch) {
    BlurMapRows(radiusX, map, scratch);
    BlurMapColumns(radiusY, map, scratch);
}

}  // namespace tressa

// ---------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------
// Fast path: the same sums, lane by lane. Every output is still formed by exactly the multiply
// and add sequence of ConvolveClamped; lanes only run several outputs side by side.

namespace tressa {
namespace {

typedef float V4 __attribute__((vector_size(4 * sizeof(float))));
typedef float V8 __attribute__((vector_size(8 * sizeof(float))));
typedef float V16 __attribute__((vector_size(16 * sizeof(float))));

// A vectors of V side by side: each lane's sum is one long chain of dependent adds, so
// independent chains side by side keep the adders busy.
template <typename V, int32_t A>
struct Lanes {
    static constexpr int32_t kWidth = static_cast<int32_t>(sizeof(V) / sizeof(float));
    static constexpr int32_t kCount = kWidth * A;  // outputs side by side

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

// One row: the ends through ConvolveClamped; in the interior no tap reaches an end, so each lane
// takes the m left taps and then the m right taps, as ConvolveClamped would.
// withEnds false leaves the ends (indices up to m and from n - 1 - m) to the caller.
template <typename L>
[[gnu::always_inline]] inline void BlurRow(float* row, float* line, int32_t n, const SmoothKernel& k, bool withEnds,
                    const float* next = nullptr) {
    std::copy(row, row + n, line);
    const int32_t m = k.tapCount;
    const float* w = k.weights;
    const int32_t first = std::min(m + 1, n);
    const int32_t end = std::max(first, n - 1 - m);
    int32_t x = 0;
    if (withEnds) {
        for (; x < first; ++x) row[x] = ConvolveClamped(x, n, line, k);
    }
    x = first;
    // The last block ends at `end`, overlapping the one before: the outputs come from the line,
    // so those computed twice are the same.
    while (x < end && end - first >= L::kCount) {
        x = std::min(x, end - L::kCount);
        const float* c = line + x;
        L a;
        a.Start(c, w[0]);
        for (int32_t j = 1; j <= m; ++j) a.Tap(c - j, w[j]);
        for (int32_t j = 1; j <= m; ++j) a.Tap(c + j, w[j]);
        a.Store(row + x);
        if (next != nullptr) {
            for (int32_t i = 0; i < L::kCount; i += 16) __builtin_prefetch(next + (x - first) + i, 0, 3);
        }
        x += L::kCount;
    }
    for (; x < end; ++x) row[x] = ConvolveClamped(x, n, line, k);
    if (withEnds) {
        for (; x < n; ++x) row[x] = ConvolveClamped(x, n, line, k);
    }
}

// L::kCount neighbouring lines at once: they share the index, so they share every branch of
// ConvolveClamped. strip holds the lines' values before the pass, one entry of L::kCount values
// per index; entry 0 holds index `first`, and only the entries the taps reach need to be there.
// The result goes to out[0..L::kCount).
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
    L a[R];
#pragma GCC unroll 8
    for (int32_t r = 0; r < R; ++r) a[r].Start(centre + r * kLanes, w[0]);
    for (int32_t j = 1; j <= m; ++j) {
#pragma GCC unroll 8
        for (int32_t r = 0; r < R; ++r) a[r].Tap(centre + (r - j) * kLanes, w[j]);
    }
    for (int32_t j = 1; j <= m; ++j) {
#pragma GCC unroll 8
        for (int32_t r = 0; r < R; ++r) a[r].Tap(centre + (r + j) * kLanes, w[j]);
    }
#pragma GCC unroll 8
    for (int32_t r = 0; r < R; ++r) a[r].Store(out + r * outStep);
}

class RowBands;

struct PassJob {
    const ImageWorld& map;
    const SmoothKernel& kernel;
    float* buffers;          // per thread: rows pass, a line (lineFloats); then the pass's strip
    std::size_t perThread;
    std::size_t lineFloats;
    int32_t windowRows;      // columns pass: the rows of a thread's strip
    RowBands* bands;         // columns pass: the rows pass it follows, or null when that is over
};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The rows pass in bands of `per` rows counted from the bottom (the one short band is the top one),
// each run once: by its own task or, sooner, by a column group that has come to its rows. The
// columns pass then starts without waiting for the whole rows pass.
class RowBands {
public:
    using Rows = void (*)(const PassJob&, int32_t first, int32_t end, int32_t thread);

    // states: room for Count() of them, from zero-filled memory.
    RowBands(const PassJob& job, Rows rows, int32_t per, std::atomic<int32_t>* states)
        : job_(job), rows_(rows), per_(per), count_((job.map.height + per - 1) / per), states_(states) {
        for (int32_t b = 0; b < count_; ++b) new (&states_[b]) std::atomic<int32_t>(kPending);
    }

    int32_t Count() const { return count_; }

    // Runs the band unless another thread has taken it.
    void Run(int32_t band, int32_t thread) {
        int32_t expected = kPending;
        if (!states_[band].compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) return;
        const int32_t end = job_.map.height - (count_ - 1 - band) * per_;
        rows_(job_, std::max(0, end - per_), end, thread);
        states_[band].store(kDone, std::memory_order_release);
    }

    // Returns when the rows above `end` are done, running those nobody has taken; `seen` counts
    // the bands from the top the caller already knows done.
    void WaitFor(int32_t end, int32_t thread, int32_t& seen) {
        const int32_t last = (end - 1 + count_ * per_ - job_.map.height) / per_;
        for (; seen <= last; ++seen) {
            Run(seen, thread);
            for (int32_t spins = 0; states_[seen].load(std::memory_order_acquire) != kDone; ++spins) {
                if (spins < 1000) {
                    Pause();
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }

private:
    static constexpr int32_t kPending = 0, kTaken = 1, kDone = 2;
    const PassJob job_;
    const Rows rows_;
    const int32_t per_;
    const int32_t count_;
    std::atomic<int32_t>* const states_;
};

// Rows [first, end) of the horizontal pass. E::kCount rows at a time: their interiors row by
// row, their ends side by side (the rows share each end's branches), from copies of the end
// regions taken before the rows are overwritten. Fewer rows than that: row by row, ends included.
template <typename L, typename E>
[[gnu::always_inline]] inline void RowsBody(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    constexpr int32_t kLanes = E::kCount;
    const ImageWorld& map = job.map;
    const SmoothKernel& k = job.kernel;
    const int32_t n = map.width;
    const int32_t m = k.tapCount;
    float* line = job.buffers + job.perThread * thread;
    float* left = line + job.lineFloats;
    const int32_t interiorFirst = std::min(m + 1, n);
    const int32_t interiorEnd = std::max(interiorFirst, n - 1 - m);
    const int32_t leftEnd = std::min(n, interiorFirst + m);   // what outputs below interiorFirst read
    const int32_t rightFirst = std::max(0, interiorEnd - m);  // what outputs from interiorEnd read
    float* right = left + std::ptrdiff_t{leftEnd} * kLanes;
    float* out = right + std::ptrdiff_t{n - rightFirst} * kLanes;
    int32_t y = first;
    for (; y + kLanes <= end; y += kLanes) {
        for (int32_t r = 0; r < kLanes; ++r) {
            const float* row = RowOf<float>(map, y + r);
            for (int32_t c = 0; c < leftEnd; ++c) left[std::ptrdiff_t{c} * kLanes + r] = row[c];
            for (int32_t c = rightFirst; c < n; ++c) right[std::ptrdiff_t{c - rightFirst} * kLanes + r] = row[c];
        }
        for (int32_t r = 0; r < kLanes; ++r) {
            BlurRow<L>(RowOf<float>(map, y + r), line, n, k, false, y + r + 1 < end ? RowOf<float>(map, y + r + 1) : nullptr);
        }
        for (int32_t x = 0; x < interiorFirst; ++x) {
            ConvolveStrip<E>(x, n, left, 0, k, out);
            for (int32_t r = 0; r < kLanes; ++r) RowOf<float>(map, y + r)[x] = out[r];
        }
        for (int32_t x = interiorEnd; x < n; ++x) {
            ConvolveStrip<E>(x, n, right, rightFirst, k, out);
            for (int32_t r = 0; r < kLanes; ++r) RowOf<float>(map, y + r)[x] = out[r];
        }
    }
    for (; y < end; ++y) BlurRow<L>(RowOf<float>(map, y), line, n, k, true);
}

// How far ahead of the strip a column group asks for its rows.
constexpr int32_t kPrefetchRows = 64;

// The most indices ColumnGroup forms at once.
constexpr int32_t kMaxRunRows = 4;

// The L::kCount columns from x0, in place, R indices at a time in the interior. The strip holds
// the columns' rows [first, filled) as they were before the pass: each is copied from the map
// before the output that overwrites it, and when the strip is full the rows no later output
// reads are dropped. A few hundred rows instead of the whole height keep it in the caches.
template <typename L, int32_t R>
[[gnu::always_inline]] inline void ColumnGroup(const PassJob& job, int32_t x0, float* strip, int32_t thread) {
    static_assert(R <= kMaxRunRows, "the strips are sized for kMaxRunRows");
    constexpr int32_t kLanes = L::kCount;
    const ImageWorld& map = job.map;
    const SmoothKernel& k = job.kernel;
    const int32_t height = map.height;
    const int32_t m = k.tapCount;
    const std::ptrdiff_t step = map.rowBytes >> 2;
    float* column = static_cast<float*>(map.pixels) + x0;
    const int32_t capacity = job.windowRows;
    int32_t first = 0, filled = 0, bandsSeen = 0;
    // Makes the strip hold every row that outputs [y, y + count) read.
    const auto reach = [&](int32_t y, int32_t count) {
        const int32_t need = std::min(height, y + count + m);
        // Each row a page of its own, out of the hardware prefetcher's reach: ask for the rows
        // a little ahead of those the strip takes next.
        for (int32_t p = need + kPrefetchRows; p < need + kPrefetchRows + count && p < height; ++p) {
            const char* row = reinterpret_cast<const char*>(column + p * step);
            constexpr int32_t kBytes = kLanes * sizeof(float);
            for (int32_t b = 0; b < kBytes + 63; b += 64) __builtin_prefetch(row + std::min(b, kBytes - 1), 0, 3);
        }
        if (need <= filled) return;
        if (need - first > capacity) {
            const int32_t keep = y - m;  // above row 0: the capacity exceeds 2m + kMaxRunRows
            std::memmove(strip, strip + std::ptrdiff_t{keep - first} * kLanes,
                         static_cast<std::size_t>(filled - keep) * kLanes * sizeof(float));
            first = keep;
        }
        if (job.bands != nullptr) job.bands->WaitFor(need, thread, bandsSeen);
        for (; filled < need; ++filled) {
            std::memcpy(strip + std::ptrdiff_t{filled - first} * kLanes, column + filled * step, kLanes * sizeof(float));
        }
    };
    const int32_t interiorFirst = std::min(m + 1, height);
    const int32_t interiorEnd = std::max(interiorFirst, height - 1 - m);
    int32_t y = 0;
    for (; y < interiorFirst; ++y) {
        reach(y, 1);
        ConvolveStrip<L>(y, height, strip, first, k, column + y * step);
    }
    for (; y + R <= interiorEnd; y += R) {
        reach(y, R);
        ConvolveStripInterior<L, R>(strip + std::ptrdiff_t{y - first} * kLanes, k, column + y * step, step);
    }
    for (; y < height; ++y) {
        reach(y, 1);
        ConvolveStrip<L>(y, height, strip, first, k, column + y * step);
    }
}

// `count` columns from x0: a whole group of L::kCount, or four or one past the whole groups.
template <typename L, int32_t R>
[[gnu::always_inline]] inline void ColumnsBody(const PassJob& job, int32_t x0, int32_t count, int32_t thread) {
    float* strip = job.buffers + job.perThread * thread;
    if (count == L::kCount) {
        ColumnGroup<L, R>(job, x0, strip, thread);
    } else if (count == 4) {
        ColumnGroup<Lanes<V4, 1>, 4>(job, x0, strip, thread);
    } else {
        ColumnGroup<Lanes<float, 1>, 4>(job, x0, strip, thread);
    }
}

// One instance per level; the wider ones are compiled for their instruction set only and called
// only when the processor has it. None of the targets has fused multiply-adds enabled.
// Per level: the lanes of a row's interior, of the row ends (rows side by side), and of a column
// group with the indices it runs at once; each column group keeps eight chains going.
using PortableRowLanes = Lanes<V4, 8>;
using PortableEndLanes = Lanes<V4, 4>;
using PortableColumnLanes = Lanes<V4, 8>;
constexpr int32_t kPortableColumnRun = 1;
void RowsPortable(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<PortableRowLanes, PortableEndLanes>(job, first, end, thread);
}
void ColumnsPortable(const PassJob& job, int32_t x0, int32_t count, int32_t thread) {
    ColumnsBody<PortableColumnLanes, kPortableColumnRun>(job, x0, count, thread);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TRESSA_SIMD_X86 1
using Avx2RowLanes = Lanes<V8, 8>;
using Avx2EndLanes = Lanes<V8, 2>;
using Avx2ColumnLanes = Lanes<V8, 4>;
constexpr int32_t kAvx2ColumnRun = 2;
using Avx512RowLanes = Lanes<V16, 4>;
using Avx512EndLanes = Lanes<V8, 2>;  // one 16-wide chain would wait on its adds
using Avx512ColumnLanes = Lanes<V16, 2>;
constexpr int32_t kAvx512ColumnRun = 4;
[[gnu::target("avx2")]] void RowsAvx2(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<Avx2RowLanes, Avx2EndLanes>(job, first, end, thread);
}
[[gnu::target("avx2")]] void ColumnsAvx2(const PassJob& job, int32_t x0, int32_t count, int32_t thread) {
    ColumnsBody<Avx2ColumnLanes, kAvx2ColumnRun>(job, x0, count, thread);
}
[[gnu::target("avx512f")]] void RowsAvx512(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<Avx512RowLanes, Avx512EndLanes>(job, first, end, thread);
}
[[gnu::target("avx512f")]] void ColumnsAvx512(const PassJob& job, int32_t x0, int32_t count, int32_t thread) {
    ColumnsBody<Avx512ColumnLanes, kAvx512ColumnRun>(job, x0, count, thread);
}
#endif

struct LevelPass {
    int32_t rowsPerTask;   // rows whose ends go side by side
    int32_t groupColumns;  // columns of a whole column group
    void (*rows)(const PassJob&, int32_t first, int32_t end, int32_t thread);
    void (*columns)(const PassJob&, int32_t x0, int32_t count, int32_t thread);
};

LevelPass PassFor(SimdLevel level) {
#ifdef TRESSA_SIMD_X86
    switch (UsableSimdLevel(level)) {
        case SimdLevel::kAvx512:
            return {Avx512EndLanes::kCount, Avx512ColumnLanes::kCount, &RowsAvx512, &ColumnsAvx512};
        case SimdLevel::kAvx2: return {Avx2EndLanes::kCount, Avx2ColumnLanes::kCount, &RowsAvx2, &ColumnsAvx2};
        case SimdLevel::kPortable: break;
    }
#else
    (void)level;
#endif
    return {PortableEndLanes::kCount, PortableColumnLanes::kCount, &RowsPortable, &ColumnsPortable};
}

enum class Axis { Rows, Columns };

// The columns pass's tasks. Whole groups start on a cache line where every row starts at the same
// place in one: a group then shares no line with another, and its rows take the fewest lines.
// The columns outside them go first (they are the slowest per column), four at a time and then
// one by one. The groups follow in the order 0, 2, 4, ... 1, 3, 5, ...: tasks taken at the same
// time then never touch the same rows of neighbouring groups, which would share cache lines
// where a group does not start on one.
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
        if (t < count_) return pieces_[t];
        const int32_t g = t - count_, even = (groups_ + 1) / 2;
        return {first_ + (g < even ? 2 * g : 2 * (g - even) + 1) * group_, group_};
    }

private:
    void Add(int32_t x0, int32_t columns) {
        for (; columns >= 4; columns -= 4, x0 += 4) pieces_[count_++] = {x0, 4};
        for (; columns > 0; --columns, ++x0) pieces_[count_++] = {x0, 1};
    }

    int32_t group_;
    int32_t groups_ = 0;
    int32_t first_ = 0;
    Piece pieces_[32] = {};  // under 16 columns before the groups and under a group after them
    int32_t count_ = 0;
};

constexpr std::size_t kLineFloats = 64 / sizeof(float);  // threads' buffers start on their own cache lines

std::size_t WholeLines(std::size_t floats) { return (floats + kLineFloats - 1) / kLineFloats * kLineFloats; }

// One pass of the fast path: its scratch blocks and the threads' buffers, each on its own cache
// lines. A pass runs fast, plainly when there is no room for the threads' buffers, or not at all.
struct FastPass {
    enum class Run { None, Plain, Fast };
    PassScratch scratch;
    Run run = Run::None;
    float* buffers = nullptr;
    std::size_t perThread = 0;
    std::size_t lineFloats = 0;
    int32_t windowRows = 0;
    int32_t bands = 0;  // rows pass: its bands, whose states follow the buffers

    explicit FastPass(const ScratchAllocator& s) : scratch(s) {}

    void Prepare(Axis axis, double radius, const ImageWorld& map, int32_t threads, const LevelPass& code) {
        if (!(radius > 0.0) || !scratch.Prepare(radius, map)) return;
        if (map.pixels == nullptr || map.width <= 0 || map.height <= 0) return;
        const int32_t m = scratch.kernel.tapCount;
        lineFloats = axis == Axis::Rows ? WholeLines(static_cast<std::size_t>(map.width) + 2) : 0;
        // Rows: the two end regions of rowsPerTask rows and their outputs. Columns: a group's
        // strip, which drops rows in steps of at least 128 to keep the moves few.
        const std::size_t ends = 2 * static_cast<std::size_t>(std::min(map.width, 2 * m + 1)) + 1;
        windowRows = static_cast<int32_t>(
            std::min<int64_t>(map.height, 2 * int64_t{m} + 1 + kMaxRunRows + std::max(128, 2 * m + 1)));
        const std::size_t stripFloats = axis == Axis::Rows ? ends * static_cast<std::size_t>(code.rowsPerTask)
                                                           : static_cast<std::size_t>(windowRows) * code.groupColumns;
        perThread = lineFloats + WholeLines(stripFloats);
        bands = axis == Axis::Rows ? (map.height + code.rowsPerTask - 1) / code.rowsPerTask : 0;
        static_assert(sizeof(std::atomic<int32_t>) == sizeof(float) && alignof(std::atomic<int32_t>) <= alignof(float));
        scratch.lanes = scratch.Obtain(static_cast<int64_t>(perThread * threads + kLineFloats + bands));
        if (scratch.lanes == nullptr) {
            run = Run::Plain;
            return;
        }
        buffers = scratch.lanes;
        while (reinterpret_cast<std::uintptr_t>(buffers) % 64 != 0) ++buffers;
        run = Run::Fast;
    }

    PassJob Job(const ImageWorld& map, RowBands* rowBands) const {
        return {map, scratch.kernel, buffers, perThread, lineFloats, windowRows, rowBands};
    }
    std::atomic<int32_t>* States(int32_t threads) const {
        return reinterpret_cast<std::atomic<int32_t>*>(buffers + perThread * static_cast<std::size_t>(threads));
    }
};

}  // namespace

void SoftenMapFast(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch,
                   WorkerPool& pool, SimdLevel level) {
    const LevelPass code = PassFor(level);
    const int32_t threads = pool.Threads();
    FastPass rows(scratch);
    rows.Prepare(Axis::Rows, radiusX, map, threads, code);
    if (rows.run == FastPass::Run::Plain) PlainRows(map, rows.scratch.line, rows.scratch.kernel);
    FastPass columns(scratch);
    columns.Prepare(Axis::Columns, radiusY, map, threads, code);

    std::optional<RowBands> bands;
    const PassJob rowsJob = rows.Job(map, nullptr);
    if (rows.run == FastPass::Run::Fast) bands.emplace(rowsJob, code.rows, code.rowsPerTask, rows.States(threads));
    if (columns.run == FastPass::Run::Fast) {
        // The rows' bands first, then the columns: a column group waits only for bands already
        // taken, or runs them itself.
        RowBands* const rowBands = bands ? &*bands : nullptr;
        const int32_t bandTasks = bands ? bands->Count() : 0;
        const PassJob columnsJob = columns.Job(map, rowBands);
        const ColumnPieces pieces(map, code.groupColumns);
        pool.ParallelFor(bandTasks + pieces.Tasks(), [&](int32_t t, int32_t thread) {
            if (t < bandTasks) {
                rowBands->Run(t, thread);
                return;
            }
            const ColumnPieces::Piece piece = pieces.Task(t - bandTasks);
            code.columns(columnsJob, piece.x0, piece.count, thread);
        });
        return;
    }
    if (bands) pool.ParallelFor(bands->Count(), [&](int32_t t, int32_t thread) { bands->Run(t, thread); });
    if (columns.run == FastPass::Run::Plain) PlainColumns(map, columns.scratch.line, columns.scratch.kernel);
}

}  // namespace tressa
