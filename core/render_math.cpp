/*
 * Wraps the C library's math in plain functions, since std::sin and its kin are overloaded and the
 * table needs single addresses.
 */
#include "render_math.h"

#include <cmath>

namespace tressa {
namespace {
double Sin(double v) { return std::sin(v); }
double Cos(double v) { return std::cos(v); }
double Sqrt(double v) { return std::sqrt(v); }
double Pow(double b, double e) { return std::pow(b, e); }
}  // namespace

RenderMath StandardMath() { return RenderMath{&Sin, &Cos, &Sqrt, &Pow}; }

}  // namespace tressa
