// The renderer's only drawing primitive: an anti-aliased, square-ended band composited over the image.
#pragma once

#include "pixel.h"

namespace tressa {

// One straight piece of a hair, end points in output pixels (pixel (x, y) at integer x, y).
struct StrandSegment {
    double x0, y0, x1, y1;
};

template <typename Pixel>
void DrawStrandSegment(const StrandSegment& segment, double radius, const ImageWorld& destination, Pixel color);

}  // namespace tressa
