// The renderer's only drawing primitive: an anti-aliased, square-ended band composited over the image.
// The plain draw is in strand_rasterizer.cpp, the vector draws in strand_rasterizer_lanes.cpp.
#pragma once

#include <cmath>
#include <cstdint>

#include "pixel.h"
#include "simd_level.h"

namespace tressa {

// One straight piece of a hair, end points in output pixels (pixel (x, y) at integer x, y).
struct StrandSegment {
    double x0, y0, x1, y1;
};

template <typename Pixel>
void DrawStrandSegment(const StrandSegment& segment, double radius, const ImageWorld& destination, Pixel color);

// Pixels first to last, inclusive, along one axis (rows or columns); empty when first > last.
struct PixelSpan {
    int32_t first;
    int32_t last;
};
// A segment's box along one axis, from the end coordinates a and b: from the smaller end minus
// the radius to the larger plus it, each truncated toward zero and clamped to [0, last] on its own.
// The smaller and the larger end as fmin and fmax give them (a NaN loses to a number).
inline PixelSpan StrandBoxSpan(double a, double b, double radius, int32_t last) {
    const auto clamp = [last](int32_t v) {
        if (v < 0) v = 0;
        return v > last ? last : v;
    };
    const double lo = (b < a || a != a) ? b : a;
    const double hi = (b > a || a != a) ? b : a;
    return {clamp(TruncToInt32(lo - radius)), clamp(TruncToInt32(hi + radius))};
}
// The rows of a segment's clamped box: every row it can touch (empty for an image without pixels
// or a box that is not a number). It may still draw nothing there.
PixelSpan StrandSegmentRows(const StrandSegment& segment, double radius, const ImageWorld& destination);
// The same for the columns.
PixelSpan StrandSegmentColumns(const StrandSegment& segment, double radius, const ImageWorld& destination);

// What every pixel of one row of a segment's box shares; the plain and the vector draws both
// take it from BeginStrandBox.
struct StrandRowGeometry {
    double ux, uy, x0, x1;
    double acrossY, startY, endY;
    double radius, inverseRadius, overshoot, alpha;
};
// A segment's box clipped to the rows and columns asked for, and the clip's own columns.
struct StrandBox {
    int32_t ylo, yhi, xlo, xhi;
    int32_t colLo, colHi;
};
// A segment's set-up for a draw limited to rows firstRow to lastRow and columns firstColumn to
// lastColumn (a whole draw's limits are 0 and INT32_MAX): direction, early exits, the clipped box
// and the rows' geometry; false: nothing to draw. Inline, as every level sets up every segment.
template <typename Pixel>
[[gnu::always_inline]] inline bool BeginStrandBox(const StrandSegment& s, double radius,
                                                  const ImageWorld& destination, const Pixel& color,
                                                  int32_t firstRow, int32_t lastRow, int32_t firstColumn,
                                                  int32_t lastColumn, StrandRowGeometry& g, StrandBox& box) {
    constexpr double kEndOvershoot = 0.5882353;  // slightly more than 10/17
    if (destination.pixels == nullptr || destination.width <= 0 || destination.height <= 0) return false;
    const double dx = s.x0 - s.x1;
    const double dy = s.y1 - s.y0;
    double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0) len = 0.0001;
    const double ux = (s.x1 - s.x0) / len;
    const double uy = (s.y1 - s.y0) / len;
    // Written so that NaN lengths and radii draw nothing too.
    if (!(len - 0.001 > 0.0)) return false;
    if (!(radius >= 0.1)) return false;
    if (!(len - 0.001 <= 1000.0)) return false;
    const PixelSpan columns = StrandBoxSpan(s.x0, s.x1, radius, destination.width - 1);
    const PixelSpan rows = StrandBoxSpan(s.y0, s.y1, radius, destination.height - 1);
    box.ylo = rows.first > firstRow ? rows.first : firstRow;
    box.yhi = rows.last < lastRow ? rows.last : lastRow;
    box.xlo = columns.first > firstColumn ? columns.first : firstColumn;
    box.xhi = columns.last < lastColumn ? columns.last : lastColumn;
    box.colLo = firstColumn > 0 ? firstColumn : 0;
    box.colHi = lastColumn < destination.width - 1 ? lastColumn : destination.width - 1;
    g.ux = ux;
    g.uy = uy;
    g.x0 = s.x0;
    g.x1 = s.x1;
    g.radius = radius;
    g.inverseRadius = 1.0 / radius;
    g.overshoot = kEndOvershoot * radius;
    g.alpha = color.alpha;
    return true;
}
// The plain rows of a set-up box: DrawStrandSegment's own, and the vector draws' for clips too
// narrow for a window of four columns.
template <typename Pixel>
void DrawStrandBoxPlain(const StrandSegment& segment, StrandRowGeometry& geometry, const ImageWorld& destination,
                        const Pixel& color, const StrandBox& box);
// DrawStrandSegmentBox in plain code: the portable level.
template <typename Pixel>
void DrawStrandSegmentBoxPlain(const StrandSegment& segment, double radius, const ImageWorld& destination,
                               Pixel color, int32_t firstRow, int32_t lastRow, int32_t firstColumn,
                               int32_t lastColumn);

// Limited to rows firstRow to lastRow and columns firstColumn to lastColumn, inclusive; every pixel
// there gets exactly what the whole draw gives it, so tiles can be drawn apart. The coverage is
// found with the vectors of `level` (or the highest below it the processor has), to the same bits.
// The vectors may read pixels of those limits near the segment and write them back unchanged, so
// no other thread may use the limits meanwhile; nothing outside them is touched.
template <typename Pixel>
void DrawStrandSegmentBox(const StrandSegment& segment, double radius, const ImageWorld& destination, Pixel color,
                          int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn,
                          SimdLevel level = SimdLevel::kAvx512);
// DrawStrandSegment with the vectors of `level`, to the same bits.
template <typename Pixel>
void DrawStrandSegmentFast(const StrandSegment& segment, double radius, const ImageWorld& destination, Pixel color,
                           SimdLevel level);

// DrawStrandSegmentFast with the level chosen once, for drawing many segments.
template <typename Pixel>
using StrandDraw = void (*)(const StrandSegment& segment, double radius, const ImageWorld& destination, Pixel color);
template <typename Pixel>
StrandDraw<Pixel> FastStrandDraw(SimdLevel level);

// DrawStrandSegmentBox with the level chosen once, for drawing many segments in pieces.
template <typename Pixel>
using StrandBoxDraw = void (*)(const StrandSegment& segment, double radius, const ImageWorld& destination,
                               Pixel color, int32_t firstRow, int32_t lastRow, int32_t firstColumn,
                               int32_t lastColumn);
template <typename Pixel>
StrandBoxDraw<Pixel> FastStrandBoxDraw(SimdLevel level);

}  // namespace tressa
