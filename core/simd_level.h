// The vector instruction sets the renderer's inner loops are built for, chosen at run time.
// Every level gives the same bits as the plain code: the same operations in the same order,
// never fused multiply-adds.
#pragma once

#include <cstdint>

namespace tressa {

enum class SimdLevel : int32_t {
    kPortable = 0,  // the target's baseline (SSE2 on x86-64)
    kAvx2 = 1,
    kAvx512 = 2,    // AVX-512 F
};

// The highest level this processor and its system run.
SimdLevel HighestSimdLevel();
// `requested` lowered to what this processor runs.
SimdLevel UsableSimdLevel(SimdLevel requested);
const char* SimdLevelName(SimdLevel level);

}  // namespace tressa
