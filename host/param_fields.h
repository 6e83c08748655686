// Which field of a parameter record holds its value and its default: decided here only, for the
// module and for every host of ours that fills or reads records. The kind is the caller's: the
// module reads by the kind it declared, a host by the type the module gave.
#pragma once

#include <cstdint>
#include <cstring>

#include "host_api.h"
#include "parameter_table.h"

namespace tressa::host {

// The int32 value of a slider, angle, checkbox or popup record; null for every other kind (the
// colour keeps four bytes, see ColorValueField; layers and groups carry no value).
inline int32_t* ValueField(HostParamDef& def, ParamKind kind) {
    switch (kind) {
        case ParamKind::FixedSlider: return &def.u.slider.value;
        case ParamKind::Angle: return &def.u.angle.value;
        case ParamKind::Checkbox: return &def.u.checkbox.value;
        case ParamKind::Popup: return &def.u.popup.value;
        default: return nullptr;
    }
}
inline const int32_t* ValueField(const HostParamDef& def, ParamKind kind) {
    return ValueField(const_cast<HostParamDef&>(def), kind);
}

// The colour's alpha, red, green, blue bytes; null unless the record is a colour.
inline uint8_t* ColorValueField(HostParamDef& def, ParamKind kind) {
    return kind == ParamKind::Color ? def.u.color.value : nullptr;
}
inline const uint8_t* ColorValueField(const HostParamDef& def, ParamKind kind) {
    return ColorValueField(const_cast<HostParamDef&>(def), kind);
}

// The declared default in the value's own form (the layer's: -1 for the effect's own layer);
// 0 for kinds without one. The colour's default is ColorDefault.
inline int32_t DefaultValue(const HostParamDef& def, ParamKind kind) {
    switch (kind) {
        case ParamKind::FixedSlider: return def.u.slider.defaultValue;
        case ParamKind::Angle: return def.u.angle.defaultValue;
        case ParamKind::Checkbox: return def.u.checkbox.defaultValue;
        case ParamKind::Popup: return def.u.popup.defaultValue;
        case ParamKind::Layer: return def.u.layer.defaultLayer;
        default: return 0;
    }
}
inline const uint8_t* ColorDefault(const HostParamDef& def, ParamKind kind) {
    return kind == ParamKind::Color ? def.u.color.defaultValue : nullptr;
}

}  // namespace tressa::host
