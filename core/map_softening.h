// Separable smoothstep blur of the hairfall map, in place, with clamped edges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel.h"
#include "simd_level.h"

namespace tressa {

// Zero-filled scratch blocks for the softening; allocate returns null when it cannot.
struct ScratchAllocator {
    void* context = nullptr;
    void* (*allocate)(void* context, std::size_t bytes) = nullptr;
    void (*release)(void* context, void* block) = nullptr;
};

struct SmoothKernel {
    int32_t tapCount = 0;      // m: taps on each side of the centre
    float* weights = nullptr;  // m + 2 entries; [0] the centre, [m + 1] always 0
    float* tailSums = nullptr; // m + 2 entries; [j] = weights[j] + ... + weights[m + 1], [0] unused
};

void BuildSmoothKernel(float radius, int32_t tapCount, SmoothKernel& kernel);
float ConvolveClamped(int32_t index, int32_t count, const float* line, const SmoothKernel& kernel);

// A pass whose radius is not positive (NaN included), or that cannot have its scratch memory,
// leaves the map as it is; the other pass still runs.
void BlurMapRows(double radius, const ImageWorld& map, const ScratchAllocator& scratch);
void BlurMapColumns(double radius, const ImageWorld& map, const ScratchAllocator& scratch);
void SoftenMap(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch);

class WorkerPool;
// The same result to the bit, several outputs at a time and split over the pool's threads, with
// the vectors of `level` or the highest below it that the processor has. Takes the same scratch
// blocks as SoftenMap plus one for the lanes; without that one it runs plainly.
void SoftenMapFast(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch,
                   WorkerPool& pool, SimdLevel level = SimdLevel::kAvx512);

}  // namespace tressa
