/*
 * Turns the values a host supplies into the numbers the render works with. MakeScaleInfo comes
 * first, and MakeHairSettings takes its result to turn the strand radius into output pixels and to
 * lay out the grid. Both depend on their arguments alone and keep no state between calls.
 */
#include "render_settings.h"

#include <algorithm>

namespace tressa {
namespace {

constexpr double kFixedToDouble = 1.52587890625e-05;  // 1 / 65536
// Density's largest valid value; a stored Density above it grids as this. Scale factors whose
// ratio exceeds 1 (both negative) must not multiply it either: up to 2^31 cells a side otherwise.
constexpr double kMaxCellsPerSide = 10000.0;

// A raw 98304 gives 1.5. The factor is a power of two, so the conversion is exact for every
// int32_t.
double FromFixed(int32_t raw) { return raw * kFixedToDouble; }

template <typename Pixel>
void FillColor(HairSettings& settings, const Pixel8& color) {
    settings.color[0] = DepthTraits<Pixel>::ColorChannel(color.red);
    settings.color[1] = DepthTraits<Pixel>::ColorChannel(color.green);
    settings.color[2] = DepthTraits<Pixel>::ColorChannel(color.blue);
}

}  // namespace

ScaleInfo MakeScaleInfo(ScaleRational downsampleX, ScaleRational downsampleY, ScaleRational pixelAspect) {
    ScaleInfo s{};
    // The aspect is inverted by swapping its terms. With a downsampling of 1/2 and an aspect of
    // 2/1, scaleX is 1 * 0.5 / 2 = 0.25 and inverseScaleX is 4.
    const double inversePixelAspect = static_cast<double>(pixelAspect.den) / static_cast<double>(pixelAspect.num);
    s.scaleX = (static_cast<double>(downsampleX.num) * inversePixelAspect) / static_cast<double>(downsampleX.den);
    s.scaleY = static_cast<double>(downsampleY.num) / static_cast<double>(downsampleY.den);
    s.inverseScaleX = 1.0 / s.scaleX;
    s.inverseScaleY = 1.0 / s.scaleY;
    return s;
}

HairSettings MakeHairSettings(const SettingValues& v, bool sixteenBit, const ScaleInfo& scale, int32_t inputWidth,
                              int32_t inputHeight) {
    HairSettings s{};
    s.length = FromFixed(v.length);
    s.thickness = FromFixed(v.thickness);
    s.weight = FromFixed(v.weight);
    s.constantMass = (v.constantMass & 0xFF) != 0;
    s.density = FromFixed(v.density);
    s.mapStrength = FromFixed(v.mapStrength);
    s.mapProperty = v.mapProperty;
    s.mapSoftness = FromFixed(v.mapSoftness);
    s.addNoise = FromFixed(v.addNoise);
    if (sixteenBit) {
        FillColor<Pixel16>(s, v.color);
    } else {
        FillColor<Pixel8>(s, v.color);
    }
    s.colorInheritance = static_cast<float>(FromFixed(v.colorInheritance));
    s.opacity = FromFixed(v.opacity);
    s.lightHeight = FromFixed(v.lightHeight) * 0.01;
    s.lightDirection = FromFixed(v.lightDirection);
    s.ambient = FromFixed(v.ambient) * 0.01;
    s.diffuse = FromFixed(v.diffuse) * 0.01;
    s.specular = FromFixed(v.specular) * 0.01;
    // The raw roughness is 16.16 fixed point, so this is the reciprocal of its real value: raw
    // 16384 stands for 0.25 and gives an exponent of 4.
    s.specularExponent = 65536.0 / static_cast<double>(v.roughness);

    s.thicknessPixels = s.thickness * (((scale.scaleY + scale.scaleX) * 1.414) * 0.5);
    // Without constant mass a thicker or longer hair is heavier. Thickness 2 and length 5 give a
    // factor of 2 * 5 * 2 * 0.1 = 2. It uses the unscaled thickness, so downsampling does not
    // change the bend.
    if (!s.constantMass) {
        s.weight = s.weight * (((s.thickness * s.length) * s.thickness) * 0.1);
    }

    // The grid is laid out on the full-resolution frame in square pixels, so a downsampled render
    // has the same cells as a full one.
    const double width = inputWidth;
    const double height = inputHeight;
    const double fullWidth = scale.inverseScaleX * width;
    const double fullHeight = scale.inverseScaleY * height;
    const double density = std::min(s.density, kMaxCellsPerSide);
    const int32_t longSide = TruncToInt32(density);
    s.gridColumns = s.gridRows = longSide;
    // The longer side gets the full density and the shorter its share, truncated: a 200 by 100
    // frame at density 50 has 50 columns and 25 rows.
    if (fullHeight > fullWidth) s.gridColumns = std::min(longSide, TruncToInt32((density * fullWidth) / fullHeight));
    if (fullWidth > fullHeight) s.gridRows = std::min(longSide, TruncToInt32((density * fullHeight) / fullWidth));
    // Cell sizes are in input pixels, not full-resolution ones, and are taken from the truncated
    // counts so that whole cells span the image.
    s.cellWidth = width / s.gridColumns;
    s.cellHeight = height / s.gridRows;
    return s;
}

}  // namespace tressa
