// The frei0r entry points. Built twice: as the filter "tressa" (the frame's own layer steers the
// hairs) and, with TRESSA_FREI0R_MIXER=1, as the two-input mixer "tressa_map" (the second input
// is the Map Layer). Stateless apart from the instances: init and deinit may be called any number
// of times (MLT calls them per service), and instances share nothing.
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// The frei0r functions are the module's only exports (everything else is hidden).
#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop

#include "compositing_settings.h"
#include "frame_render.h"
#include "machine_budget.h"
#include "param_mapping.h"

#ifndef TRESSA_FREI0R_MIXER
#error "TRESSA_FREI0R_MIXER must be 0 (filter) or 1 (mixer)"
#endif

namespace {

using tressa::frei0r::FreiType;
using tressa::frei0r::kFreiAllParamCount;
using tressa::frei0r::kFreiGrowFromIndex;
using tressa::frei0r::kFreiOverIndex;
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
    std::string names[kFreiAllParamCount];
    std::string explanations[kFreiAllParamCount];
    ParamTexts() {
        for (int i = 0; i < kFreiParamCount; ++i) {
            names[i] = std::string(kFreiParams[i].name);
            explanations[i] = tressa::frei0r::Explanation(kFreiParams[i]);
        }
        names[kFreiOverIndex] = std::string(tressa::kOverLabel);
        explanations[kFreiOverIndex] = std::string(tressa::kOverHint);
        names[kFreiGrowFromIndex] = std::string(tressa::kGrowFromLabel);
        std::string choices;
        for (std::size_t k = 0; k < tressa::kGrowFromChoices.size(); ++k)
            choices += (k ? ", " : "") + std::to_string(k + 1) + " " + std::string(tressa::kGrowFromChoices[k].label);
        explanations[kFreiGrowFromIndex] =
            std::string(tressa::kGrowFromHint) + "; choice floor(v * " + std::to_string(tressa::kGrowFromChoices.size()) +
            ") + 1 of " + choices +
            (TRESSA_FREI0R_MIXER ? " (Map: the second input)" : " (Map: the frame itself, which is its own Map Layer)");
    }
};

const ParamTexts& Texts() {
    static const ParamTexts texts;
    return texts;
}

// The processors, read once: the pool of every frame is sized from them.
int32_t Cpus() {
    static const int32_t cpus = tressa::UsableCpus();
    return cpus;
}

// Frames being rendered now, by any instance: they share the processors.
std::atomic<int32_t> framesInFlight{0};

struct InFlight {
    int32_t count;
    InFlight() : count(framesInFlight.fetch_add(1) + 1) {}
    ~InFlight() { framesInFlight.fetch_sub(1); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

// ffmpeg's frei0r filter, told from MLT and GStreamer (which load libavfilter too, MLT for its
// own filters) by the libraries in the process.
bool HostIsFfmpeg() {
    struct Seen {
        bool avfilter = false, other = false;
    } seen;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& s = *static_cast<Seen*>(data);
            const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (std::strstr(name, "libavfilter.so") != nullptr) s.avfilter = true;
            if (std::strstr(name, "libmlt") != nullptr || std::strstr(name, "libgstreamer") != nullptr) s.other = true;
            return 0;
        },
        &seen);
    return seen.avfilter && !seen.other;
}

void Update(f0r_instance_t instance, const uint32_t* frame, const uint32_t* mapFrame, uint32_t* out) {
    if (instance == nullptr || frame == nullptr || out == nullptr) return;
    auto* module = static_cast<Module*>(instance);
    const InFlight inFlight;
    const bool ok = tressa::frei0r::RenderRgbaFrame(module->instance, reinterpret_cast<const unsigned char*>(frame),
                                                    reinterpret_cast<const unsigned char*>(mapFrame),
                                                    reinterpret_cast<unsigned char*>(out),
                                                    tressa::frei0r::FrameThreads(Cpus(), inFlight.count));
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
    info->num_params = kFreiAllParamCount;
    info->explanation = TRESSA_FREI0R_MIXER
                            ? "Grows lit hair strands from the opaque parts of the first input, steered by the second"
                            : "Grows lit hair strands from the opaque parts of the frame";
}

TRESSA_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (info == nullptr || index < 0 || index >= kFreiAllParamCount) return;
    info->name = Texts().names[index].c_str();
    info->type = index == kFreiOverIndex       ? F0R_PARAM_BOOL
                 : index == kFreiGrowFromIndex ? F0R_PARAM_DOUBLE
                                               : static_cast<int>(kFreiParams[index].type);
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
    module->instance.over = tressa::kOverDefault;
    module->instance.growFrom = tressa::kGrowFromDefault;
    static std::atomic<bool> paddingReported{false};
    if (tressa::frei0r::PaddedRowsLikely(module->instance.width, HostIsFfmpeg()) && !paddingReported.exchange(true)) {
        std::fprintf(stderr, "%s\n", tressa::frei0r::PaddedRowsWarning(TRESSA_FREI0R_NAME, module->instance.width).c_str());
    }
    return module;
}

TRESSA_EXPORT void f0r_destruct(f0r_instance_t instance) { delete static_cast<Module*>(instance); }

TRESSA_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance == nullptr || param == nullptr || index < 0 || index >= kFreiAllParamCount) return;
    tressa::frei0r::Instance& state = static_cast<Module*>(instance)->instance;
    if (index >= kFreiParamCount) {
        const double v = *static_cast<const double*>(param);
        if (v != v) return;  // NaN leaves it as it was, as for the table's parameters
        if (index == kFreiOverIndex) state.over = v >= 0.5;
        else state.growFrom = tressa::frei0r::GrowFromChoiceFromUnit(v);
        return;
    }
    tressa::frei0r::SetFromFrei(kFreiParams[index], param, state.values);
}

TRESSA_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance == nullptr || param == nullptr || index < 0 || index >= kFreiAllParamCount) return;
    const tressa::frei0r::Instance& state = static_cast<Module*>(instance)->instance;
    if (index == kFreiOverIndex) *static_cast<double*>(param) = state.over ? 1.0 : 0.0;
    else if (index == kFreiGrowFromIndex) *static_cast<double*>(param) = tressa::frei0r::GrowFromUnitFromChoice(state.growFrom);
    else tressa::frei0r::GetAsFrei(kFreiParams[index], state.values, param);
}

// The time is not used: the same settings give the same hairs on every frame.
TRESSA_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe, uint32_t* outframe) {
    Update(instance, inframe, nullptr, outframe);
}

TRESSA_EXPORT void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                               const uint32_t* inframe2, const uint32_t* /*inframe3*/, uint32_t* outframe) {
    Update(instance, inframe1, TRESSA_FREI0R_MIXER ? inframe2 : nullptr, outframe);
}
