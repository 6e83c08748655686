// Per-render values: scale factors from the host's downsampling and pixel aspect, and the
// parameter values converted to render units.
#pragma once

#include <cstdint>

#include "pixel.h"

namespace tressa {

// A host rational: signed numerator over unsigned denominator.
struct ScaleRational {
    int32_t num = 1;
    uint32_t den = 1;
};

// Output pixels per full-resolution pixel each way (the downsampling, x also over the pixel
// aspect), and their inverses.
struct ScaleInfo {
    double scaleX;
    double scaleY;
    double inverseScaleX;
    double inverseScaleY;
};

// The settings as a host gives them: sliders and angles 16.16 fixed point, the checkbox an
// integer whose low byte is tested, the popup 1-based, the colour as alpha, red, green, blue.
struct SettingValues {
    int32_t length;
    int32_t thickness;
    int32_t weight;
    int32_t constantMass;
    int32_t density;
    int32_t mapStrength;
    int32_t mapProperty;
    int32_t mapSoftness;
    int32_t addNoise;
    Pixel8 color;
    int32_t colorInheritance;
    int32_t opacity;
    int32_t lightHeight;
    int32_t lightDirection;
    int32_t ambient;
    int32_t diffuse;
    int32_t specular;
    int32_t roughness;
};

struct HairSettings {
    double length;
    double thickness;
    double weight;
    bool constantMass;
    double density;
    double mapStrength;
    int32_t mapProperty;
    double mapSoftness;
    double addNoise;
    uint16_t color[3];  // red, green, blue at the render's depth
    float colorInheritance;
    double opacity;
    double lightHeight;
    double lightDirection;
    double ambient;
    double diffuse;
    double specular;
    double specularExponent;
    // Derived.
    double thicknessPixels;
    int32_t gridColumns;
    int32_t gridRows;
    double cellWidth;
    double cellHeight;
};

ScaleInfo MakeScaleInfo(ScaleRational downsampleX, ScaleRational downsampleY, ScaleRational pixelAspect);

HairSettings MakeHairSettings(const SettingValues& values, bool sixteenBit, const ScaleInfo& scale,
                              int32_t inputWidth, int32_t inputHeight);

}  // namespace tressa
