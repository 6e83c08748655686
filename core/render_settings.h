// Per-render values: scale factors from the host's downsampling and pixel aspect, and the
// parameter values converted to render units.
#pragma once

#include <array>
#include <cstdint>

#include "pixel.h"

namespace tressa {

// A host rational: signed numerator over unsigned denominator.
struct ScaleRational {
    int32_t num = 1;
    uint32_t den = 1;
};

struct ScaleInfo {
    double meanInverseScale;
    double inversePixelAspect;
    double inverseScaleX;
    double inverseScaleY;
    double scaleX;
    double scaleY;
    double fixedScaleX;
    double fixedScaleY;
    float meanInverseScaleF;
    float inversePixelAspectF;
    float inverseScaleXF;
    float inverseScaleYF;
    float scaleXF;
    float scaleYF;
    float fixedScaleXF;
    float fixedScaleYF;
};

// Parameter indices in the host's parameter array (entry 0 is the input layer).
enum ParamIndex : int32_t {
    kParamInput = 0,
    kParamLength = 1,
    kParamThickness = 2,
    kParamWeight = 3,
    kParamConstantMass = 4,
    kParamDensity = 5,
    kParamMapStrength = 7,
    kParamMapLayer = 8,
    kParamMapProperty = 9,
    kParamMapSoftness = 10,
    kParamAddNoise = 11,
    kParamColor = 14,
    kParamColorInheritance = 15,
    kParamOpacity = 16,
    kParamLightHeight = 19,
    kParamLightDirection = 20,
    kParamAmbient = 23,
    kParamDiffuse = 24,
    kParamSpecular = 25,
    kParamRoughness = 26,
    kParamCount = 28,  // the input layer and the 27 declared parameters
};

// Parameter values in the host's form: sliders and angles 16.16 fixed point, the checkbox an
// integer (low byte tested), the popup 1-based; the colour separately as alpha, red, green, blue.
struct ParamValues {
    std::array<int32_t, kParamCount> raw{};
    Pixel8 color{255, 81, 57, 22};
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

HairSettings MakeHairSettings(const ParamValues& params, bool sixteenBit, const ScaleInfo& scale,
                              int32_t inputWidth, int32_t inputHeight);

}  // namespace tressa
