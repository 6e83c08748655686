#include "simd_level.h"

namespace tressa {

namespace {

SimdLevel Detect() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The checks include the system's support for the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return SimdLevel::kAvx512;
    if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#endif
    return SimdLevel::kPortable;
}

}  // namespace

SimdLevel HighestSimdLevel() {
    static const SimdLevel highest = Detect();  // the processor does not change under us
    return highest;
}

SimdLevel UsableSimdLevel(SimdLevel requested) {
    const SimdLevel highest = HighestSimdLevel();
    if (static_cast<int32_t>(requested) < 0) return SimdLevel::kPortable;
    return static_cast<int32_t>(requested) < static_cast<int32_t>(highest) ? requested : highest;
}

const char* SimdLevelName(SimdLevel level) {
    switch (level) {
        case SimdLevel::kPortable: return "portable";
        case SimdLevel::kAvx2: return "avx2";
        case SimdLevel::kAvx512: return "avx512";
    }
    return "unknown";
}

}  // namespace tressa
