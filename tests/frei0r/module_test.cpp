// Both built modules, loaded as a host loads them, against the renderer run directly over memory:
// equal settings must give equal bytes, for any frame size, at any time argument, from any thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "case_name.h"
#include "frame_difference.h"
#include "compositing_settings.h"
#include "frame_render.h"
#include "param_mapping.h"
#include "matted_layer.h"
#include "memory_render.h"
#include "over.h"
#include "parameter_table.h"
#include "params/param_values.h"

namespace {

using tressa::ParamValues;
using tressa::Pixel8;

// Host-form 16.16 fixed point, where F(0.75) is 49152. The cast cuts toward zero, which loses
// nothing for the values used here.
constexpr int32_t F(double value) { return static_cast<int32_t>(value * 65536.0); }

// The exported functions of one module.
class Module {
public:
    // If dlopen fails, the constructor stops early and the function pointers keep their null
    // initialisers, so the failure shows through Loaded() and not as a crash here. RTLD_NOW
    // resolves symbols at load time, and RTLD_LOCAL keeps the identically named f0r_ functions of
    // the two modules from satisfying each other's lookups.
    explicit Module(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) return;
        Load(init, "f0r_init");
        Load(getPluginInfo, "f0r_get_plugin_info");
        Load(getParamInfo, "f0r_get_param_info");
        Load(construct, "f0r_construct");
        Load(destruct, "f0r_destruct");
        Load(setParam, "f0r_set_param_value");
        Load(getParam, "f0r_get_param_value");
        Load(update, "f0r_update");
        Load(update2, "f0r_update2");
        Load(deinit, "f0r_deinit");
    }
    ~Module() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    // A copy would close the same handle a second time in its destructor.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // True once the library is open and the last three entry points loaded have resolved. When it
    // is false, the tests that assert it print dlerror() as the reason.
    bool Loaded() const { return handle_ != nullptr && update != nullptr && update2 != nullptr && deinit != nullptr; }
    // Asks the module itself for its parameters and returns the first index whose name matches
    // exactly, or -1. Tests that go through it do not depend on the order of the parameters.
    int ParamIndex(const std::string& name) const {
        f0r_plugin_info_t info{};
        getPluginInfo(&info);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            getParamInfo(&p, i);
            if (name == p.name) return i;
        }
        return -1;
    }

    int (*init)() = nullptr;
    void (*getPluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*getParamInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*) = nullptr;
    void (*deinit)() = nullptr;

private:
    // Fn is deduced from the member passed in, so the cast takes the signature declared for that
    // pointer. A symbol the library does not export leaves the pointer null.
    template <typename Fn>
    void Load(Fn& fn, const char* symbol) {
        fn = reinterpret_cast<Fn>(dlsym(handle_, symbol));
    }
    void* handle_;
};

// Loaded on first use and then shared by all tests in the process. The library stays open until
// the static is destroyed at exit, so instances made by one test never outlive their code.
Module& Filter() {
    static Module module(TRESSA_FREI0R_FILTER_PATH);
    return module;
}
Module& Mixer() {
    static Module module(TRESSA_FREI0R_MIXER_PATH);
    return module;
}

struct Rgba {
    uint8_t r, g, b, a;
};

// Two soft discs with a colour ramp on a transparent ground (variant 0), or an opaque ramp that
// makes a good map layer (variant 1).
Rgba PatternPixel(int32_t x, int32_t y, int32_t w, int32_t h, int variant) {
    // Samples at pixel centres, which keeps u and v strictly between 0 and 1. A 1x1 frame gives
    // 0.5 for both.
    const double u = (x + 0.5) / w, v = (y + 0.5) / h;
    if (variant == 1) {
        return {static_cast<uint8_t>(255 * u), static_cast<uint8_t>(255 * v),
                static_cast<uint8_t>(127 + 120 * std::sin(9 * u + 5 * v)), 255};
    }
    // Distances are scaled so that the first disc is solid out to 0.15 of the frame and gone at
    // about 0.233 (d1 from 0.6 to 0.933). The second is solid to 0.1 and gone at 0.15 (d2 from 0.5
    // to 0.75). Taking the larger of the two alphas joins the discs where they meet.
    const double d1 = std::hypot(u - 0.35, v - 0.5) * 4.0, d2 = std::hypot(u - 0.7, v - 0.4) * 5.0;
    double a = std::fmax(1.0 - std::fmax(d1 - 0.6, 0.0) * 3.0, 1.0 - std::fmax(d2 - 0.5, 0.0) * 4.0);
    // Far from both discs the falloff is well below zero, so it must be clamped before the
    // conversion to a byte.
    a = std::fmin(std::fmax(a, 0.0), 1.0);
    // Colour is not multiplied by alpha, so fully transparent pixels still carry colour. The ramps
    // stay within 40 to 240, 40 to 220 and 90 to 210, so the casts cannot overflow.
    return {static_cast<uint8_t>(40 + 200 * u), static_cast<uint8_t>(220 - 180 * v),
            static_cast<uint8_t>(90 + 120 * u * v), static_cast<uint8_t>(a * 255.0)};
}

// The frame as frei0r holds it (16-byte aligned, as frei0r asks of hosts)...
std::vector<uint32_t> FreiFrame(int32_t w, int32_t h, int variant) {
    std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
    // Written byte by byte, so red comes first in memory whatever the byte order of the processor.
    auto* bytes = reinterpret_cast<uint8_t*>(frame.data());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Rgba p = PatternPixel(x, y, w, h, variant);
            uint8_t* out = bytes + 4 * (static_cast<size_t>(y) * w + x);
            out[0] = p.r, out[1] = p.g, out[2] = p.b, out[3] = p.a;
        }
    return frame;
}

// ...and as the renderer holds it.
tressa::OwnedImage ArgbImage(int32_t w, int32_t h, int variant) {
    // Draws from the same PatternPixel as FreiFrame, so both sides of a comparison start from the
    // same picture and differ only in channel order.
    tressa::OwnedImage image(w, h, false);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Rgba p = PatternPixel(x, y, w, h, variant);
            // Pixel8 is filled alpha first, unlike Rgba, where alpha is last.
            image.Row<Pixel8>(y)[x] = {p.a, p.r, p.g, p.b};
        }
    return image;
}

// A render in frei0r byte order.
std::vector<uint32_t> FreiBytes(const tressa::OwnedImage& output) {
    // Reads through Row, so any padding in the image is left behind and the result is packed like
    // the frames the modules write.
    const int32_t w = output.Width(), h = output.Height();
    std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
    auto* bytes = reinterpret_cast<uint8_t*>(frame.data());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Pixel8 p = output.Row<Pixel8>(y)[x];
            uint8_t* out = bytes + 4 * (static_cast<size_t>(y) * w + x);
            out[0] = p.red, out[1] = p.green, out[2] = p.blue, out[3] = p.alpha;
        }
    return frame;
}

// The renderer's output over memory, in frei0r byte order.
std::vector<uint32_t> Reference(int32_t w, int32_t h, const ParamValues& values, bool withMap) {
    // Variant 0 is the layer and variant 1 the map, the same pairing the module tests pass to
    // update2. The map is built even when withMap is false, but then a null pointer goes to the
    // renderer.
    const tressa::OwnedImage input = ArgbImage(w, h, 0), map = ArgbImage(w, h, 1);
    tressa::OwnedImage output(w, h, false);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. A failed render is
    // recorded and the comparison still runs.
    EXPECT_EQ(tressa::RenderInMemory(input.World(), output.World(), values, {1, 1}, {1, 1}, {1, 1},
                                     withMap ? &map.World() : nullptr),
              0);
    return FreiBytes(output);
}

// frei0r frames: packed 8-bit red, green, blue, alpha.
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int32_t w) {
    // The height comes from the element count: 35 pixels at width 7 give 5 rows of 28 bytes. The
    // width must therefore be above zero and divide the frame evenly.
    const auto view = [w](const std::vector<uint32_t>& f) {
        return tressa::FrameView{f.data(), w, static_cast<int32_t>(f.size() / w), std::ptrdiff_t{w} * 4, false, "RGBA"};
    };
    // Callers expect an empty string for equal frames; otherwise the text describes the difference
    // in the test output.
    return tressa::FrameDifference(view(a), view(b));
}

// A look: frei0r values to set, and the host-form values they must become.
struct Setting {
    const char* param;
    double v;
};
struct Look {
    const char* name;
    std::vector<Setting> settings;
    f0r_param_color_t color;  // r < 0: leave the default
    // Changes only what the look sets. Expected() has already filled in the defaults, so an empty
    // function means the defaults themselves.
    std::function<void(ParamValues&)> expected;
};
void PrintTo(const Look& c, std::ostream* os) { *os << c.name; }

const Look kLooks[] = {
    {"Defaults", {}, {-1, 0, 0}, [](ParamValues&) {}},
    {"LongRedHairOnRed",
     {{"Length", 0.4}, {"Thickness", 0.5}, {"Density", 0.25}, {"Map Property", 0.0}, {"Constant Mass", 1.0},
      {"Color Inheritance", 0.75}},
     {200 / 255.0f, 40 / 255.0f, 10 / 255.0f},
     [](ParamValues& p) {
         // The Length slider spans 0 to 100, so 0.4 becomes 40. In the same way Thickness 0.5
         // lands on 0.75 and Density 0.25 on 100.
         p.raw[tressa::param::kLength] = F(40);
         p.raw[tressa::param::kThickness] = F(0.75);
         p.raw[tressa::param::kDensity] = F(100);
         // Popup values count from 1 in host form, so a frei0r value of 0.0 is choice 1.
         p.raw[tressa::param::kMapProperty] = 1;
         p.raw[tressa::param::kConstantMass] = 1;
         p.raw[tressa::param::kColorInheritance] = F(0.75);
         // The order is alpha, red, green, blue. The three floats in the look are these bytes
         // divided by 255, and alpha keeps the opaque default, as frei0r colours have none.
         p.color = {255, 200, 40, 10};
     }},
    {"BeyondTheSliders",
     {{"Length", 1.5}, {"Weight", 0.0}, {"Map Strength", -0.5}, {"Map Softness", 0.0}, {"Light Height", -0.5},
      {"Light Direction", 0.625}, {"Specular", 1.5}, {"Roughness", 1.0}},
     {-1, 0, 0},
     [](ParamValues& p) {
         // Values outside 0 to 1 continue along the slider's line as long as the parameter accepts
         // the result: 1.5 on a slider of 0 to 100 gives 150.
         p.raw[tressa::param::kLength] = F(150);
         // This slider starts below zero, so 0.0 is its lower end and not a weight of nothing.
         p.raw[tressa::param::kWeight] = F(-3);
         p.raw[tressa::param::kMapStrength] = F(-50);
         p.raw[tressa::param::kMapSoftness] = F(4);
         p.raw[tressa::param::kLightHeight] = F(-50);
         // The slider runs from -180 to 180 degrees: 0.625 * 360 - 180 = 45.
         p.raw[tressa::param::kLightDirection] = F(45);
         p.raw[tressa::param::kSpecular] = F(150);
         p.raw[tressa::param::kRoughness] = 16384;
     }},
};

// The defaults must go in first, since the look overwrites only some of them.
ParamValues Expected(const Look& look) {
    ParamValues values;
    tressa::FillDefaults(values);
    look.expected(values);
    return values;
}

// Sets a look on an instance the way a host does, through pointers to values. An ASSERT in here
// leaves only this function; the calling test carries on with the failure recorded.
void Apply(const Module& module, f0r_instance_t instance, const Look& look) {
    for (const Setting& s : look.settings) {
        const int index = module.ParamIndex(s.param);
        ASSERT_GE(index, 0) << s.param;
        double v = s.v;
        module.setParam(instance, &v, index);
    }
    if (look.color.r >= 0) {
        // Copied because f0r_param_t is a pointer to non-const data and the look is const.
        f0r_param_color_t color = look.color;
        module.setParam(instance, &color, module.ParamIndex("Color"));
    }
}

struct Size {
    const char* name;
    int32_t w, h;
};
void PrintTo(const Size& c, std::ostream* os) { *os << c.name; }
// A single pixel, an odd size, a wide frame and a tall one; the last two would expose swapped
// width and height.
const Size kSizes[] = {{"1x1", 1, 1}, {"7x5", 7, 5}, {"64x48", 64, 48}, {"40x72", 40, 72}};

// Combines 3 looks with 4 sizes, so each TEST_P below runs 12 times.
class ModuleRender : public ::testing::TestWithParam<std::tuple<Look, Size>> {};

TEST_P(ModuleRender, FilterEqualsTheRendererOverMemory) {
    const auto& [look, size] = GetParam();
    ASSERT_TRUE(Filter().Loaded()) << dlerror();
    f0r_instance_t instance = Filter().construct(size.w, size.h);
    ASSERT_NE(instance, nullptr);
    Apply(Filter(), instance, look);
    const std::vector<uint32_t> in = FreiFrame(size.w, size.h, 0);
    // The filler makes pixels the module leaves unwritten stand out as differences.
    std::vector<uint32_t> out(in.size(), 0xDEADBEEF);
    Filter().update(instance, 0.0, in.data(), out.data());
    // The instance can go before the comparison because the output lies in the test's own vector.
    Filter().destruct(instance);
    EXPECT_EQ(FirstDifference(out, Reference(size.w, size.h, Expected(look), false), size.w), "");
}

TEST_P(ModuleRender, MixerTakesItsSecondInputAsTheMapLayer) {
    const auto& [look, size] = GetParam();
    ASSERT_TRUE(Mixer().Loaded()) << dlerror();
    f0r_instance_t instance = Mixer().construct(size.w, size.h);
    ASSERT_NE(instance, nullptr);
    Apply(Mixer(), instance, look);
    const std::vector<uint32_t> in = FreiFrame(size.w, size.h, 0), map = FreiFrame(size.w, size.h, 1);
    std::vector<uint32_t> out(in.size(), 0xDEADBEEF);
    // A mixer2 has three input slots; the third is passed as null and must not be needed.
    Mixer().update2(instance, 0.0, in.data(), map.data(), nullptr, out.data());
    EXPECT_EQ(FirstDifference(out, Reference(size.w, size.h, Expected(look), true), size.w), "");
    // Without a second input the frame steers its own hairs.
    Mixer().update2(instance, 0.0, in.data(), nullptr, nullptr, out.data());
    // Same instance and same output buffer as the call with a map, so this also fails if the
    // module holds on to the earlier map or leaves old pixels standing.
    EXPECT_EQ(FirstDifference(out, Reference(size.w, size.h, Expected(look), false), size.w), "");
    Mixer().destruct(instance);
}

INSTANTIATE_TEST_SUITE_P(LooksAndSizes, ModuleRender,
                         ::testing::Combine(::testing::ValuesIn(kLooks), ::testing::ValuesIn(kSizes)),
                         tressa::test::NameOf());

TEST(ModuleInfo, DeclaresTheTwoModules) {
    ASSERT_TRUE(Filter().Loaded() && Mixer().Loaded()) << dlerror();
    // Holds a reference because Module cannot be copied.
    struct Expect {
        Module& module;
        const char* name;
        int type;
    } expectations[] = {{Filter(), "tressa", F0R_PLUGIN_TYPE_FILTER}, {Mixer(), "tressa_map", F0R_PLUGIN_TYPE_MIXER2}};
    for (const Expect& e : expectations) {
        // Each init is followed by two deinit calls at the end of the loop body, so deinit has to
        // tolerate an unmatched call.
        EXPECT_GT(e.module.init(), 0);  // GStreamer refuses a module whose init returns 0
        f0r_plugin_info_t info{};
        e.module.getPluginInfo(&info);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.plugin_type, e.type);
        EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
        EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
        EXPECT_EQ(info.num_params, 20);  // the table's 18, Over the Original and Grow From
        e.module.deinit();
        e.module.deinit();  // MLT calls deinit once per closed service
    }
}

TEST(ModuleInstance, DefaultsReadBackAsTheDeclaredDefaults) {
    f0r_instance_t instance = Filter().construct(16, 16);
    ASSERT_NE(instance, nullptr);
    // Starts at -1, which is none of the expected values, so a getParam that writes nothing fails
    // the checks below.
    double length = -1, property = -1, mass = -1;
    f0r_param_color_t color{};
    Filter().getParam(instance, &length, Filter().ParamIndex("Length"));
    Filter().getParam(instance, &property, Filter().ParamIndex("Map Property"));
    Filter().getParam(instance, &mass, Filter().ParamIndex("Constant Mass"));
    Filter().getParam(instance, &color, Filter().ParamIndex("Color"));
    // The default length of 25 on a slider of 0 to 100. It can be compared exactly because 0.25
    // has an exact binary form.
    EXPECT_EQ(length, 0.25);
    EXPECT_EQ(property, 0.5625);  // the middle of choice 5, Luminance
    EXPECT_EQ(mass, 0.0);
    // The same float division on both sides, so exact equality holds only if the module returns
    // byte / 255 in single precision.
    EXPECT_EQ(color.r, 81 / 255.0f);
    EXPECT_EQ(color.g, 57 / 255.0f);
    EXPECT_EQ(color.b, 22 / 255.0f);
    Filter().destruct(instance);
}

TEST(ModuleInstance, RefusesSizesItCannotHoldAndIgnoresBadCalls) {
    EXPECT_EQ(Filter().construct(0, 10), nullptr);
    EXPECT_EQ(Filter().construct(10, 0), nullptr);
    // At four bytes a pixel, one row of 2^30 pixels takes 2^32 bytes, more than a 32-bit count can
    // hold.
    EXPECT_EQ(Filter().construct(1u << 30, 1), nullptr);
    f0r_instance_t instance = Filter().construct(8, 8);
    ASSERT_NE(instance, nullptr);
    double v = 0.9;
    // There are 20 parameters, so 20 is the first index past the end. The calls up to the getParam
    // below must return without reading or writing through their pointers.
    Filter().setParam(instance, &v, 20);
    Filter().setParam(instance, &v, -1);
    Filter().setParam(instance, nullptr, 0);
    Filter().getParam(instance, &v, 20);
    // The value is still what it was before the call, which shows that getParam wrote nothing for
    // a bad index.
    EXPECT_EQ(v, 0.9);
    f0r_param_info_t info{"untouched", 7, nullptr};
    Filter().getParamInfo(&info, 20);
    EXPECT_STREQ(info.name, "untouched");
    // 64 pixels, matching the 8x8 instance. The update calls below lack an instance or an input
    // and must return before touching the output.
    std::vector<uint32_t> frame(64, 0x12345678);
    Filter().update(nullptr, 0.0, frame.data(), frame.data());
    Filter().update(instance, 0.0, nullptr, frame.data());
    EXPECT_EQ(frame[0], 0x12345678u);
    Filter().destruct(instance);
    // Destroying null must be harmless, as with delete.
    Filter().destruct(nullptr);
}

TEST(ModuleInstance, OutputDoesNotDependOnTheTimeArgument) {
    const int32_t w = 32, h = 24;
    f0r_instance_t instance = Filter().construct(w, h);
    const std::vector<uint32_t> in = FreiFrame(w, h, 0);
    std::vector<uint32_t> first(in.size()), later(in.size());
    Filter().update(instance, 0.0, in.data(), first.data());
    // ffmpeg passes milliseconds; other hosts seconds or garbage.
    for (double time : {40.0, 1e12, -3.5, std::numeric_limits<double>::quiet_NaN()}) {
        // Reuses one instance with the same input, so a result that depended on how many frames
        // came before would fail here as well.
        Filter().update(instance, time, in.data(), later.data());
        EXPECT_EQ(FirstDifference(later, first, w), "") << "time " << time;
    }
    Filter().destruct(instance);
}

TEST(ModuleThreads, InstancesRenderAtOnceWithoutSharingState) {
    // MLT runs one instance per thread, and with its `threads` slicing even several calls on one
    // instance at once; every call must see only its own frame and the instance's settings.
    const int32_t w = 48, h = 40;
    const std::vector<uint32_t> in = FreiFrame(w, h, 0);
    // Worked out on the main thread before the others start, and only read afterwards, so it needs
    // no lock.
    std::vector<std::vector<uint32_t>> expected;
    for (const Look& look : kLooks) expected.push_back(Reference(w, h, Expected(look), false));

    std::vector<f0r_instance_t> instances;
    for (const Look& look : kLooks) {
        instances.push_back(Filter().construct(w, h));
        Apply(Filter(), instances.back(), look);
    }
    // With 3 looks this makes 6 threads of up to 3 rounds each, two threads sharing an instance at
    // the same time.
    constexpr int kThreadsPerInstance = 2, kRounds = 3;
    // One slot per thread, sized before any thread starts. No two threads write the same string
    // and the vector never moves, so results are gathered without a lock and checked on the main
    // thread.
    std::vector<std::string> failures(std::size(kLooks) * kThreadsPerInstance);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < failures.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, i] {
            // Threads 0 and 1 share look 0, threads 2 and 3 look 1, threads 4 and 5 look 2.
            const size_t look = i / kThreadsPerInstance;
            std::vector<uint32_t> out(in.size());
            // Stops at the first difference, so a later round that passes cannot overwrite the
            // report.
            for (int round = 0; round < kRounds && failures[i].empty(); ++round) {
                Filter().update(instances[look], round, in.data(), out.data());
                failures[i] = FirstDifference(out, expected[look], w);
            }
        });
    }
    // All threads must finish before the failures are read and before the instances they use are
    // destroyed.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i], "") << kLooks[i / kThreadsPerInstance].name;
    for (f0r_instance_t instance : instances) Filter().destruct(instance);
}

// Over the Original and Grow From, against the tool's own steps for --matte and --over (the map
// file's channel for a Map choice, the layer's own without a second input).
struct Compositing {
    const char* name;
    int32_t growFrom;  // 0-based into kGrowFromChoices
    bool over;
    bool withMap;
};
void PrintTo(const Compositing& c, std::ostream* os) { *os << c.name; }
const Compositing kCompositing[] = {
    {"OverOnly", 0, true, false},
    {"LayerLuminance", 1, false, false},
    {"LayerInvertedLuminanceOver", 2, true, false},
    {"MapLuminanceFromTheSecondInput", 3, false, true},
    {"MapInvertedLuminanceOver", 4, true, true},
    {"MapRedWithoutASecondInputIsTheLayers", 6, true, false},
};

// Builds the expected frame in three steps: prepare the layer with its matte, render it, then lay
// the result over the plate if asked. The render settings stay at their defaults, so a difference
// points to the compositing steps.
std::vector<uint32_t> ComposedReference(int32_t w, int32_t h, const Compositing& c) {
    ParamValues values;
    tressa::FillDefaults(values);
    const tressa::OwnedImage map = ArgbImage(w, h, 1);
    const std::optional<tressa::MatteChoice> matte = tressa::MatteOf(tressa::kGrowFromChoices[c.growFrom]);
    // A Map choice reads the second input only when there is one. Otherwise null is passed on and
    // the matte comes from the layer itself, as the last case in the table checks.
    const bool fromMap = tressa::kGrowFromChoices[c.growFrom].fromMap && c.withMap;
    tressa::MattedLayer layer =
        tressa::PrepareLayer(ArgbImage(w, h, 0), matte ? &*matte : nullptr, fromMap ? &map : nullptr, c.over, 1, 1);
    tressa::OwnedImage output(w, h, false);
    // The map steers the render whenever it is present, even if the matte does not come from it.
    EXPECT_EQ(tressa::RenderInMemory(layer.layer.World(), output.World(), values, {1, 1}, {1, 1}, {1, 1},
                                     c.withMap ? &map.World() : nullptr),
              0);
    // Must follow the render, because it combines the finished output with the plate that
    // PrepareLayer kept.
    if (c.over) tressa::CompositeOver(output, layer.plate);
    return FreiBytes(output);
}

class ModuleCompositing : public ::testing::TestWithParam<Compositing> {};

TEST_P(ModuleCompositing, EqualsTheToolsMatteAndOver) {
    const Compositing& c = GetParam();
    const int32_t w = 40, h = 32;
    // Cases without a map run on the filter, so the fallback of Map choices to the layer is
    // checked on the module that has no second input at all.
    Module& module = c.withMap ? Mixer() : Filter();
    f0r_instance_t instance = module.construct(w, h);
    ASSERT_NE(instance, nullptr);
    double over = c.over ? 1.0 : 0.0;
    // Choices divide 0 to 1 into equal parts, and this is the middle of the chosen part, well away
    // from the borders where rounding could pick a neighbour.
    double grow = (c.growFrom + 0.5) / static_cast<double>(tressa::kGrowFromChoices.size());
    module.setParam(instance, &over, module.ParamIndex("Over the Original"));
    module.setParam(instance, &grow, module.ParamIndex("Grow From"));
    double back = -1;
    module.getParam(instance, &back, module.ParamIndex("Grow From"));
    // Exact equality works because the value sent is already the middle of its choice, which is
    // the value read back.
    EXPECT_EQ(back, grow);
    const std::vector<uint32_t> in = FreiFrame(w, h, 0), map = FreiFrame(w, h, 1);
    std::vector<uint32_t> out(in.size(), 0xDEADBEEF);
    if (c.withMap) module.update2(instance, 0.0, in.data(), map.data(), nullptr, out.data());
    else module.update(instance, 0.0, in.data(), out.data());
    module.destruct(instance);
    EXPECT_EQ(FirstDifference(out, ComposedReference(w, h, c), w), "");
}

INSTANTIATE_TEST_SUITE_P(Choices, ModuleCompositing, ::testing::ValuesIn(kCompositing), tressa::test::NameOf());

TEST(ModuleInstance, CompositingDefaultsRenderAsBefore) {
    f0r_instance_t instance = Filter().construct(8, 8);
    ASSERT_NE(instance, nullptr);
    double over = -1, grow = -1;
    Filter().getParam(instance, &over, Filter().ParamIndex("Over the Original"));
    Filter().getParam(instance, &grow, Filter().ParamIndex("Grow From"));
    EXPECT_EQ(over, 0.0);
    // Compared as a choice and not as a number, since a whole range of values stands for choice 0.
    EXPECT_EQ(tressa::frei0r::GrowFromChoiceFromUnit(grow), 0);  // Layer Alpha
    Filter().destruct(instance);
}

// The processors are divided by the frames and rounded down, so 15 over 4 gives 3. The result
// never falls below 1, as 4 over 8 shows, and a count of 0 frames is treated as one.
TEST(FrameThreads, SharesTheProcessorsAmongFramesInFlight) {
    struct Row {
        int32_t cpus, frames, threads;
    } rows[] = {{15, 1, 15}, {15, 4, 3}, {4, 8, 1}, {1, 1, 1}, {8, 0, 8}};
    for (const Row& r : rows) EXPECT_EQ(tressa::frei0r::FrameThreads(r.cpus, r.frames), r.threads) << r.cpus << "/" << r.frames;
}

// 854 leaves a remainder of 6 when divided by 16 and is warned about, while 960 is 60 * 16. The
// same 854 passes without a warning when the host is not ffmpeg.
TEST(PaddedRows, WarnsForFfmpegWidthsNotAMultipleOf16) {
    struct Row {
        int32_t width;
        bool ffmpeg, warned;
    } rows[] = {{854, true, true}, {960, true, false}, {854, false, false}, {1, true, true}};
    for (const Row& r : rows) EXPECT_EQ(tressa::frei0r::PaddedRowsLikely(r.width, r.ffmpeg), r.warned) << r.width;
    const std::string text = tressa::frei0r::PaddedRowsWarning("tressa", 854);
    // The suggested filter chain widens the frame to the next multiple of 16, here 864, adds the
    // new columns on the right in transparent black, and crops back to 854 afterwards. Users copy
    // this text, so it is checked literally.
    EXPECT_NE(text.find("pad=ceil(iw/16)*16:ih:0:0:color=black@0,frei0r=filter_name=tressa,crop=854:ih:0:0"),
              std::string::npos)
        << text;
}

}  // namespace
