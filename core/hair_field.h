// The fixed-seed grid walk that places hairs and hands each to strand growth.
#pragma once

#include <cstdint>

#include "simd_level.h"
#include "strand_growth.h"

namespace tressa {

class WorkerPool;

// Linear congruential generator; one stream per render, from the same seed every time.
struct HairRandom {
    static constexpr uint32_t kSeed = 16743;
    uint32_t state = kSeed;

    // 0 to 32767: bits 16 to 30 of the new state.
    int32_t Next() {
        state = state * 1103515245u + 12345u;
        return static_cast<int32_t>((state >> 16) & 32767u);
    }
    // -1.0 to 1.0.
    double NextDraw() { return Next() * 6.103701895199438e-05 - 1.0; }
};

struct ProgressService {
    void* context;
    int32_t (*progress)(void* context, int32_t current, int32_t total);
};

// The colour a hair starts with: Color blended toward the input pixel, alpha from the root.
template <typename Pixel>
Pixel HairColor(const Pixel& inputPixel, const HairSettings& settings);

// Walks the whole grid; returns 0 or the first non-zero progress answer.
template <typename Pixel>
int32_t GenerateHairField(const GrowthContext& context, const ImageWorld& input, const ProgressService& progress,
                          const SegmentSink<Pixel>* sink = nullptr);

// The same walk with hairs grown and drawn on the pool, equal to the bit, drawn with the vectors
// of `level`. Progress is still reported on this thread once per row, in row order; a non-zero
// answer leaves exactly the hairs of the rows up to that report drawn. mathAnyThread: the
// context's math may be called on the workers (the C library's own always may).
template <typename Pixel>
int32_t GenerateHairFieldFast(const GrowthContext& context, const ImageWorld& input, const ProgressService& progress,
                              WorkerPool& pool, SimdLevel level = SimdLevel::kAvx512, bool mathAnyThread = false);

}  // namespace tressa
