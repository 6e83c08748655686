// Small images and parameter sets shared by the renderer's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "frame_difference.h"
#include "memory_services.h"
#include "parameter_table.h"
#include "params/param_values.h"
#include "render_settings.h"
#include "simd_level.h"

namespace tressa {

// Found beside the level itself: gtest prints it, and test::NameOf names a case by it.
inline void PrintTo(SimdLevel level, std::ostream* os) { *os << SimdLevelName(level); }
inline std::string CaseName(SimdLevel level) { return SimdLevelName(level); }

}  // namespace tressa

namespace tressa::testing {

inline SettingValues DefaultSettingValues() { return ToSettingValues(DefaultParamValues()); }

inline int32_t Raw(double value) { return static_cast<int32_t>(std::lround(value * 65536.0)); }

// Two soft-edged discs with a colour ramp on a transparent ground; 16-bit pixels derived exactly.
inline OwnedImage TestLayer(int32_t width, int32_t height, bool sixteenBit, int32_t padding = 0) {
    OwnedImage image(width, height, sixteenBit, padding, 0xEE);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const double d1 = std::hypot(u - 0.35, v - 0.5) * 4.0;
            const double d2 = std::hypot(u - 0.7, v - 0.4) * 5.0;
            double a = std::fmax(1.0 - std::fmax(d1 - 0.6, 0.0) * 3.0, 1.0 - std::fmax(d2 - 0.5, 0.0) * 4.0);
            a = std::fmin(std::fmax(a, 0.0), 1.0);
            const uint8_t p8[4] = {static_cast<uint8_t>(a * 255.0), static_cast<uint8_t>(40 + 200 * u),
                                   static_cast<uint8_t>(220 - 180 * v), static_cast<uint8_t>(90 + 120 * u * v)};
            if (sixteenBit) {
                uint16_t* px = image.Row<uint16_t>(y) + 4 * x;
                for (int c = 0; c < 4; ++c) px[c] = static_cast<uint16_t>((p8[c] * 32768u + 127u) / 255u);
            } else {
                uint8_t* px = image.Row<uint8_t>(y) + 4 * x;
                for (int c = 0; c < 4; ++c) px[c] = p8[c];
            }
        }
    }
    return image;
}

// FNV-1a over the pixels only (not the row padding).
inline uint64_t PixelHash(const OwnedImage& image) {
    uint64_t h = 1469598103934665603ull;
    const int32_t rowBytes = image.World().width * image.PixelBytes();
    for (int32_t y = 0; y < image.World().height; ++y) {
        const unsigned char* row = image.Row<unsigned char>(y);
        for (int32_t i = 0; i < rowBytes; ++i) h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

// The fast path's tests' name for the shared report of where two frames differ.
inline std::string FirstDifference(const OwnedImage& a, const OwnedImage& b) { return FrameDifference(a, b); }

// Every vector level; a test on a level this processor lacks is skipped and says so.
inline constexpr SimdLevel kSimdLevels[] = {SimdLevel::kPortable, SimdLevel::kAvx2, SimdLevel::kAvx512};
inline bool Runs(SimdLevel level) { return UsableSimdLevel(level) == level; }
#define TRESSA_SKIP_UNLESS_RUNS(level)                                                                  \
    if (!::tressa::testing::Runs(level))                                                                \
    GTEST_SKIP() << "this processor has no " << ::tressa::SimdLevelName(level) << "; that level is not tested here"

}  // namespace tressa::testing
