// The vector draws: a segment's box in windows of four columns, two rows at a time, to the bits
// of the plain draw. The AVX2 and AVX-512 levels are functions built here for their instruction
// set (target attributes); FastStrandDraw and FastStrandBoxDraw choose one at run time.
#include "strand_rasterizer.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tressa {
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define TRESSA_SIMD_X86 1

constexpr uint32_t kFull8 = DepthTraits<Pixel8>::kFullScale;
constexpr uint32_t kFull16 = DepthTraits<Pixel16>::kFullScale;

// The geometry of four pixels of a row in doubles (D4, masks L4); the composite of four pixels of
// two rows in 32-bit lanes (I8, U8, F8), the first row in lanes 0 to 3.
typedef double D4 __attribute__((vector_size(4 * sizeof(double))));
typedef int64_t L4 __attribute__((vector_size(4 * sizeof(int64_t))));
typedef int32_t I4 __attribute__((vector_size(4 * sizeof(int32_t))));
typedef uint32_t U4 __attribute__((vector_size(4 * sizeof(uint32_t))));
typedef int32_t I8 __attribute__((vector_size(8 * sizeof(int32_t))));
typedef uint32_t U8 __attribute__((vector_size(8 * sizeof(uint32_t))));
typedef float F8 __attribute__((vector_size(8 * sizeof(float))));

// m ? a : b lane by lane, m all ones or all zeros in each lane.
template <typename M, typename V>
[[gnu::target("avx2"), gnu::always_inline]] inline V Select(M m, V a, V b) {
    return reinterpret_cast<V>((m & reinterpret_cast<M>(a)) | (~m & reinterpret_cast<M>(b)));
}

// Bit i set where lane i is all ones. (Every level that runs the lanes has AVX2.)
[[gnu::target("avx2"), gnu::always_inline]] inline int32_t LaneBits(L4 m) {
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
}

// Four lanes, then four more.
template <typename V>
[[gnu::target("avx2"), gnu::always_inline]] inline auto Join(V lo, V hi) {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Four pixels of two rows; `second` may be `first` again, for one row. The second is written
// first, so that then the first row's result is what stays.
template <typename Pixel>
struct RowPair {
    Pixel* first;
    Pixel* second;
};

// One channel's blended value on eight pixels, the backdrop's channel in the low byte of each
// lane. (A function, not a lambda: a lambda would not take the caller's instruction set.)
[[gnu::target("avx2"), gnu::always_inline]] inline U8 Channel8(uint32_t source, U8 backdrop, U8 srcW, U8 dstW, F8 divisor) {
    const U8 n = source * srcW + (backdrop & 0xFFu) * dstW;
    const F8 q = __builtin_convertvector(reinterpret_cast<I8>(n), F8) / divisor;
    return reinterpret_cast<U8>(__builtin_convertvector(q, I8));
}

// Composite on eight pixels at once, lane for lane the scalar one; lanes not drawn keep their
// pixel. Each channel's quotient is found in floats: its numerator is below 2^24 and at most 255
// times the divisor, which is at most 65025, and there the truncated float quotient is the integer one.
[[gnu::target("avx2"), gnu::always_inline]] inline void CompositeLanes(const RowPair<Pixel8>& at, I8 draw, U8 a, const Pixel8& c) {
    U4 p0, p1;
    std::memcpy(&p0, at.first, sizeof p0);
    std::memcpy(&p1, at.second, sizeof p1);
    const U8 p = __builtin_shufflevector(p0, p1, 0, 1, 2, 3, 4, 5, 6, 7);
    const U8 dA = p & 0xFFu;
    const I8 replace = (dA == 0u) | (a == kFull8);
    const U8 srcW = a * kFull8;
    const U8 dstW = dA * (kFull8 - a);
    U8 sum = srcW + dstW;
    sum -= reinterpret_cast<U8>(sum == 0u);  // only in lanes that are replaced or kept; no 0 / 0
    const F8 divisor = __builtin_convertvector(reinterpret_cast<I8>(sum), F8);
    // dA * a / 255 as a multiply and shift: equal for every product up to 255 * 255.
    const U8 alpha = (dA + a - ((dA * a * 32897u) >> 23)) & 0xFFu;
    const U8 blended = alpha | Channel8(c.red, p >> 8, srcW, dstW, divisor) << 8 |
                      Channel8(c.green, p >> 16, srcW, dstW, divisor) << 16 |
                      Channel8(c.blue, p >> 24, srcW, dstW, divisor) << 24;
    const U8 whole = a | (uint32_t{c.red} << 8 | uint32_t{c.green} << 16 | uint32_t{c.blue} << 24);
    const I8 write = draw & (replace | (a != 0u));
    const U8 out = Select(write, Select(replace, whole, blended), p);
    p0 = __builtin_shufflevector(out, out, 0, 1, 2, 3);
    p1 = __builtin_shufflevector(out, out, 4, 5, 6, 7);
    std::memcpy(at.second, &p1, sizeof p1);
    std::memcpy(at.first, &p0, sizeof p0);
}

// The truncated quotient of unsigned 32-bit numerators, found in doubles, its low 16 bits. The
// divisor a + dstW is below 2^18, so a fraction of at least 2^-18 remains that rounding (at most
// 2^-21 below 2^32) cannot close. The quotient is below 2^17: a weighted mean of channels where
// nothing wraps, and where something does the divisor is above 2^15 (a above full scale, or a
// numerator past 2^32, which takes a + dstW past 2^16).
[[gnu::target("avx2"), gnu::always_inline]] inline U4 Quotient16(U4 n, D4 divisor) {
    const D4 numerator = __builtin_convertvector(reinterpret_cast<I4>(n ^ 0x80000000u), D4) + 2147483648.0;
    return reinterpret_cast<U4>(__builtin_convertvector(numerator / divisor, I4)) & 0xFFFFu;
}

// One channel's blended value on eight pixels. (A function, not a lambda: a lambda would not take
// the caller's instruction set.)
[[gnu::target("avx2"), gnu::always_inline]] inline U8 Channel16(uint32_t source, U8 destination, U8 a, U8 dstW, D4 divisor0,
                                                            D4 divisor1) {
    const U8 n = source * a + destination * dstW;
    return Join(Quotient16(__builtin_shufflevector(n, n, 0, 1, 2, 3), divisor0),
                Quotient16(__builtin_shufflevector(n, n, 4, 5, 6, 7), divisor1));
}

// The same at 16 bits, wrapping as the scalar one does in 32 bits for channels above full scale.
[[gnu::target("avx2"), gnu::always_inline]] inline void CompositeLanes(const RowPair<Pixel16>& at, I8 draw, U8 a, const Pixel16& c) {
    U8 w0, w1;  // per pixel: alpha | red << 16, then green | blue << 16
    std::memcpy(&w0, at.first, sizeof w0);
    std::memcpy(&w1, at.second, sizeof w1);
    U8 alphaRed = __builtin_shufflevector(w0, w1, 0, 2, 4, 6, 8, 10, 12, 14);
    U8 greenBlue = __builtin_shufflevector(w0, w1, 1, 3, 5, 7, 9, 11, 13, 15);
    const U8 dA = alphaRed & 0xFFFFu;
    const I8 replace = dA == 0u;
    const U8 dstW = ((kFull16 - a) * dA) >> 15;
    U8 sum = a + dstW;
    sum -= reinterpret_cast<U8>(sum == 0u);  // only where a is 0
    const I8 sumI = reinterpret_cast<I8>(sum);
    const D4 divisor0 = __builtin_convertvector(__builtin_shufflevector(sumI, sumI, 0, 1, 2, 3), D4);
    const D4 divisor1 = __builtin_convertvector(__builtin_shufflevector(sumI, sumI, 4, 5, 6, 7), D4);
    const U8 alpha = (dA + a - ((dA * a) >> 15)) & 0xFFFFu;
    const U8 blendedAlphaRed = alpha | Channel16(c.red, alphaRed >> 16, a, dstW, divisor0, divisor1) << 16;
    const U8 blendedGreenBlue = Channel16(c.green, greenBlue & 0xFFFFu, a, dstW, divisor0, divisor1) |
                                    Channel16(c.blue, greenBlue >> 16, a, dstW, divisor0, divisor1) << 16;
    const U8 wholeAlphaRed = a | uint32_t{c.red} << 16;
    const U8 wholeGreenBlue = U8{} + (uint32_t{c.green} | uint32_t{c.blue} << 16);
    const I8 write = draw & (replace | (a != 0u));
    const I8 blend = write & ~replace;
    alphaRed = Select(blend, blendedAlphaRed, Select(write, wholeAlphaRed, alphaRed));
    greenBlue = Select(blend, blendedGreenBlue, Select(write, wholeGreenBlue, greenBlue));
    w0 = __builtin_shufflevector(alphaRed, greenBlue, 0, 8, 1, 9, 2, 10, 3, 11);
    w1 = __builtin_shufflevector(alphaRed, greenBlue, 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy(at.second, &w1, sizeof w1);
    std::memcpy(at.first, &w0, sizeof w0);
}

// What the plain row finds for four pixels of row y, on each lane with the same operations in the
// same order; the parts that depend on the column only are found once a window.
struct WindowGeometry {
    D4 acrossX, startX, endX;
};

[[gnu::target("avx2"), gnu::always_inline]] inline D4 Max(D4 a, D4 b) {
    return reinterpret_cast<D4>(_mm256_max_pd(reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline D4 Distance(const StrandSegment& s, const StrandRowGeometry& g,
                                                                const WindowGeometry& w, int32_t y) {
    const double fy = y;
    const double acrossY = g.ux * (fy - s.y0);
    const double startY = g.uy * (s.y0 - fy);
    const double endY = g.uy * (fy - s.y1);
    const D4 across = reinterpret_cast<D4>(reinterpret_cast<L4>(w.acrossX - acrossY) & INT64_MAX);
    const D4 e0 = w.startX + startY + g.overshoot;
    const D4 e1 = w.endX + endY + g.overshoot;
    // The plain row takes an end's distance where it is positive and above d; d is never
    // negative, so above d is enough: e > d ? e : d, which is the instruction's own rule.
    D4 d = Max(e0, across);
    d = Max(e1, d);
    return d;  // never below across, so d below the radius is the whole test
}

// The box in windows of four columns, each window two rows at a time. A window may reach past
// the box into columns up to colHi, whose pixels it reads and writes back unchanged.
template <typename Pixel>
[[gnu::target("avx2"), gnu::always_inline]] inline void DrawBoxLanes(const StrandSegment& s, const StrandRowGeometry& g,
                                                                     const ImageWorld& destination,
                                                                     const Pixel& color, int32_t ylo, int32_t yhi,
                                                                     int32_t xlo, int32_t xhi, int32_t colHi) {
    const int32_t lastStart = colHi - 3;
    const D4 radius = D4{} + g.radius;
    for (int32_t first = xlo, gx; first <= xhi; first = gx + 4) {
        gx = first < lastStart ? first : lastStart;
        const D4 fx = static_cast<double>(gx) + D4{0, 1, 2, 3};
        const WindowGeometry w{g.uy * (fx - g.x0), g.ux * (g.x0 - fx), g.ux * (fx - g.x1)};
        // Lanes first - gx to xhi - gx.
        const int32_t below = (1 << (first - gx)) - 1;
        const int32_t upTo = xhi - gx >= 3 ? 15 : (2 << (xhi - gx)) - 1;
        const int32_t lanes = upTo & ~below;
        for (int32_t y = ylo; y <= yhi; y += 2) {
            const bool pair = y < yhi;
            D4 d0 = Distance(s, g, w, y);
            D4 d1 = Distance(s, g, w, pair ? y + 1 : y);
            const L4 covered0 = d0 < radius;
            const L4 covered1 = d1 < radius;
            const int32_t bits = (LaneBits(covered0) & lanes) | (pair ? (LaneBits(covered1) & lanes) << 4 : 0);
            if (bits == 0) continue;
            d0 = Select(covered0, d0, radius);
            d1 = Select(covered1, d1, radius);
            const U8 a = reinterpret_cast<U8>(
                Join(__builtin_convertvector((1.0 - d0 * g.inverseRadius) * g.alpha, I4),
                         __builtin_convertvector((1.0 - d1 * g.inverseRadius) * g.alpha, I4)));
            const I8 draw = (I8{1, 2, 4, 8, 16, 32, 64, 128} & bits) != 0;
            Pixel* row = RowOf<Pixel>(destination, y) + gx;
            const std::ptrdiff_t next = pair ? destination.rowBytes : 0;
            CompositeLanes(RowPair<Pixel>{row, reinterpret_cast<Pixel*>(reinterpret_cast<unsigned char*>(row) + next)},
                           draw, a, color);
        }
    }
}

// Most boxes are a few pixels wide, so every level draws them in windows of four; the widest
// level only has more registers to do it with.
template <typename Pixel>
[[gnu::target("avx2"), gnu::always_inline]] inline void DrawBoxWide(const StrandSegment& s, StrandRowGeometry& g,
                                                                    const ImageWorld& destination,
                                                                    const Pixel& color, const StrandBox& box) {
    if (box.colHi - box.colLo >= 3) {
        DrawBoxLanes(s, g, destination, color, box.ylo, box.yhi, box.xlo, box.xhi, box.colHi);
    } else {
        DrawStrandBoxPlain(s, g, destination, color, box);
    }
}

// The widest level runs the same code as AVX2, built with its own instructions.
#define TRESSA_WIDE_DRAWS(Name, Target)                                                                              \
    template <typename Pixel>                                                                                        \
    [[gnu::target(Target)]] void DrawWhole##Name(const StrandSegment& s, double radius,                             \
                                                 const ImageWorld& destination, Pixel color) {                      \
        StrandRowGeometry g;                                                                                         \
        StrandBox box;                                                                                               \
        if (BeginStrandBox(s, radius, destination, color, 0, INT32_MAX, 0, INT32_MAX, g, box)) {                     \
            DrawBoxWide(s, g, destination, color, box);                                                              \
        }                                                                                                            \
    }                                                                                                                \
    template <typename Pixel>                                                                                        \
    [[gnu::target(Target)]] void DrawPiece##Name(const StrandSegment& s, double radius,                           \
                                                   const ImageWorld& destination, Pixel color, int32_t firstRow,    \
                                                   int32_t lastRow, int32_t firstColumn, int32_t lastColumn) {      \
        StrandRowGeometry g;                                                                                         \
        StrandBox box;                                                                                               \
        if (BeginStrandBox(s, radius, destination, color, firstRow, lastRow, firstColumn, lastColumn, g, box)) {     \
            DrawBoxWide(s, g, destination, color, box);                                                              \
        }                                                                                                            \
    }
TRESSA_WIDE_DRAWS(Avx2, "avx2")
TRESSA_WIDE_DRAWS(Avx512, "avx512f")
#undef TRESSA_WIDE_DRAWS
#endif

// The draw function of the best level this CPU runs, from the three a draw has.
template <typename Draw>
Draw ForLevel(SimdLevel level, [[maybe_unused]] Draw avx512, [[maybe_unused]] Draw avx2, Draw plain) {
#ifdef TRESSA_SIMD_X86
    switch (UsableSimdLevel(level)) {
        case SimdLevel::kAvx512: return avx512;
        case SimdLevel::kAvx2: return avx2;
        case SimdLevel::kPortable: break;
    }
#else
    (void)level;
#endif
    return plain;
}

}  // namespace

template <typename Pixel>
StrandDraw<Pixel> FastStrandDraw(SimdLevel level) {
#ifdef TRESSA_SIMD_X86
    return ForLevel<StrandDraw<Pixel>>(level, &DrawWholeAvx512<Pixel>, &DrawWholeAvx2<Pixel>,
                                       &DrawStrandSegment<Pixel>);
#else
    return ForLevel<StrandDraw<Pixel>>(level, nullptr, nullptr, &DrawStrandSegment<Pixel>);
#endif
}

template <typename Pixel>
StrandBoxDraw<Pixel> FastStrandBoxDraw(SimdLevel level) {
#ifdef TRESSA_SIMD_X86
    return ForLevel<StrandBoxDraw<Pixel>>(level, &DrawPieceAvx512<Pixel>, &DrawPieceAvx2<Pixel>,
                                          &DrawStrandSegmentBoxPlain<Pixel>);
#else
    return ForLevel<StrandBoxDraw<Pixel>>(level, nullptr, nullptr, &DrawStrandSegmentBoxPlain<Pixel>);
#endif
}

template <typename Pixel>
void DrawStrandSegmentBox(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color,
                          int32_t firstRow, int32_t lastRow, int32_t firstColumn, int32_t lastColumn,
                          SimdLevel level) {
    FastStrandBoxDraw<Pixel>(level)(s, radius, destination, color, firstRow, lastRow, firstColumn, lastColumn);
}

template <typename Pixel>
void DrawStrandSegmentFast(const StrandSegment& s, double radius, const ImageWorld& destination, Pixel color,
                           SimdLevel level) {
    FastStrandDraw<Pixel>(level)(s, radius, destination, color);
}

#define TRESSA_DRAWING_FOR(Pixel)                                                                                    \
    template void DrawStrandSegmentBox<Pixel>(const StrandSegment&, double, const ImageWorld&, Pixel, int32_t,       \
                                              int32_t, int32_t, int32_t, SimdLevel);                                 \
    template void DrawStrandSegmentFast<Pixel>(const StrandSegment&, double, const ImageWorld&, Pixel, SimdLevel);  \
    template StrandDraw<Pixel> FastStrandDraw<Pixel>(SimdLevel);                                                     \
    template StrandBoxDraw<Pixel> FastStrandBoxDraw<Pixel>(SimdLevel);
TRESSA_DRAWING_FOR(Pixel8)
TRESSA_DRAWING_FOR(Pixel16)
#undef TRESSA_DRAWING_FOR

}  // namespace tressa
