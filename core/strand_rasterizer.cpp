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

namespace {

// What every pixel of one row of a segment's box shares.
struct RowGeometry {
    double ux, uy, x0, x1;
    double acrossY, startY, endY;
    double radius, inverseRadius, overshoot, alpha;
};

// The plain row: distance to the band, to the two square ends, coverage, composite.
template <typename Pixel>
inline void DrawRowPlain(Pixel* row, int32_t xlo, int32_t xhi, const RowGeometry& g, const Pixel& color) {
    for (int32_t x = xlo; x <= xhi; ++x) {
        const double fx = x;
        const double across = std::fabs(g.uy * (fx - g.x0) - g.acrossY);
        if (across >= g.radius) continue;
        const double e0 = g.ux * (g.x0 - fx) + g.startY + g.overshoot;
        const double e1 = g.ux * (fx - g.x1) + g.endY + g.overshoot;
        double d = across;
        if (e0 > 0.0 && e0 > d) d = e0;
        if (e1 > 0.0 && e1 > d) d = e1;
        if (d >= g.radius) continue;
        const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>((1.0 - d * g.inverseRadius) * g.alpha));
        Composite(row[x], a, color);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TRESSA_SIMD_X86 1
typedef double D4 __attribute__((vector_size(4 * sizeof(double))));
typedef int64_t L4 __attribute__((vector_size(4 * sizeof(int64_t))));
typedef int32_t I4 __attribute__((vector_size(4 * sizeof(int32_t))));
typedef double D8 __attribute__((vector_size(8 * sizeof(double))));
typedef int64_t L8 __attribute__((vector_size(8 * sizeof(int64_t))));
typedef int32_t I8 __attribute__((vector_size(8 * sizeof(int32_t))));

template <typename L>
[[gnu::always_inline]] inline bool AnyLane(L m) {
    constexpr int32_t W = static_cast<int32_t>(sizeof(L) / sizeof(int64_t));
    int64_t any = 0;
    for (int32_t i = 0; i < W; ++i) any |= m[i];
    return any != 0;
}

// The plain row's arithmetic for W pixels side by side (D doubles, L masks, I coverages): the
// same operations in the same order on each lane. Pixels the band does not cover get coverage
// from d = radius, which is never drawn; the composites stay one pixel at a time, in order.
template <typename D, typename L, typename I, typename Pixel>
[[gnu::always_inline]] inline void DrawRowLanes(Pixel* row, int32_t xlo, int32_t xhi, const RowGeometry& g,
                                                const Pixel& color) {
    constexpr int32_t W = static_cast<int32_t>(sizeof(D) / sizeof(double));
    D step;
    for (int32_t i = 0; i < W; ++i) step[i] = i;
    const L noSign = L{} + INT64_MAX;
    int32_t x = xlo;
    for (; x + W - 1 <= xhi; x += W) {
        const D fx = static_cast<double>(x) + step;
        const D across = reinterpret_cast<D>(reinterpret_cast<L>(g.uy * (fx - g.x0) - g.acrossY) & noSign);
        const L inside = across < g.radius;
        if (!AnyLane(inside)) continue;
        const D e0 = g.ux * (g.x0 - fx) + g.startY + g.overshoot;
        const D e1 = g.ux * (fx - g.x1) + g.endY + g.overshoot;
        D d = across;
        d = ((e0 > 0.0) & (e0 > d)) ? e0 : d;
        d = ((e1 > 0.0) & (e1 > d)) ? e1 : d;
        const L draw = inside & (d < g.radius);
        d = draw ? d : D{} + g.radius;
        const I a = __builtin_convertvector((1.0 - d * g.inverseRadius) * g.alpha, I);
        for (int32_t i = 0; i < W; ++i) {
            if (draw[i]) Composite(row[x + i], static_cast<uint32_t>(a[i]), color);
        }
    }
    if (x <= xhi) DrawRowPlain(row, x, xhi, g, color);
}
#endif

template <typename Pixel>
using DrawRow = void (*)(Pixel* row, int32_t xlo, int32_t xhi, const RowGeometry& g, const Pixel& color);

template <typename Pixel>
void DrawRowPortable(Pixel* row, int32_t xlo, int32_t xhi, const RowGeometry& g, const Pixel& color) {
    DrawRowPlain(row, xlo, xhi, g, color);
}

#ifdef TRESSA_SIMD_X86
template <typename Pixel>
[[gnu::target("avx2")]] void DrawRowAvx2(Pixel* row, int32_t xlo, int32_t xhi, const RowGeometry& g,
                                         const Pixel& color) {
    DrawRowLanes<D4, L4, I4>(row, xlo, xhi, g, color);
}
template <typename Pixel>
[[gnu::target("avx512f")]] void DrawRowAvx512(Pixel* row, int32_t xlo, int32_t xhi, const RowGeometry& g,
                                              const Pixel& color) {
    DrawRowLanes<D8, L8, I8>(row, xlo, xhi, g, color);
}
#endif

template <typename Pixel>
DrawRow<Pixel> RowCodeFor(SimdLevel level) {
#ifdef TRESSA_SIMD_X86
    switch (UsableSimdLevel(level)) {
        case SimdLevel::kAvx512: return &DrawRowAvx512<Pixel>;
        case SimdLevel::kAvx2: return &DrawRowAvx2<Pixel>;
        case SimdLevel::kPortable: break;
    }
#else
    (void)level;
#endif
    return &DrawRowPortable<Pixel>;
}

template <typename Pixel>
void DrawBox(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color, int32_t firstRow,
             int32_t lastRow, int32_t firstColumn, int32_t lastColumn, DrawRow<Pixel> drawRow) {
    SegmentSetup setup;
    if (!SetUpSegment(s, radius, destination, setup)) return;
    const int32_t ylo = setup.ylo > firstRow ? setup.ylo : firstRow;
    const int32_t yhi = setup.yhi < lastRow ? setup.yhi : lastRow;
    const int32_t xlo = setup.xlo > firstColumn ? setup.xlo : firstColumn;
    const int32_t xhi = setup.xhi < lastColumn ? setup.xhi : lastColumn;

    RowGeometry g;
    g.ux = setup.ux;
    g.uy = setup.uy;
    g.x0 = s.x0;
    g.x1 = s.x1;
    g.radius = radius;
    g.inverseRadius = 1.0 / radius;
    g.overshoot = kEndOvershoot * radius;
    g.alpha = color.alpha;

    for (int32_t y = ylo; y <= yhi; ++y) {
        const double fy = y;
        g.acrossY = g.ux * (fy - s.y0);
        g.startY = g.uy * (s.y0 - fy);
        g.endY = g.uy * (fy - s.y1);
        drawRow(RowOf<Pixel>(destination, y), xlo, xhi, g, color);
    }
}

}  // namespace

template <typename Pixel>
void DrawStrandSegmentBox(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color,
                          int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn,
                          SimdLevel level) {
    DrawBox(s, radius, destination, color, firstRow, lastRow, firstColumn, lastColumn, RowCodeFor<Pixel>(level));
}

template <typename Pixel>
void DrawStrandSegmentFast(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color,
                           SimdLevel level) {
    DrawBox(s, radius, destination, color, 0, INT32_MAX, 0, INT32_MAX, RowCodeFor<Pixel>(level));
}

template <typename Pixel>
void DrawStrandSegment(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color) {
    DrawBox(s, radius, destination, color, 0, INT32_MAX, 0, INT32_MAX, &DrawRowPortable<Pixel>);
}

template void DrawStrandSegment<Pixel8>(const StrandSegment&, double, const ImageWorld&, Pixel8);
template void DrawStrandSegment<Pixel16>(const StrandSegment&, double, const ImageWorld&, Pixel16);
template void DrawStrandSegmentBox<Pixel8>(const StrandSegment&, double, const ImageWorld&, Pixel8, int32_t, int32_t,
                                           int32_t, int32_t, SimdLevel);
template void DrawStrandSegmentBox<Pixel16>(const StrandSegment&, double, const ImageWorld&, Pixel16, int32_t,
                                            int32_t, int32_t, int32_t, SimdLevel);
template void DrawStrandSegmentFast<Pixel8>(const StrandSegment&, double, const ImageWorld&, Pixel8, SimdLevel);
template void DrawStrandSegmentFast<Pixel16>(const StrandSegment&, double, const ImageWorld&, Pixel16, SimdLevel);

}  // namespace tressa
