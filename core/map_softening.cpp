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

constexpr int32_t kLanes = 32;  // outputs side by side: four vectors of eight
typedef float V8 __attribute__((vector_size(8 * sizeof(float))));

[[gnu::always_inline]] inline V8 Load(const float* p) {
    V8 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store(float* p, V8 v) { __builtin_memcpy(p, &v, sizeof v); }

// One row: the ends through ConvolveClamped; in the interior no tap reaches an end, so each lane
// takes the m left taps and then the m right taps, as ConvolveClamped would.
// withEnds false leaves the ends (indices up to m and from n - 1 - m) to the caller.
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
    // Four vectors at once: each lane's sum is one long chain of dependent adds, so independent
    // chains side by side keep the adder busy.
    for (; x + kLanes <= end; x += kLanes) {
        const float* c = line + x;
        V8 a0 = Load(c) * w[0], a1 = Load(c + 8) * w[0], a2 = Load(c + 16) * w[0], a3 = Load(c + 24) * w[0];
        for (int32_t j = 1; j <= m; ++j) {
            const float* q = c - j;
            a0 = w[j] * Load(q) + a0;
            a1 = w[j] * Load(q + 8) + a1;
            a2 = w[j] * Load(q + 16) + a2;
            a3 = w[j] * Load(q + 24) + a3;
        }
        for (int32_t j = 1; j <= m; ++j) {
            const float* q = c + j;
            a0 = w[j] * Load(q) + a0;
            a1 = w[j] * Load(q + 8) + a1;
            a2 = w[j] * Load(q + 16) + a2;
            a3 = w[j] * Load(q + 24) + a3;
        }
        Store(row + x, a0);
        Store(row + x + 8, a1);
        Store(row + x + 16, a2);
        Store(row + x + 24, a3);
    }
    for (; x < end; ++x) row[x] = ConvolveClamped(x, n, line, k);
    if (withEnds) {
        for (; x < n; ++x) row[x] = ConvolveClamped(x, n, line, k);
    }
}

// kLanes neighbouring columns at once: they share the index, so they share every branch of
// ConvolveClamped. strip holds the columns' values before the pass, count x kLanes; the result
// goes to out[0..kLanes).
// strip entry 0 holds line index `first`; only the entries the taps reach need to be there.
[[gnu::always_inline]] inline void ConvolveStrip(int32_t index, int32_t count, const float* strip, int32_t first,
                                                 const SmoothKernel& k, float* out) {
    const int32_t m = k.tapCount;
    const float* w = k.weights;
    const float* tail = k.tailSums;
    const int32_t last = count - 1;
    const float* at = strip + std::ptrdiff_t{index - first} * kLanes;
    V8 a0 = Load(at) * w[0], a1 = Load(at + 8) * w[0], a2 = Load(at + 16) * w[0], a3 = Load(at + 24) * w[0];
    const auto tap = [&](float weight, const float* q) {
        a0 = weight * Load(q) + a0;
        a1 = weight * Load(q + 8) + a1;
        a2 = weight * Load(q + 16) + a2;
        a3 = weight * Load(q + 24) + a3;
    };
    int32_t p = index == 0 ? 0 : index - 1;
    for (int32_t j = 1; j <= m; ++j) {
        if (p == 0) {
            tap(tail[j], strip + std::ptrdiff_t{0 - first} * kLanes);
            break;
        }
        tap(w[j], strip + std::ptrdiff_t{p - first} * kLanes);
        --p;
    }
    p = index == last ? last : index + 1;
    for (int32_t j = 1; j <= m; ++j) {
        const float* q = strip + std::ptrdiff_t{p - first} * kLanes;
        if (p == last) {
            tap(tail[j], q);
            break;
        }
        tap(w[j], q);
        ++p;
    }
    Store(out, a0);
    Store(out + 8, a1);
    Store(out + 16, a2);
    Store(out + 24, a3);
}

struct PassJob {
    const ImageWorld& map;
    const SmoothKernel& kernel;
    float* buffers;          // per thread: line (lineFloats) then a strip
    std::size_t perThread;
    std::size_t lineFloats;
};

// Rows [first, end) of the horizontal pass. kLanes rows at a time: their interiors row by row,
// their ends side by side (the rows share each end's branches), from copies of the end regions
// taken before the rows are overwritten. Fewer rows than that: row by row, ends included.
[[gnu::always_inline]] inline void RowsBody(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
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
    alignas(32) float out[kLanes];
    int32_t y = first;
    for (; y + kLanes <= end; y += kLanes) {
        for (int32_t r = 0; r < kLanes; ++r) {
            const float* row = RowOf<float>(map, y + r);
            for (int32_t c = 0; c < leftEnd; ++c) left[std::ptrdiff_t{c} * kLanes + r] = row[c];
            for (int32_t c = rightFirst; c < n; ++c) right[std::ptrdiff_t{c - rightFirst} * kLanes + r] = row[c];
        }
        for (int32_t r = 0; r < kLanes; ++r) BlurRow(RowOf<float>(map, y + r), line, n, k, false);
        for (int32_t x = 0; x < interiorFirst; ++x) {
            ConvolveStrip(x, n, left, 0, k, out);
            for (int32_t r = 0; r < kLanes; ++r) RowOf<float>(map, y + r)[x] = out[r];
        }
        for (int32_t x = interiorEnd; x < n; ++x) {
            ConvolveStrip(x, n, right, rightFirst, k, out);
            for (int32_t r = 0; r < kLanes; ++r) RowOf<float>(map, y + r)[x] = out[r];
        }
    }
    for (; y < end; ++y) BlurRow(RowOf<float>(map, y), line, n, k, true);
}

// Column groups [first, end) of kLanes columns; a group past the width is done column by column.
[[gnu::always_inline]] inline void ColumnsBody(const PassJob& job, int32_t firstGroup, int32_t endGroup,
                                               int32_t thread) {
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
            for (int32_t y = 0; y < height; ++y) ConvolveStrip(y, height, strip, 0, job.kernel, base + x0 + y * step);
            continue;
        }
        for (int32_t x = x0; x < map.width; ++x) {
            for (int32_t y = 0; y < height; ++y) line[y] = base[x + y * step];
            for (int32_t y = 0; y < height; ++y) base[x + y * step] = ConvolveClamped(y, height, line, job.kernel);
        }
    }
}

void RowsGeneric(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody(job, first, end, thread);
}
void ColumnsGeneric(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    ColumnsBody(job, first, end, thread);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Wider registers, same operations: no fused multiply-add exists in this target.
[[gnu::target("avx")]] void RowsAvx(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    RowsBody(job, first, end, thread);
}
[[gnu::target("avx")]] void ColumnsAvx(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    ColumnsBody(job, first, end, thread);
}
bool HasAvx() { return __builtin_cpu_supports("avx"); }
#else
void RowsAvx(const PassJob& job, int32_t first, int32_t end, int32_t thread) { RowsGeneric(job, first, end, thread); }
void ColumnsAvx(const PassJob& job, int32_t first, int32_t end, int32_t thread) {
    ColumnsGeneric(job, first, end, thread);
}
bool HasAvx() { return false; }
#endif

enum class Axis { Rows, Columns };

void BlurPassFast(Axis axis, double radius, const ImageWorld& map, const ScratchAllocator& scratch, WorkerPool& pool) {
    if (!(radius > 0.0)) return;
    PassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return;
    if (map.pixels == nullptr || map.width <= 0 || map.height <= 0) return;

    const int32_t threads = pool.Threads();
    const std::size_t lineFloats = static_cast<std::size_t>(std::max(map.width, map.height)) + 2;
    // A strip: a column group's values (height x kLanes), or the two end regions of kLanes rows.
    const std::size_t ends = 2 * static_cast<std::size_t>(std::min(map.width, 2 * (pass.kernel.tapCount) + 1));
    const std::size_t perThread = lineFloats + std::max<std::size_t>(map.height, ends) * kLanes;
    // Too little memory for the lanes: the plain pass, with the line buffer already obtained.
    pass.lanes = pass.Obtain(static_cast<int64_t>(perThread * threads));
    if (pass.lanes == nullptr) {
        (axis == Axis::Rows ? PlainRows : PlainColumns)(map, pass.line, pass.kernel);
        return;
    }

    const PassJob job{map, pass.kernel, pass.lanes, perThread, lineFloats};
    const bool avx = HasAvx();
    if (axis == Axis::Rows) {
        constexpr int32_t kRowsPerTask = kLanes;
        const int32_t tasks = (map.height + kRowsPerTask - 1) / kRowsPerTask;
        pool.ParallelFor(tasks, [&](int32_t t, int32_t thread) {
            const int32_t first = t * kRowsPerTask, end = std::min(map.height, first + kRowsPerTask);
            (avx ? RowsAvx : RowsGeneric)(job, first, end, thread);
        });
    } else {
        const int32_t groups = (map.width + kLanes - 1) / kLanes;
        pool.ParallelFor(groups, [&](int32_t g, int32_t thread) { (avx ? ColumnsAvx : ColumnsGeneric)(job, g, g + 1, thread); });
    }
}

}  // namespace

void SoftenMapFast(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch,
                   WorkerPool& pool) {
    BlurPassFast(Axis::Rows, radiusX, map, scratch, pool);
    BlurPassFast(Axis::Columns, radiusY, map, scratch, pool);
}

}  // namespace tressa
