// A preset's keyframes: the value a parameter takes at one frame, and the checks made before any
// render.
#pragma once

#include <cstdint>

#include "param_catalog.h"
#include "preset.h"

namespace tressa {

// Sets the parameter from its keys as they stand at `frame`: sliders and the angle on the line
// between the exact values of the keys around it, rounded to the nearest raw value as --set
// rounds; the colour channel by channel; the checkbox and the popup held from key to key.
void ApplyKeyframes(const ParamRow& param, const Assignment& assignment, ParamValues& values, int64_t frame);

// Refuses, before any render, keyframes for a parameter that the module declares unable to vary
// over time, and any key whose value would be refused as a constant.
void CheckKeyframes(const ParamCatalog& catalog, const Assignment& assignment);

}  // namespace tressa
