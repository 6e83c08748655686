// Pixel types, image views and the per-depth constants of the renderer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tressa {

// Straight (not premultiplied) colour, channels in memory order alpha, red, green, blue.
struct Pixel8 {
    uint8_t alpha, red, green, blue;
};
struct Pixel16 {
    uint16_t alpha, red, green, blue;
};
static_assert(sizeof(Pixel8) == 4 && sizeof(Pixel16) == 8);

inline constexpr uint32_t kWorldFlag16Bit = 1u;  // bit 0 of the world flags

// A view of an image owned by someone else. rowBytes may exceed width * pixel size.
struct ImageWorld {
    void* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t worldFlags = 0;
};

inline bool Is16Bit(const ImageWorld& world) { return (world.worldFlags & kWorldFlag16Bit) != 0; }

// Row y of an image. The row offset is formed in pointer width so that no product can overflow.
template <typename T>
inline T* RowOf(const ImageWorld& world, int32_t y) {
    return reinterpret_cast<T*>(static_cast<unsigned char*>(world.pixels) +
                                static_cast<std::ptrdiff_t>(y) * world.rowBytes);
}

// Every constant in which the 8-bit and the 16-bit renders differ.
template <typename P>
struct DepthTraits;

template <>
struct DepthTraits<Pixel8> {
    using Pixel = Pixel8;
    using Channel = uint8_t;
    static constexpr int32_t kFullScale = 255;
    static constexpr float kMapScale = 0.003921568859368563f;       // 1/255
    static constexpr float kHueToChannel = 0.7083333134651184f;     // 255/360
    static constexpr double kLengthOffset = 45.0;
    static constexpr double kLengthFactor = 0.001;
    static Channel ColorChannel(uint8_t byte) { return byte; }
};

template <>
struct DepthTraits<Pixel16> {
    using Pixel = Pixel16;
    using Channel = uint16_t;
    static constexpr int32_t kFullScale = 32768;
    static constexpr float kMapScale = 3.0517578125e-05f;           // 1/32768
    static constexpr float kHueToChannel = 91.02222442626953f;      // 32768/360
    static constexpr double kLengthOffset = 5782.588235294118;      // 45 * 32768 / 255
    static constexpr double kLengthFactor = 7.781982421875e-06;     // 0.001 * 255 / 32768
    // +128 rounds 254 up to 32640, as the effect's colours always have; files round to nearest (32639).
    static Channel ColorChannel(uint8_t byte) {
        return static_cast<Channel>((static_cast<uint32_t>(byte) * 32768u + 128u) / 255u);
    }
};

// Truncation toward zero into a 32-bit integer. Values outside the int32 range saturate and NaN
// gives 0, so no out-of-range parameter can make a conversion undefined; every in-range value
// truncates exactly as a plain cast would.
inline int32_t TruncToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace tressa
