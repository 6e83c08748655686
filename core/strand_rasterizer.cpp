#include "strand_rasterizer.h"

#include <cmath>
#include <cstdint>

namespace tressa {
namespace {

constexpr double kEndOvershoot = 0.5882353;  // slightly more than 10/17

constexpr uint32_t kFull8 = DepthTraits<Pixel8>::kFullScale;
constexpr uint32_t kFull16 = DepthTraits<Pixel16>::kFullScale;
static_assert(kFull16 == 1u << 15, "the 16-bit composite divides by full scale as a shift by 15");

// Porter-Duff over on straight colour, in integer form; a is the coverage alpha.
inline void Composite(Pixel8& d, uint32_t a, const Pixel8& c) {
    if (d.alpha == 0 || a == kFull8) {
        d = Pixel8{static_cast<uint8_t>(a), c.red, c.green, c.blue};
        return;
    }
    if (a == 0) return;
    const uint32_t dA = d.alpha;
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
    const uint32_t srcW = a;
    const uint32_t dstW = ((kFull16 - a) * dA) >> 15;
    const uint32_t sum = srcW + dstW;
    d.alpha = static_cast<uint16_t>(dA + a - ((dA * a) >> 15));
    d.red = static_cast<uint16_t>((uint32_t{c.red} * srcW + uint32_t{d.red} * dstW) / sum);
    d.green = static_cast<uint16_t>((uint32_t{c.green} * srcW + uint32_t{d.green} * dstW) / sum);
    d.blue = static_cast<uint16_t>((uint32_t{c.blue} * srcW + uint32_t{d.blue} * dstW) / sum);
}

inline int32_t ClampBound(int32_t v, int32_t last) {
    if (v < 0) v = 0;
    if (v > last) v = last;
    return v;
}

// The box's extent along one axis: from the smaller end minus the radius to the larger plus it,
// each truncated toward zero and clamped to [0, last] on its own.
inline PixelSpan BoxSpan(double a, double b, double radius, int32_t last) {
    return {ClampBound(TruncToInt32(std::fmin(a, b) - radius), last),
            ClampBound(TruncToInt32(std::fmax(a, b) + radius), last)};
}

// Set-up shared by the whole draw and the tile draws: direction, early exits and the box.
struct SegmentSetup {
    double ux, uy;
    int32_t xlo, xhi, ylo, yhi;
};

bool SetUpSegment(const StrandSegment& s, double radius, const ImageWorld& destination, SegmentSetup& out) {
    if (destination.pixels == nullptr || destination.width <= 0 || destination.height <= 0) return false;
    const double dx = s.x0 - s.x1;
    const double dy = s.y1 - s.y0;
    double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0) len = 0.0001;
    out.ux = (s.x1 - s.x0) / len;
    out.uy = (s.y1 - s.y0) / len;
    // Written so that NaN lengths and radii draw nothing too.
    if (!(len - 0.001 > 0.0)) return false;
    if (!(radius >= 0.1)) return false;
    if (!(len - 0.001 <= 1000.0)) return false;
    const PixelSpan columns = BoxSpan(s.x0, s.x1, radius, destination.width - 1);
    const PixelSpan rows = BoxSpan(s.y0, s.y1, radius, destination.height - 1);
    out.xlo = columns.first;
    out.xhi = columns.last;
    out.ylo = rows.first;
    out.yhi = rows.last;
    return true;
}

}  // namespace

PixelSpan StrandSegmentRows(const StrandSegment& s, double radius, const ImageWorld& destination) {
    if (destination.pixels == nullptr || destination.width <= 0 || destination.height <= 0) return {0, -1};
    return BoxSpan(s.y0, s.y1, radius, destination.height - 1);
}

PixelSpan StrandSegmentColumns(const StrandSegment& s, double radius, const ImageWorld& destination) {
    if (destination.pixels == nullptr || destination.width <= 0 || destination.height <= 0) return {0, -1};
    return BoxSpan(s.x0, s.x1, radius, destination.width - 1);
}

template <typename Pixel>
void DrawStrandSegmentBox(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color,
                          int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn) {
    SegmentSetup setup;
    if (!SetUpSegment(s, radius, destination, setup)) return;
    const double ux = setup.ux, uy = setup.uy;
    const int32_t ylo = setup.ylo > firstRow ? setup.ylo : firstRow;
    const int32_t yhi = setup.yhi < lastRow ? setup.yhi : lastRow;
    const int32_t xlo = setup.xlo > firstColumn ? setup.xlo : firstColumn;
    const int32_t xhi = setup.xhi < lastColumn ? setup.xhi : lastColumn;

    const double inverseRadius = 1.0 / radius;
    const double overshoot = kEndOvershoot * radius;
    const double alpha = color.alpha;

    for (int32_t y = ylo; y <= yhi; ++y) {
        Pixel* row = RowOf<Pixel>(destination, y);
        const double fy = y;
        const double acrossY = ux * (fy - s.y0);
        const double startY = uy * (s.y0 - fy);
        const double endY = uy * (fy - s.y1);
        for (int32_t x = xlo; x <= xhi; ++x) {
            const double fx = x;
            const double across = std::fabs(uy * (fx - s.x0) - acrossY);
            if (across >= radius) continue;
            const double e0 = ux * (s.x0 - fx) + startY + overshoot;
            const double e1 = ux * (fx - s.x1) + endY + overshoot;
            double d = across;
            if (e0 > 0.0 && e0 > d) d = e0;
            if (e1 > 0.0 && e1 > d) d = e1;
            if (d >= radius) continue;
            const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>((1.0 - d * inverseRadius) * alpha));
            Composite(row[x], a, color);
        }
    }
}

template <typename Pixel>
void DrawStrandSegment(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color) {
    DrawStrandSegmentBox(s, radius, destination, color, 0, INT32_MAX, 0, INT32_MAX);
}

template void DrawStrandSegment<Pixel8>(const StrandSegment&, double, const ImageWorld&, Pixel8);
template void DrawStrandSegment<Pixel16>(const StrandSegment&, double, const ImageWorld&, Pixel16);
template void DrawStrandSegmentBox<Pixel8>(const StrandSegment&, double, const ImageWorld&, Pixel8, int32_t, int32_t,
                                           int32_t, int32_t);
template void DrawStrandSegmentBox<Pixel16>(const StrandSegment&, double, const ImageWorld&, Pixel16, int32_t,
                                            int32_t, int32_t, int32_t);

}  // namespace tressa
