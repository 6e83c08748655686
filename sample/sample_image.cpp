#include "sample_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tressa::sample {
namespace {

// Layout space: 960 x 540 units, each unit split into kSub steps so that small images still get
// smooth edges. Distances below are in these sub-units.
constexpr int64_t kSub = 16;
constexpr int64_t U(int64_t units) { return units * kSub; }

struct Circle {
    int64_t x, y, r;
};

// Largest s with s * s <= v, for 0 <= v < 2^52. The square root of a double is correctly rounded
// on every IEEE platform (WebAssembly too), and the two steps make the result exact regardless.
int64_t ISqrt(int64_t v) {
    if (v <= 0) return 0;
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

int64_t Length(int64_t dx, int64_t dy) { return ISqrt(dx * dx + dy * dy); }

// Polynomial smooth minimum: blends two distances within k of each other into one rounded shape.
int64_t SmoothMin(int64_t a, int64_t b, int64_t k) {
    const int64_t h = std::max<int64_t>(k - (a > b ? a - b : b - a), 0);
    return std::min(a, b) - h * h / (4 * k);
}

// The blob cluster: circles melted together.
constexpr Circle kBlob[] = {
    {U(250), U(285), U(118)}, {U(392), U(190), U(78)}, {U(385), U(372), U(68)},
    {U(150), U(165), U(55)},  {U(120), U(400), U(44)},
};
constexpr int64_t kBlobMelt = U(40);

int64_t BlobDistance(int64_t x, int64_t y) {
    int64_t d = Length(x - kBlob[0].x, y - kBlob[0].y) - kBlob[0].r;
    for (size_t i = 1; i < sizeof(kBlob) / sizeof(kBlob[0]); ++i) {
        d = SmoothMin(d, Length(x - kBlob[i].x, y - kBlob[i].y) - kBlob[i].r, kBlobMelt);
    }
    return d;
}

// A capsule: the segment a-b widened by r.
int64_t CapsuleDistance(int64_t x, int64_t y) {
    constexpr int64_t ax = U(560), ay = U(160), bx = U(780), by = U(380), r = U(62);
    const int64_t ex = bx - ax, ey = by - ay;
    const int64_t px = x - ax, py = y - ay;
    const int64_t len2 = ex * ex + ey * ey;
    const int64_t t = std::clamp<int64_t>(px * ex + py * ey, 0, len2);  // position along a-b, times len2
    const int64_t qx = px - ex * t / len2, qy = py - ey * t / len2;
    return Length(qx, qy) - r;
}

int64_t RingDistance(int64_t x, int64_t y) {
    constexpr int64_t cx = U(845), cy = U(130), middle = U(46), halfWidth = U(16);
    const int64_t d = Length(x - cx, y - cy) - middle;
    return (d < 0 ? -d : d) - halfWidth;
}

int64_t DropDistance(int64_t x, int64_t y) { return Length(x - U(612), y - U(448)) - U(42); }

// Signed distance to the nearest shape edge: negative inside.
int64_t ShapeDistance(int64_t x, int64_t y) {
    return std::min({BlobDistance(x, y), CapsuleDistance(x, y), RingDistance(x, y), DropDistance(x, y)});
}

constexpr int64_t kEdge = U(9);    // width of the soft alpha edge, centred on the outline
constexpr int64_t kDome = U(70);   // depth over which brightness rises from the edge inward
constexpr int64_t kOne = 4096;     // fixed-point 1.0 of the ramps

// 0 to kOne, eased at both ends.
int64_t SmoothStep(int64_t t) {
    t = std::clamp<int64_t>(t, 0, kOne);
    return t * t * (3 * kOne - 2 * t) / (kOne * kOne);
}

// hue 0 to 1535 (six sectors of 256), saturation and value 0 to 255.
Pixel8 FromHsv(int64_t hue, int64_t saturation, int64_t value, uint8_t alpha) {
    const int64_t sector = hue / 256, f = hue % 256;
    const int64_t p = value * (255 - saturation) / 255;
    const int64_t q = value * (255 * 255 - saturation * f) / (255 * 255);
    const int64_t t = value * (255 * 255 - saturation * (255 - f)) / (255 * 255);
    int64_t r = value, g = t, b = p;
    switch (sector) {
        case 0: r = value; g = t; b = p; break;
        case 1: r = q; g = value; b = p; break;
        case 2: r = p; g = value; b = t; break;
        case 3: r = p; g = q; b = value; break;
        case 4: r = t; g = p; b = value; break;
        default: r = value; g = p; b = q; break;
    }
    return {alpha, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

Pixel8 SamplePixel(int32_t px, int32_t py, int32_t width, int32_t height) {
    // Pixel centre in layout sub-units.
    const int64_t x = (2 * int64_t{px} + 1) * U(kDefaultWidth) / (2 * int64_t{width});
    const int64_t y = (2 * int64_t{py} + 1) * U(kDefaultHeight) / (2 * int64_t{height});
    const int64_t d = ShapeDistance(x, y);
    const int64_t coverage = SmoothStep((kEdge / 2 - d) * kOne / kEdge);
    const uint8_t alpha = static_cast<uint8_t>((coverage * 255 + kOne / 2) / kOne);
    if (alpha == 0) return {0, 0, 0, 0};
    // Hue turns from amber at the top left through red and magenta to violet at the bottom right;
    // brightness rises from the outline inward, so every shape has a luminance slope to steer
    // hairs along.
    const int64_t diagonal = x + y / 3;
    const int64_t hue = (1536 + 160 - diagonal * 500 / U(kDefaultWidth + kDefaultHeight / 3)) % 1536;
    const int64_t dome = SmoothStep(-d * kOne / kDome);
    const int64_t value = 105 + dome * 150 / kOne;
    return FromHsv(hue, 205, value, alpha);
}

template <typename Pixel, typename Convert>
void Draw(Pixel* pixels, int32_t width, int32_t height, int32_t rowBytes, Convert convert) {
    auto* base = reinterpret_cast<unsigned char*>(pixels);
    for (int32_t y = 0; y < height; ++y) {
        Pixel* row = reinterpret_cast<Pixel*>(base + static_cast<std::ptrdiff_t>(y) * rowBytes);
        for (int32_t x = 0; x < width; ++x) row[x] = convert(SamplePixel(x, y, width, height));
    }
}

}  // namespace

void DrawSample(Pixel8* pixels, int32_t width, int32_t height, int32_t rowBytes) {
    Draw(pixels, width, height, rowBytes, [](Pixel8 p) { return p; });
}

void DrawSample(Pixel16* pixels, int32_t width, int32_t height, int32_t rowBytes) {
    Draw(pixels, width, height, rowBytes, [](Pixel8 p) {
        return Pixel16{Widen8To16(p.alpha), Widen8To16(p.red), Widen8To16(p.green), Widen8To16(p.blue)};
    });
}

std::vector<Pixel8> Sample8(int32_t width, int32_t height) {
    std::vector<Pixel8> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    DrawSample(pixels.data(), width, height, width * static_cast<int32_t>(sizeof(Pixel8)));
    return pixels;
}

std::vector<Pixel16> Sample16(int32_t width, int32_t height) {
    std::vector<Pixel16> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    DrawSample(pixels.data(), width, height, width * static_cast<int32_t>(sizeof(Pixel16)));
    return pixels;
}

}  // namespace tressa::sample
