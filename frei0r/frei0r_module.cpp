// The frei0r entry points. Built twice: as the filter "tressa" (the frame's own layer steers the
// hairs) and, with TRESSA_FREI0R_MIXER=1, as the two-input mixer "tressa_map" (the second input
// is the Map Layer). Stateless apart from the instances: init and deinit may be called any number
// of times (MLT calls them per service), and instances share nothing.
#include <atomic>
#include <cstdio>
#include <new>
#include <string>

// The frei0r functions are the module's only exports (everything else is hidden).
#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop

#include "frame_render.h"
#include "param_mapping.h"

#ifndef TRESSA_FREI0R_MIXER
#error "TRESSA_FREI0R_MIXER must be 0 (filter) or 1 (mixer)"
#endif

namespace {

using tressa::frei0r::FreiType;
using tressa::frei0r::kFreiParamCount;
using tressa::frei0r::kFreiParams;

static_assert(static_cast<int>(FreiType::Bool) == F0R_PARAM_BOOL);
static_assert(static_cast<int>(FreiType::Double) == F0R_PARAM_DOUBLE);
static_assert(static_cast<int>(FreiType::Color) == F0R_PARAM_COLOR);
static_assert(sizeof(tressa::frei0r::FreiColor) == sizeof(f0r_param_color_t));

struct Module {
    tressa::frei0r::Instance instance;
    std::atomic<bool> failureReported{false};
};

// Names and explanations as C strings, made once (thread-safe static initialisation) and never
// changed: hosts keep the pointers.
struct ParamTexts {
    std::string names[kFreiParamCount];
    std::string explanations[kFreiParamCount];
    ParamTexts() {
        for (int i = 0; i < kFreiParamCount; ++i) {
            names[i] = std::string(kFreiParams[i].name);
            explanations[i] = tressa::frei0r::Explanation(kFreiParams[i]);
        }
    }
};

const ParamTexts& Texts() {
    static const ParamTexts texts;
    return texts;
}

void Update(f0r_instance_t instance, const uint32_t* frame, const uint32_t* mapFrame, uint32_t* out) {
    if (instance == nullptr || frame == nullptr || out == nullptr) return;
    auto* module = static_cast<Module*>(instance);
    const bool ok = tressa::frei0r::RenderRgbaFrame(module->instance, reinterpret_cast<const unsigned char*>(frame),
                                                    reinterpret_cast<const unsigned char*>(mapFrame),
                                                    reinterpret_cast<unsigned char*>(out));
    if (!ok && !module->failureReported.exchange(true)) {
        std::fprintf(stderr, "%s: could not render a %dx%d frame (out of memory); the output is transparent\n",
                     TRESSA_FREI0R_NAME, module->instance.width, module->instance.height);
    }
}

}  // namespace

#define TRESSA_EXPORT extern "C"

TRESSA_EXPORT int f0r_init() { return 1; }

TRESSA_EXPORT void f0r_deinit() {}

TRESSA_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    info->name = TRESSA_FREI0R_NAME;
    info->author = "Tressa developers";
    info->plugin_type = TRESSA_FREI0R_MIXER ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = TRESSA_VERSION_MAJOR;
    info->minor_version = TRESSA_VERSION_MINOR;
    info->num_params = kFreiParamCount;
    info->explanation = TRESSA_FREI0R_MIXER
                            ? "Grows lit hair strands from the opaque parts of the first input, steered by the second"
                            : "Grows lit hair strands from the opaque parts of the frame";
}

TRESSA_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (info == nullptr || index < 0 || index >= kFreiParamCount) return;
    info->name = Texts().names[index].c_str();
    info->type = static_cast<int>(kFreiParams[index].type);
    info->explanation = Texts().explanations[index].c_str();
}

TRESSA_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    using tressa::frei0r::kMaxFrameSide;
    if (width == 0 || height == 0 || width > kMaxFrameSide || height > kMaxFrameSide) return nullptr;
    auto* module = new (std::nothrow) Module;
    if (module == nullptr) return nullptr;
    module->instance.width = static_cast<int32_t>(width);
    module->instance.height = static_cast<int32_t>(height);
    tressa::FillDefaults(module->instance.values);
    return module;
}

TRESSA_EXPORT void f0r_destruct(f0r_instance_t instance) { delete static_cast<Module*>(instance); }

TRESSA_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance == nullptr || param == nullptr || index < 0 || index >= kFreiParamCount) return;
    tressa::frei0r::SetFromFrei(kFreiParams[index], param, static_cast<Module*>(instance)->instance.values);
}

TRESSA_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance == nullptr || param == nullptr || index < 0 || index >= kFreiParamCount) return;
    tressa::frei0r::GetAsFrei(kFreiParams[index], static_cast<Module*>(instance)->instance.values, param);
}

// The time is not used: the same settings give the same hairs on every frame.
TRESSA_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe, uint32_t* outframe) {
    Update(instance, inframe, nullptr, outframe);
}

TRESSA_EXPORT void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                               const uint32_t* inframe2, const uint32_t* /*inframe3*/, uint32_t* outframe) {
    Update(instance, inframe1, TRESSA_FREI0R_MIXER ? inframe2 : nullptr, outframe);
}
