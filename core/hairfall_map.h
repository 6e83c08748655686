// The hairfall map: one float a pixel, stored in the four-byte pixels of the temporary image.
#pragma once

#include <cstdint>

#include "pixel.h"

namespace tressa {

// The map is addressed through the temporary image's view; each pixel holds one float.
using HairfallMap = ImageWorld;

enum MapChannel : int32_t {
    kMapRed = 1,
    kMapGreen,
    kMapBlue,
    kMapAlpha,
    kMapLuminance,
    kMapLightness,
    kMapHue,
    kMapSaturation,
};

struct MapSlope {
    double slopeX;
    double slopeY;
};

// Fills the map from the chosen channel of `source` and clears every alpha of `source` to 0.
template <typename Pixel>
void ExtractHairfallMap(const ImageWorld& source, const HairfallMap& map, int32_t mapProperty, double mapStrength);

// The same for source rows [firstRow, endRow) only, so bands can be extracted apart.
template <typename Pixel>
void ExtractHairfallMapRows(const ImageWorld& source, const HairfallMap& map, int32_t mapProperty, double mapStrength,
                            int32_t firstRow, int32_t endRow);

// Hue in degrees, 0 up to but not including 360.
template <typename Pixel>
float PixelHue(const Pixel& pixel);

// Forward difference toward the right and the lower neighbour, times the scale; (0, 0) in the last
// column or row. 0 <= x < width, 0 <= y < height.
MapSlope MapSlopeAt(const HairfallMap& map, int32_t x, int32_t y, double scaleX, double scaleY);

}  // namespace tressa
