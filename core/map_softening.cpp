#include "map_softening.h"

#include <algorithm>
#include <cstring>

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
[[gnu::always_inline]] inline void BlurRow(float* row, float* line, int32_t n, const SmoothKernel& k, bool withEnds) {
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
    for (; x + L::kCount <= end; x += L::kCount) {
        const float* c = line + x;
        L a;
        a.Start(c, w[0]);
        for (int32_t j = 1; j <= m; ++j) a.Tap(c - j, w[j]);
        for (int32_t j = 1; j <= m; ++j) a.Tap(c + j, w[j]);
        a.Store(row + x);
    }
    for (; x < end; ++x) row[x] = ConvolveClamped(x, n, line, k);
    if (withEnds) {
        for (; x < n; ++x) row[x] = ConvolveClamped(x, n, line, k);
    }
}

// L::kCount neighbouring columns at once: they share the index, so they share every branch of
// ConvolveClamped. strip holds the columns' values before the pass, count x L::kCount; the
// result goes to out[0..L::kCount).
// strip entry 0 holds line index `first`; only the entries the taps reach need to be there.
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

struct PassJob {
    const ImageWorld& map;
    const SmoothKernel& kernel;
    float* buffers;          // per thread: line (lineFloats), a strip, then room for one output group
    std::size_t perThread;
    std::size_t lineFloats;
    std::size_t stripFloats;
};

// Rows [first, end) of the horizontal pass. L::kCount rows at a time: their interiors row by
// row, their ends side by side (the rows share each end's branches), from copies of the end
// regions taken before the rows are overwritten. Fewer rows than that: row by row, ends included.
template <typename L>
[[gnu::always_inline]] inline void RowsBody(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    constexpr int32_t kLanes = L::kCount;
    const ImageWorld& map = job.map;
    const SmoothKernel& k = job.kernel;
    const int32_t n = map.width;
    const int32_t m = k.tapCount;
    float* line = job.buffers + job.perThread * thread;
    float* left = line + job.lineFloats;
    float* out = left + job.stripFloats;
    const int32_t interiorFirst = std::min(m + 1, n);
    const int32_t interiorEnd = std::max(interiorFirst, n - 1 - m);
    const int32_t leftEnd = std::min(n, interiorFirst + m);   // what outputs below interiorFirst read
    const int32_t rightFirst = std::max(0, interiorEnd - m);  // what outputs from interiorEnd read
    float* right = left + std::ptrdiff_t{leftEnd} * kLanes;
    int32_t y = first;
    for (; y + kLanes <= end; y += kLanes) {
        for (int32_t r = 0; r < kLanes; ++r) {
            const float* row = RowOf<float>(map, y + r);
            for (int32_t c = 0; c < leftEnd; ++c) left[std::ptrdiff_t{c} * kLanes + r] = row[c];
            for (int32_t c = rightFirst; c < n; ++c) right[std::ptrdiff_t{c - rightFirst} * kLanes + r] = row[c];
        }
        for (int32_t r = 0; r < kLanes; ++r) BlurRow<L>(RowOf<float>(map, y + r), line, n, k, false);
        for (int32_t x = 0; x < interiorFirst; ++x) {
            ConvolveStrip<L>(x, n, left, 0, k, out);
            for (int32_t r = 0; r < kLanes; ++r) RowOf<float>(map, y + r)[x] = out[r];
        }
        for (int32_t x = interiorEnd; x < n; ++x) {
            ConvolveStrip<L>(x, n, right, rightFirst, k, out);
            for (int32_t r = 0; r < kLanes; ++r) RowOf<float>(map, y + r)[x] = out[r];
        }
    }
    for (; y < end; ++y) BlurRow<L>(RowOf<float>(map, y), line, n, k, true);
}

// Column groups [first, end) of L::kCount columns; a group past the width is done column by
// column.
template <typename L>
[[gnu::always_inline]] inline void ColumnsBody(const PassJob& job, int32_t firstGroup, int32_t endGroup,
                                               int32_t thread) {
    constexpr int32_t kLanes = L::kCount;
    const ImageWorld& map = job.map;
    const int32_t height = map.height;
    const std::ptrdiff_t step = map.rowBytes >> 2;
    float* base = static_cast<float*>(map.pixels);
    float* line = job.buffers + job.perThread * thread;
    float* strip = line + job.lineFloats;
    for (int32_t g = firstGroup; g < endGroup; ++g) {
        const int32_t x0 = g * kLanes;
        if (x0 + kLanes <= map.width) {
            for (int32_t y = 0; y < height; ++y) std::copy_n(base + x0 + y * step, kLanes, strip + std::ptrdiff_t{y} * kLanes);
            for (int32_t y = 0; y < height; ++y) ConvolveStrip<L>(y, height, strip, 0, job.kernel, base + x0 + y * step);
            continue;
        }
        for (int32_t x = x0; x < map.width; ++x) {
            for (int32_t y = 0; y < height; ++y) line[y] = base[x + y * step];
            for (int32_t y = 0; y < height; ++y) base[x + y * step] = ConvolveClamped(y, height, line, job.kernel);
        }
    }
}

// One instance per level; the wider ones are compiled for their instruction set only and called
// only when the processor has it. None of the targets has fused multiply-adds enabled.
using PortableLanes = Lanes<V4, 8>;
void RowsPortable(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<PortableLanes>(job, first, end, thread);
}
void ColumnsPortable(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    ColumnsBody<PortableLanes>(job, first, end, thread);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TRESSA_SIMD_X86 1
using Avx2Lanes = Lanes<V8, 8>;
using Avx512Lanes = Lanes<V16, 4>;
[[gnu::target("avx2")]] void RowsAvx2(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<Avx2Lanes>(job, first, end, thread);
}
[[gnu::target("avx2")]] void ColumnsAvx2(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    ColumnsBody<Avx2Lanes>(job, first, end, thread);
}
[[gnu::target("avx512f")]] void RowsAvx512(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody<Avx512Lanes>(job, first, end, thread);
}
[[gnu::target("avx512f")]] void ColumnsAvx512(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    ColumnsBody<Avx512Lanes>(job, first, end, thread);
}
#endif

struct LevelPass {
    int32_t lanes;
    void (*rows)(const PassJob&, int32_t, int32_t, int32_t);
    void (*columns)(const PassJob&, int32_t, int32_t, int32_t);
};

LevelPass PassFor(SimdLevel level) {
#ifdef TRESSA_SIMD_X86
    switch (UsableSimdLevel(level)) {
        case SimdLevel::kAvx512: return {Avx512Lanes::kCount, &RowsAvx512, &ColumnsAvx512};
        case SimdLevel::kAvx2: return {Avx2Lanes::kCount, &RowsAvx2, &ColumnsAvx2};
        case SimdLevel::kPortable: break;
    }
#else
    (void)level;
#endif
    return {PortableLanes::kCount, &RowsPortable, &ColumnsPortable};
}

enum class Axis { Rows, Columns };

void BlurPassFast(Axis axis, double radius, const ImageWorld& map, const ScratchAllocator& scratch, WorkerPool& pool,
                  SimdLevel level) {
    if (!(radius > 0.0)) return;
    PassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return;
    if (map.pixels == nullptr || map.width <= 0 || map.height <= 0) return;

    const LevelPass code = PassFor(level);
    const std::size_t lanes = static_cast<std::size_t>(code.lanes);
    const int32_t threads = pool.Threads();
    const std::size_t lineFloats = static_cast<std::size_t>(std::max(map.width, map.height)) + 2;
    // A strip: a column group's values (height x lanes), or the two end regions of `lanes` rows.
    const std::size_t ends = 2 * static_cast<std::size_t>(std::min(map.width, 2 * (pass.kernel.tapCount) + 1));
    const std::size_t stripFloats = std::max<std::size_t>(map.height, ends) * lanes;
    const std::size_t perThread = lineFloats + stripFloats + lanes;
    // Too little memory for the lanes: the plain pass, with the line buffer already obtained.
    pass.lanes = pass.Obtain(static_cast<int64_t>(perThread * threads));
    if (pass.lanes == nullptr) {
        (axis == Axis::Rows ? PlainRows : PlainColumns)(map, pass.line, pass.kernel);
        return;
    }

    const PassJob job{map, pass.kernel, pass.lanes, perThread, lineFloats, stripFloats};
    if (axis == Axis::Rows) {
        const int32_t rowsPerTask = code.lanes;
        const int32_t tasks = (map.height + rowsPerTask - 1) / rowsPerTask;
        pool.ParallelFor(tasks, [&](int32_t t, int32_t thread) {
            const int32_t first = t * rowsPerTask, end = std::min(map.height, first + rowsPerTask);
            code.rows(job, first, end, thread);
        });
    } else {
        const int32_t groups = (map.width + code.lanes - 1) / code.lanes;
        pool.ParallelFor(groups, [&](int32_t g, int32_t thread) { code.columns(job, g, g + 1, thread); });
    }
}

}  // namespace

void SoftenMapFast(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch,
                   WorkerPool& pool, SimdLevel level) {
    BlurPassFast(Axis::Rows, radiusX, map, scratch, pool, level);
    BlurPassFast(Axis::Columns, radiusY, map, scratch, pool, level);
}

}  // namespace tressa
