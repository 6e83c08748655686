/*
 * Expands a double into a continued fraction and returns the last convergent whose terms fit, or
 * 1/1 for input outside the accepted range.
 */
#include "host_ratios.h"

#include <cmath>

namespace tressa::ofx {

ScaleRational NearestRational(double v, uint32_t maxDen) {
    if (!(v > 0) || !std::isfinite(v) || v > INT32_MAX) return {1, 1};
    // Continued fraction convergents, the last one whose denominator fits.
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = v;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(x);
        const uint64_t ai = static_cast<uint64_t>(a);
        const uint64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
        if (q2 > maxDen || p2 > INT32_MAX) break;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        const double rest = x - a;
        if (rest < 1e-9) break;
        x = 1 / rest;
    }
    // For 0.001 with maxDen 64 the loop stops at 0/1, as the next denominator would be 1000; 1/64
    // is returned so a scale is never zero.
    if (q1 == 0 || p1 == 0) return {1, maxDen};
    return {static_cast<int32_t>(p1), static_cast<uint32_t>(q1)};
}

}  // namespace tressa::ofx
