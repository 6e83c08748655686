// The renderer's only drawing primitive: an anti-aliased, square-ended band composited over the image.
#pragma once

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
