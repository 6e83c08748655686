// The host's doubles (render scale, pixel aspect ratio) as the rationals the renderer takes: the
// nearest fraction with a denominator up to maxDen, so 0.5 is 1/2 and 0.9090909 is 10/11.
#pragma once

#include <cstdint>

#include "render_settings.h"

namespace tressa::ofx {

// v > 0; anything else (NaN, 0, negative) is 1/1.
ScaleRational NearestRational(double v, uint32_t maxDen);

inline constexpr uint32_t kMaxScaleDen = 64;       // render scales: whole ratios, proxies down to 1/64
inline constexpr uint32_t kMaxAspectDen = 10000;   // pixel aspect ratios such as 10/11, 1.0926 ~ 59/54

}  // namespace tressa::ofx
