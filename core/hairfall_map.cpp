/*
 * Turns one channel of an image into a float map and clears the image's alpha in the same walk,
 * then reads slopes back from that map. The row walk picks an extractor for the channel once per
 * call, and that extractor converts, truncates and scales each pixel. Because the source is
 * changed in place, a second extraction from the same image finds alpha 0 everywhere the first has
 * been. Slopes must be read after the rows they touch, y and y + 1, have been filled.
 */
#include "hairfall_map.h"

#include <algorithm>

namespace tressa {

// Finds the largest channel by comparisons, then places the hue at 0, 2 or 4 sixths of the circle
// plus the signed difference of the other two channels over the spread. For red 200, green 50,
// blue 100 the spread is 150 and the numerator -50, so h is -1/3, giving -20 degrees, which wraps
// to 340.
template <typename Pixel>
float PixelHue(const Pixel& p) {
    const int32_t r = p.red, g = p.green, b = p.blue;
    int32_t delta;
    int32_t numerator;
    float offset;
    if (r > g) {
        if (r > b) {
            delta = r - std::min(g, b);
            numerator = g - b;
            offset = 0.0f;
        } else {
            delta = b - g;
            numerator = r - g;
            offset = 4.0f;
        }
    } else if (g > b) {
        delta = g - std::min(r, b);
        numerator = b - r;
        offset = 2.0f;
    } else {
        delta = b - r;
        numerator = r - g;
        offset = 4.0f;
    }
    // Only the last branch can get here with 0, when all three channels are equal; grey gets hue 0
    // and the division is avoided.
    if (delta == 0) return 0.0f;
    const float reciprocal = 1.0f / static_cast<float>(delta);
    const float product = static_cast<float>(numerator) * reciprocal;
    const float h = offset + product;
    float hue = h * 60.0f;
    if (hue < 0.0f) hue = hue + 360.0f;
    return hue;
}

namespace {

// The property is fixed at compile time, so one return remains per instance; a value outside the
// enum falls through to 0.
template <typename Pixel, int32_t kProperty>
[[gnu::always_inline]] inline float ChannelValue(const Pixel& p) {
    using Traits = DepthTraits<Pixel>;
    const int32_t r = p.red, g = p.green, b = p.blue;
    if constexpr (kProperty == kMapRed) return static_cast<float>(r);
    if constexpr (kProperty == kMapGreen) return static_cast<float>(g);
    if constexpr (kProperty == kMapBlue) return static_cast<float>(b);
    if constexpr (kProperty == kMapAlpha) return static_cast<float>(p.alpha);
    // The weights add up to 385, so a grey pixel keeps its own value. The integer sum stays far
    // inside 32 bits even for channels of 65535.
    if constexpr (kProperty == kMapLuminance) return static_cast<float>(204 * g + 117 * r + 64 * b) / 385.0f;
    // The factor is the float just above one third, so a sum of exactly 3k cannot truncate to k -
    // 1 later.
    if constexpr (kProperty == kMapLightness) return static_cast<float>(r + g + b) * 0.3333333432674408f;
    if constexpr (kProperty == kMapHue) return PixelHue(p) * Traits::kHueToChannel;
    if constexpr (kProperty == kMapSaturation) return static_cast<float>(std::max({r, g, b}) - std::min({r, g, b}));
    return 0.0f;
}

// One row: the map values of its first `count` pixels (count <= mapCount), then alpha cleared
// on all `width` pixels. The channel is a template argument so the loop holds no switch.
template <typename Pixel, int32_t kProperty>
void ExtractRow(Pixel* row, int32_t width, float* mapRow, int32_t count, float scale) {
    using Channel = typename DepthTraits<Pixel>::Channel;
    for (int32_t x = 0; x < count; ++x) {
        // Every channel value lies in [0, 65535 x 3], so the plain conversion is defined.
        const Channel k = static_cast<Channel>(static_cast<int32_t>(ChannelValue<Pixel, kProperty>(row[x])));
        // The fraction is already gone here: red 10, green 20, blue 30 give a luminance of 7170 /
        // 385 = 18.6, stored as 18 times the scale.
        mapRow[x] = static_cast<float>(k) * scale;
    }
    for (int32_t x = 0; x < width; ++x) row[x].alpha = 0;
}

template <typename Pixel>
using RowExtractor = void (*)(Pixel*, int32_t, float*, int32_t, float);

// An unknown property still gets a working extractor: its map values are 0 and the alpha is
// cleared as usual.
template <typename Pixel>
RowExtractor<Pixel> ExtractorFor(int32_t mapProperty) {
    switch (mapProperty) {
        case kMapRed: return &ExtractRow<Pixel, kMapRed>;
        case kMapGreen: return &ExtractRow<Pixel, kMapGreen>;
        case kMapBlue: return &ExtractRow<Pixel, kMapBlue>;
        case kMapAlpha: return &ExtractRow<Pixel, kMapAlpha>;
        case kMapLuminance: return &ExtractRow<Pixel, kMapLuminance>;
        case kMapLightness: return &ExtractRow<Pixel, kMapLightness>;
        case kMapHue: return &ExtractRow<Pixel, kMapHue>;
        case kMapSaturation: return &ExtractRow<Pixel, kMapSaturation>;
        default: return &ExtractRow<Pixel, 0>;
    }
}

}  // namespace

template <typename Pixel>
void ExtractHairfallMapRows(const ImageWorld& source, const HairfallMap& map, int32_t mapProperty, double mapStrength,
                            int32_t firstRow, int32_t endRow) {
    using Traits = DepthTraits<Pixel>;
    // Only the sign of the strength matters here, flipping the map; its size has no effect on the
    // stored values, and 0 counts as positive.
    const float scale = mapStrength < 0.0 ? -Traits::kMapScale : Traits::kMapScale;
    // The two images have the same size in every render; should they ever differ, the walk stays
    // inside both and map floats the source does not cover read as 0.
    const bool hasMap = map.pixels != nullptr;
    // Without a map both sizes become 0, yet the row loop below still runs to clear the source's
    // alpha.
    const int32_t mapWidth = hasMap ? map.width : 0;
    const int32_t mapHeight = hasMap ? map.height : 0;
    const int32_t height = source.pixels != nullptr ? source.height : 0;
    const int32_t width = source.pixels != nullptr ? source.width : 0;
    const RowExtractor<Pixel> extract = ExtractorFor<Pixel>(mapProperty);
    for (int32_t y = std::max(firstRow, 0); y < std::min(endRow, height); ++y) {
        float* mapRow = y < mapHeight ? RowOf<float>(map, y) : nullptr;
        // The alpha is read for the map before it is cleared.
        const int32_t count = mapRow != nullptr ? std::min(width, mapWidth) : 0;
        extract(RowOf<Pixel>(source, y), width, mapRow, count, scale);
        if (mapRow != nullptr && width < mapWidth) std::fill(mapRow + std::max(width, 0), mapRow + mapWidth, 0.0f);
    }
    // Map rows below the source are zeroed by the band that owns them, so bands that do not
    // overlap never write the same map row. A source without pixels has height 0, which zeroes the
    // band's whole share.
    for (int32_t y = std::max({height, firstRow, 0}); y < std::min(endRow, mapHeight); ++y) {
        float* mapRow = RowOf<float>(map, y);
        std::fill(mapRow, mapRow + std::max(mapWidth, 0), 0.0f);
    }
}

template <typename Pixel>
void ExtractHairfallMap(const ImageWorld& source, const HairfallMap& map, int32_t mapProperty, double mapStrength) {
    // The open end is cut to the image heights inside.
    ExtractHairfallMapRows<Pixel>(source, map, mapProperty, mapStrength, 0, INT32_MAX);
}

// Positive where the map falls toward the right or downward: 0.5 here and 0.25 to the right with
// scaleX 8 gives slopeX 2. The differences are taken in float and widened only for the scaling.
MapSlope MapSlopeAt(const HairfallMap& map, int32_t x, int32_t y, double scaleX, double scaleY) {
    if (map.pixels == nullptr || x >= map.width - 1 || y >= map.height - 1) return {0.0, 0.0};
    const float* row = RowOf<const float>(map, y);
    const float* below = RowOf<const float>(map, y + 1);
    const float m = row[x];
    const float dx = m - row[x + 1];
    const float dy = m - below[x];
    return {static_cast<double>(dx) * scaleX, static_cast<double>(dy) * scaleY};
}

// The template bodies live in this source file, so a further pixel type needs its own
// instantiations here before other sources can link against it.
template float PixelHue<Pixel8>(const Pixel8&);
template float PixelHue<Pixel16>(const Pixel16&);
template void ExtractHairfallMap<Pixel8>(const ImageWorld&, const HairfallMap&, int32_t, double);
template void ExtractHairfallMap<Pixel16>(const ImageWorld&, const HairfallMap&, int32_t, double);
template void ExtractHairfallMapRows<Pixel8>(const ImageWorld&, const HairfallMap&, int32_t, double, int32_t, int32_t);
template void ExtractHairfallMapRows<Pixel16>(const ImageWorld&, const HairfallMap&, int32_t, double, int32_t,
                                              int32_t);

}  // namespace tressa
