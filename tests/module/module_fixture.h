// Shared by the module tests: the module loaded once by path, test layers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_difference.h"
#include "memory_services.h"
#include "hostaudit.h"

namespace tressa::hostaudit::testing {

// The real module, loaded as the host loads it; once per test program.
inline const Module& TheModule() {
    static const std::unique_ptr<Module> module = Module::Load(TRESSA_MODULE_PATH);
    return *module;
}

// A layer with an opaque blob, a half-transparent ring around it and varied colours, so that
// hairs grow, inherit colour and lean along a map that is not flat. `seed` varies the colours.
inline OwnedImage MakeLayer(int32_t width, int32_t height, bool sixteenBit, int32_t paddingBytes = 0,
                             uint32_t seed = 0) {
    OwnedImage image(width, height, sixteenBit, paddingBytes, 0x5C);
    const int64_t full = sixteenBit ? 32768 : 255;
    const int64_t cx = width / 2, cy = height * 9 / 20;
    const int64_t r2 = int64_t{width} * height / 6;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            const int64_t alpha = d2 < r2 ? full : (d2 < 2 * r2 ? full / 2 : 0);
            const int64_t red = (x * 37 + y * 11 + seed * 5) * full / 255 % (full + 1);
            const int64_t green = (x * 7 + y * 29 + seed * 3) * full / 255 % (full + 1);
            const int64_t blue = ((x ^ y) * 13 + seed) * full / 255 % (full + 1);
            if (sixteenBit) {
                image.Row<Pixel16>(y)[x] = {static_cast<uint16_t>(alpha), static_cast<uint16_t>(red),
                                            static_cast<uint16_t>(green), static_cast<uint16_t>(blue)};
            } else {
                image.Row<Pixel8>(y)[x] = {static_cast<uint8_t>(alpha), static_cast<uint8_t>(red),
                                           static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
            }
        }
    }
    return image;
}

// The kinds of the calls made, progress reports left out (they are counted apart).
inline std::vector<CallKind> KindsWithoutProgress(const CommandResult& result) {
    std::vector<CallKind> kinds;
    for (const CallRecord& c : result.calls)
        if (c.kind != CallKind::Progress) kinds.push_back(c.kind);
    return kinds;
}

}  // namespace tressa::hostaudit::testing
