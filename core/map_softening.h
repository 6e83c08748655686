// Separable smoothstep blur of the hairfall map, in place, with clamped edges: the plain passes
// in map_softening.cpp, the fast path's strips in map_softening_strips.cpp.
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

// Kernel, line buffer and (fast path) lane buffers of one pass, obtained in order and released in
// the reverse order on every path.
struct BlurPassScratch {
    const ScratchAllocator& scratch;
    SmoothKernel kernel;
    float* line = nullptr;
    float* lanes = nullptr;

    explicit BlurPassScratch(const ScratchAllocator& s) : scratch(s) {}
    ~BlurPassScratch();
    BlurPassScratch(const BlurPassScratch&) = delete;
    BlurPassScratch& operator=(const BlurPassScratch&) = delete;

    float* Obtain(int64_t floats);
    void Free(float* block);
    // False when any block cannot be had; what was obtained is released by the destructor.
    bool Prepare(double radius, const ImageWorld& map);
};

// The plain passes over a prepared pass's kernel and line buffer; the fast path falls back on
// them when it cannot have its lane buffers.
void ConvolveRows(const ImageWorld& map, float* line, const SmoothKernel& kernel);
void ConvolveColumns(const ImageWorld& map, float* line, const SmoothKernel& kernel);

class WorkerPool;
// The same result to the bit, several outputs at a time and split over the pool's threads, with
// the vectors of `level` or the highest below it that the processor has. Takes the same scratch
// blocks as SoftenMap plus one for the lanes; without that one it runs plainly.
void SoftenMapFast(double radiusX, double radiusY, const ImageWorld& map, const ScratchAllocator& scratch,
                   WorkerPool& pool, SimdLevel level = SimdLevel::kAvx512);

}  // namespace tressa
