// The panel: one OpenFX parameter per row of the parameter table (the Map Layer row is the Map
// clip instead), in the table's order and groups, in the units the other panels show, then the
// front-end settings of compositing_settings.h. Also the values of those parameters at a time,
// in the host form the renderer reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ofxImageEffect.h"
#include "ofxParam.h"
#include "params/param_values.h"

namespace tressa::ofx {

// The parameter's script name: its label (the checkbox: the text beside it) in camel case.
std::string ParamName(const ParamRow& row);
inline constexpr const char* kOverName = "overTheOriginal";
inline constexpr const char* kGrowFromName = "growFrom";

// Slider values as the panel shows them: the shortest decimal of the 16.16 value, percent rows times 100. Back to
// 16.16 rounded to nearest (halves away from zero) and clamped to the valid range.
double SliderShown(const ParamRow& row, int32_t raw);
int32_t SliderRaw(const ParamRow& row, double shown);
// Degrees, any 16.16 value; beyond it clamped.
int32_t AngleRaw(double degrees);
// A colour channel 0 to 1 as the byte round(c x 255), clamped.
uint8_t ColorByte(double c);

// Defines every parameter on the effect descriptor's parameter set.
void DescribeParams(OfxParamSetHandle paramSet);

// The handles of one instance's parameters, fetched once.
struct PanelHandles {
    std::vector<OfxParamHandle> rows;  // by table position; null for the Map Layer and group ends
    OfxParamHandle over = nullptr;
    OfxParamHandle growFrom = nullptr;
};
PanelHandles FetchHandles(OfxParamSetHandle paramSet);

struct PanelValues {
    ParamValues params;
    bool over = false;
    int32_t growFrom = 0;  // position in kGrowFromChoices
};
PanelValues ValuesAt(const PanelHandles& handles, OfxTime time);

}  // namespace tressa::ofx
