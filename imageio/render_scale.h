// Integer samples between a file's full scale (255 or 65535, PNG's rules for every format) and the
// renderer's (255 or 32768). All divisions are unsigned integer divisions. Here rather than in the
// front end's depth conversion because a decoder may put its rows straight at the render's depth.
#pragma once

#include <cstdint>

namespace tressa {

constexpr uint16_t File16ToRender16(uint16_t v) { return static_cast<uint16_t>((v * 32768u + 32767u) / 65535u); }
// Rounds to nearest (254 gives 32639); the renderer's colour parameter adds 128 (254 gives 32640)
// because the host widens colours that way, and a file's pixel is no such colour.
constexpr uint16_t File8ToRender16(uint8_t v) { return static_cast<uint16_t>((v * 32768u + 127u) / 255u); }
constexpr uint8_t File16ToRender8(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }
constexpr uint16_t Render16ToFile16(uint16_t c) {
    const uint32_t v = (c * 65535u + 16384u) / 32768u;
    return static_cast<uint16_t>(v < 65535u ? v : 65535u);
}

}  // namespace tressa
