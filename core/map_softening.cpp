// The plain passes: one line at a time, on one thread, as the arithmetic is written.
#include "map_softening.h"

#include <algorithm>

namespace tressa {

// Samples a smoothstep falloff at whole distances, then scales it so the centre plus both sides
// adds up to 1. Radius 1 with tapCount 2 gives raw weights 1, 0.5, 0, 0 and final ones 0.5, 0.25,
// 0, 0.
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
    // Half the centre weight: the sum then covers one side of the symmetric kernel, which must
    // come to 0.5.
    float sum = 0.5f;
    for (int32_t j = 1; j <= m + 1; ++j) sum += w[j];
    const float k = 0.5f / sum;
    for (int32_t j = 0; j <= m + 1; ++j) w[j] *= k;
    float t = 0.0f;
    // Runs from the far end so that each entry extends the one after it.
    for (int32_t j = m + 1; j >= 1; --j) {
        t = t + w[j];
        tail[j] = t;
    }
}

// Expects 0 <= index < count and a line still holding the values from before the pass.
float ConvolveClamped(int32_t index, int32_t count, const float* line, const SmoothKernel& kernel) {
    const int32_t m = kernel.tapCount;
    const float* w = kernel.weights;
    const float* tail = kernel.tailSums;
    const int32_t last = count - 1;
    float acc = line[index] * w[0];
    int32_t p = index == 0 ? 0 : index - 1;
    for (int32_t j = 1; j <= m; ++j) {
        // This tap and all farther ones would read the edge value, so one product with their
        // summed weight replaces them. At index 2 that happens at j = 2, at index 0 already at j =
        // 1.
        if (p == 0) {
            acc = tail[j] * line[0] + acc;
            break;
        }
        acc = w[j] * line[p] + acc;
        --p;
    }
    // The right side mirrors the left; in a line of one entry both sides collapse to tail[1] at
    // once.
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

// Also runs after a Prepare that stopped halfway, since Free skips the blocks still null.
BlurPassScratch::~BlurPassScratch() {
    Free(lanes);
    Free(line);
    Free(kernel.tailSums);
    Free(kernel.weights);
}

float* BlurPassScratch::Obtain(int64_t floats) {
    if (scratch.allocate == nullptr || floats <= 0) return nullptr;
    return static_cast<float*>(scratch.allocate(scratch.context, static_cast<std::size_t>(floats) * sizeof(float)));
}

void BlurPassScratch::Free(float* block) {
    if (block != nullptr && scratch.release != nullptr) scratch.release(scratch.context, block);
}

bool BlurPassScratch::Prepare(double radius, const ImageWorld& map) {
    // The cap bounds the kernel at 1001 taps a side. Callers have already turned NaN away, which
    // the cast below could not convert.
    const double r = std::min(radius, 1000.0);
    const int32_t m = static_cast<int32_t>(r) + 1;
    // Indices run from 0 to m + 1: radius 2.5 gives m = 3 and 5 entries.
    kernel.weights = Obtain(m + 2);
    if (kernel.weights == nullptr) return false;
    kernel.tailSums = Obtain(m + 2);
    if (kernel.tailSums == nullptr) return false;
    // Sized for the longer side, so the buffer serves a row or a column.
    line = Obtain(int64_t{std::max(map.width, map.height)} + 2);
    if (line == nullptr) return false;
    BuildSmoothKernel(static_cast<float>(r), m, kernel);
    return true;
}

void ConvolveRows(const ImageWorld& map, float* line, const SmoothKernel& kernel) {
    for (int32_t y = 0; y < map.height; ++y) {
        float* row = RowOf<float>(map, y);
        // Outputs overwrite the row while later ones still need its old values, hence the copy.
        std::copy(row, row + map.width, line);
        for (int32_t x = 0; x < map.width; ++x) row[x] = ConvolveClamped(x, map.width, line, kernel);
    }
}

void ConvolveColumns(const ImageWorld& map, float* line, const SmoothKernel& kernel) {
    // Bytes to floats: the distance between vertically neighbouring map entries.
    const std::ptrdiff_t step = map.rowBytes >> 2;
    float* column = static_cast<float*>(map.pixels);
    for (int32_t x = 0; x < map.width; ++x) {
        for (int32_t y = 0; y < map.height; ++y) line[y] = column[x + y * step];
        for (int32_t y = 0; y < map.height; ++y) column[x + y * step] = ConvolveClamped(y, map.height, line, kernel);
    }
}

void BlurMapRows(double radius, const ImageWorld& map, const ScratchAllocator& scratch) {
    if (!(radius > 0.0)) return;  // NaN too
    BlurPassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return;
    if (map.pixels != nullptr) ConvolveRows(map, pass.line, pass.kernel);
}

void BlurMapColumns(double radius, const ImageWorld& map, const ScratchAllocator& scratch) {
    if (!(radius > 0.0)) return;
    BlurPassScratch pass(scratch);
    if (!pass.Prepare(radius, map)) return;
    if (map.pixels != nullptr) ConvolveColumns(map, pass.line, pass.kernel);
}

// The columns pass reads what the rows pass wrote; swapping them could change the rounding.
void SoftenMap(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch) {
    BlurMapRows(radiusX, map, scratch);
    BlurMapColumns(radiusY, map, scratch);
}

}  // namespace tressa
