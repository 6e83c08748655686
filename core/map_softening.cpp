#include "map_softening.h"

#include <algorithm>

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

// Kernel and line buffer of one pass, obtained in order and released on every path.
struct PassScratch {
    const ScratchAllocator& scratch;
    SmoothKernel kernel;
    float* line = nullptr;

    explicit PassScratch(const ScratchAllocator& s) : scratch(s) {}
    ~PassScratch() {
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

}  // namespace

bool BlurMapRows(double radius, const ImageWorld& map, const ScratchAllocator& scratch) {
    if (!(radius > 0.0)) return true;  // NaN too
    PassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return true;
    if (map.pixels == nullptr) return false;
    for (int32_t y = 0; y < map.height; ++y) {
        float* row = RowOf<float>(map, y);
        std::copy(row, row + map.width, pass.line);
        for (int32_t x = 0; x < map.width; ++x) row[x] = ConvolveClamped(x, map.width, pass.line, pass.kernel);
    }
    return false;
}

bool BlurMapColumns(double radius, const ImageWorld& map, const ScratchAllocator& scratch) {
    if (!(radius > 0.0)) return true;
    PassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return true;
    if (map.pixels == nullptr) return false;
    const std::ptrdiff_t step = map.rowBytes >> 2;
    float* column = static_cast<float*>(map.pixels);
    for (int32_t x = 0; x < map.width; ++x) {
        for (int32_t y = 0; y < map.height; ++y) pass.line[y] = column[x + y * step];
        for (int32_t y = 0; y < map.height; ++y)
            column[x + y * step] = ConvolveClamped(y, map.height, pass.line, pass.kernel);
    }
    return false;
}

bool SoftenMap(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch) {
    const bool rowsSkipped = BlurMapRows(radiusX, map, scratch);
    const bool columnsSkipped = BlurMapColumns(radiusY, map, scratch);
    return rowsSkipped || columnsSkipped;
}

}  // namespace tressa
