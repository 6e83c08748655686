// The math functions the renderer takes from its host (sine, cosine, square root, power).
#pragma once

namespace tressa {

struct RenderMath {
    double (*sin)(double);
    double (*cos)(double);
    double (*sqrt)(double);
    double (*pow)(double, double);
};

// The C library's functions, for renders outside a host.
RenderMath StandardMath();

}  // namespace tressa
