// The plain draw: pixel by pixel, on the arithmetic as written.
#include "strand_rasterizer.h"

#include <cmath>
#include <cstdint>

namespace tressa {
namespace {

// Draws a segment as a soft-edged band by measuring how far each pixel of its clipped box lies
// from the segment. BeginStrandBox rejects or clips the segment, the box walk puts each row's
// shared terms into the geometry, and the row loop turns distance into a coverage alpha that
// Composite blends in place. Blending reads what earlier segments left, so drawing order affects
// the result. The vector draws promise the same bits, so a change to arithmetic or rounding here
// must be matched there.
constexpr uint32_t kFull8 = DepthTraits<Pixel8>::kFullScale;
constexpr uint32_t kFull16 = DepthTraits<Pixel16>::kFullScale;
static_assert(kFull16 == 1u << 15, "the 16-bit composite divides by full scale as a shift by 15");

// Porter-Duff over on straight colour, in integer form; a is the coverage alpha.
inline void Composite(Pixel8& d, uint32_t a, const Pixel8& c) {
    // Tested before the zero-coverage exit, so a transparent pixel takes the colour even when a is
    // 0. Past both exits dA and a are above zero, so sum cannot be zero.
    if (d.alpha == 0 || a == kFull8) {
        d = Pixel8{static_cast<uint8_t>(a), c.red, c.green, c.blue};
        return;
    }
    if (a == 0) return;
    const uint32_t dA = d.alpha;
    // Both weights carry a factor of full scale, which cancels in the division. With dA = a = 128
    // they are 32640 and 16256, so red 200 over 100 gives 166, and alpha becomes 192.
    const uint32_t srcW = a * kFull8;
    const uint32_t dstW = dA * (kFull8 - a);
    const uint32_t sum = srcW + dstW;
    d.alpha = static_cast<uint8_t>(dA + a - dA * a / kFull8);
    d.red = static_cast<uint8_t>((c.red * srcW + d.red * dstW) / sum);
    d.green = static_cast<uint8_t>((c.green * srcW + d.green * dstW) / sum);
    d.blue = static_cast<uint8_t>((c.blue * srcW + d.blue * dstW) / sum);
}

inline void Composite(Pixel16& d, uint32_t a, const Pixel16& c) {
    if (d.alpha == 0) {
        d = Pixel16{static_cast<uint16_t>(a), c.red, c.green, c.blue};
        return;
    }
    if (a == 0) return;
    const uint32_t dA = d.alpha;
    // Unlike the 8-bit weights, these are already scaled down, so products of channels up to full
    // scale fit 32 bits. Full coverage needs no shortcut: dstW is then 0 and the colour comes
    // through unchanged.
    const uint32_t srcW = a;
    const uint32_t dstW = ((kFull16 - a) * dA) >> 15;
    const uint32_t sum = srcW + dstW;
    d.alpha = static_cast<uint16_t>(dA + a - ((dA * a) >> 15));
    d.red = static_cast<uint16_t>((uint32_t{c.red} * srcW + uint32_t{d.red} * dstW) / sum);
    d.green = static_cast<uint16_t>((uint32_t{c.green} * srcW + uint32_t{d.green} * dstW) / sum);
    d.blue = static_cast<uint16_t>((uint32_t{c.blue} * srcW + uint32_t{d.blue} * dstW) / sum);
}

// The plain row: distance to the band, to the two square ends, coverage, composite.
template <typename Pixel>
inline void DrawRowPlain(Pixel* row, int32_t xlo, int32_t xhi, const StrandRowGeometry& g, const Pixel& color) {
    for (int32_t x = xlo; x <= xhi; ++x) {
        const double fx = x;
        const double across = std::fabs(g.uy * (fx - g.x0) - g.acrossY);
        if (across >= g.radius) continue;
        // Distance past each end along the segment, plus the overshoot. Taking the larger of this
        // and across gives square corners, and the band stops about 0.41 of the radius beyond the
        // end point.
        const double e0 = g.ux * (g.x0 - fx) + g.startY + g.overshoot;
        const double e1 = g.ux * (fx - g.x1) + g.endY + g.overshoot;
        double d = across;
        if (e0 > 0.0 && e0 > d) d = e0;
        if (e1 > 0.0 && e1 > d) d = e1;
        if (d >= g.radius) continue;
        // Coverage falls linearly from the centre line and is truncated: radius 2, d 0.5 and alpha
        // 255 give 191.
        const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>((1.0 - d * g.inverseRadius) * g.alpha));
        Composite(row[x], a, color);
    }
}

template <typename Pixel>
[[gnu::always_inline]] inline void DrawBoxPlain(const StrandSegment& s, StrandRowGeometry& g,
                                                const ImageWorld& destination, const Pixel& color,
                                                const StrandBox& box) {
    // Overwrites the row terms in g, so concurrent draws each need their own geometry.
    for (int32_t y = box.ylo; y <= box.yhi; ++y) {
        const double fy = y;
        g.acrossY = g.ux * (fy - s.y0);
        g.startY = g.uy * (s.y0 - fy);
        g.endY = g.uy * (fy - s.y1);
        DrawRowPlain(RowOf<Pixel>(destination, y), box.xlo, box.xhi, g, color);
    }
}

}  // namespace

PixelSpan StrandSegmentRows(const StrandSegment& s, double radius, const ImageWorld& destination) {
    // Returns first > last, so a caller's inclusive loop does not run.
    if (destination.pixels == nullptr || destination.width <= 0 || destination.height <= 0) return {0, -1};
    return StrandBoxSpan(s.y0, s.y1, radius, destination.height - 1);
}

PixelSpan StrandSegmentColumns(const StrandSegment& s, double radius, const ImageWorld& destination) {
    if (destination.pixels == nullptr || destination.width <= 0 || destination.height <= 0) return {0, -1};
    return StrandBoxSpan(s.x0, s.x1, radius, destination.width - 1);
}

template <typename Pixel>
void DrawStrandBoxPlain(const StrandSegment& s, StrandRowGeometry& g, const ImageWorld& destination,
                        const Pixel& color, const StrandBox& box) {
    DrawBoxPlain(s, g, destination, color, box);
}

template <typename Pixel>
void DrawStrandSegment(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color) {
    StrandRowGeometry g;
    StrandBox box;
    if (BeginStrandBox(s, radius, destination, color, 0, INT32_MAX, 0, INT32_MAX, g, box)) {
        DrawBoxPlain(s, g, destination, color, box);
    }
}

template <typename Pixel>
void DrawStrandSegmentBoxPlain(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color,
                               int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn) {
    StrandRowGeometry g;
    StrandBox box;
    // A clip that misses the segment still returns true, but leaves an inverted box whose loops
    // draw nothing. The geometry keeps the unclipped end points, so pieces match the whole draw.
    if (BeginStrandBox(s, radius, destination, color, firstRow, lastRow, firstColumn, lastColumn, g, box)) {
        DrawBoxPlain(s, g, destination, color, box);
    }
}

#define TRESSA_PLAIN_DRAWING_FOR(Pixel)                                                                              \
    template void DrawStrandBoxPlain<Pixel>(const StrandSegment&, StrandRowGeometry&, const ImageWorld&,             \
                                            const Pixel&, const StrandBox&);                                         \
    template void DrawStrandSegment<Pixel>(const StrandSegment&, double, const ImageWorld&, Pixel);                 \
    template void DrawStrandSegmentBoxPlain<Pixel>(const StrandSegment&, double, const ImageWorld&, Pixel, int32_t,  \
                                                   int32_t, int32_t, int32_t);
// The template bodies are visible only here, so other sources link against these instantiations;
// another pixel type needs its own line and a Composite overload.
TRESSA_PLAIN_DRAWING_FOR(Pixel8)
TRESSA_PLAIN_DRAWING_FOR(Pixel16)
#undef TRESSA_PLAIN_DRAWING_FOR

}  // namespace tressa
