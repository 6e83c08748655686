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

// A segment set up once, to be drawn in pieces: its direction and the rows and columns of its
// clamped box (both empty when it draws nothing).
template <typename Pixel>
struct PreparedStrandSegment {
    StrandSegment segment;
    double radius;
    double ux, uy;
    PixelSpan rows, columns;
    Pixel color;
};
template <typename Pixel>
void PrepareStrandSegment(const StrandSegment& segment, double radius, const ImageWorld& destination, Pixel color,
                          PreparedStrandSegment<Pixel>& out);

// DrawStrandSegmentBox for a prepared segment, with the level chosen once.
template <typename Pixel>
using PreparedStrandDraw = void (*)(const PreparedStrandSegment<Pixel>& segment, const ImageWorld& destination,
                                    int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn);
template <typename Pixel>
PreparedStrandDraw<Pixel> PreparedStrandDrawFor(SimdLevel level);

}  // namespace tressa
