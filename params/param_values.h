// Parameter values as a host holds them, one entry for each slot of its parameter array, and the
// one place that reads the renderer's settings out of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "parameter_table.h"
#include "pixel.h"
#include "render_settings.h"

namespace tressa {

inline constexpr Pixel8 DefaultColor() {
    const ParamRow& row = kParameterTable[static_cast<std::size_t>(ParamPosition("Color"))];
    return Pixel8{row.colorDefault[0], row.colorDefault[1], row.colorDefault[2], row.colorDefault[3]};
}

// Host form: sliders and angles 16.16 fixed point, the checkbox an integer (low byte tested), the
// popup 1-based, indexed by a row's id (entry 0 the input layer); the colour separately.
struct ParamValues {
    std::array<int32_t, kParamSlots> raw{};
    Pixel8 color = DefaultColor();
};

// Every parameter at its declared default.
inline void FillDefaults(ParamValues& values) {
    for (const ParamRow& row : kParameterTable) {
        if (row.kind == ParamKind::Color) {
            values.color = DefaultColor();
        } else {
            values.raw[row.id] = row.defaultRaw;
        }
    }
}

inline ParamValues DefaultParamValues() {
    ParamValues values;
    FillDefaults(values);
    return values;
}

// The values the renderer's settings are made from.
inline SettingValues ToSettingValues(const ParamValues& values) {
    const auto& raw = values.raw;
    SettingValues s{};
    s.length = raw[param::kLength];
    s.thickness = raw[param::kThickness];
    s.weight = raw[param::kWeight];
    s.constantMass = raw[param::kConstantMass];
    s.density = raw[param::kDensity];
    s.mapStrength = raw[param::kMapStrength];
    s.mapProperty = raw[param::kMapProperty];
    s.mapSoftness = raw[param::kMapSoftness];
    s.addNoise = raw[param::kAddNoise];
    s.color = values.color;
    s.colorInheritance = raw[param::kColorInheritance];
    s.opacity = raw[param::kOpacity];
    s.lightHeight = raw[param::kLightHeight];
    s.lightDirection = raw[param::kLightDirection];
    s.ambient = raw[param::kAmbient];
    s.diffuse = raw[param::kDiffuse];
    s.specular = raw[param::kSpecular];
    s.roughness = raw[param::kRoughness];
    return s;
}

}  // namespace tressa
