/*
 * Renders a fixed table of test cases through a loaded module and turns what comes back into pixel
 * bytes and text that two builds can be compared by. A case flows from Cases into RenderCase,
 * which builds the images, lets the case adjust the request, calls the module and packs the result
 * into a FrameOutcome. DiffFrame and DescribeFrame then work on that outcome alone.
 * RenderConcurrently repeats the first case on several threads, so its reference has to be the
 * first outcome of RenderFrameSet. DescribeSetup and ProbeMath render nothing and return text for
 * line-by-line comparison.
 */
#include "proof_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "owned_image.h"
#include "parameter_table.h"
#include "params/param_values.h"
#include "sample_image.h"

namespace tressa::proof {
namespace {

using hostaudit::CallKind;
using hostaudit::RenderRequest;

// Small enough to keep a wine run short, large enough for every stage to do real work.
constexpr int32_t kWidth = 240;
// Both sizes must stay above 1, because DrawGradient divides by width - 1 and height - 1.
constexpr int32_t kHeight = 136;
// These pixels enter the hash and the raw file as well, so an area that one build leaves untouched
// and the other draws shows up as a difference.
constexpr unsigned char kOutputFill = 0x5A;  // what a pixel the module never writes reads back as

// None leaves the request's mapLayer as RenderRequest sets it up; Gradient supplies a DrawGradient
// image of the same size and depth as the input.
enum class MapSource { None, Gradient };

// One row of the table. RenderCase builds the images from the plain fields first and runs adjust
// last, so adjust can override anything in the request.
struct FrameCase {
    // Becomes the raw file's name and the first word of the frame's line, which the compare step
    // cuts at the first space. It must be unique and contain no space.
    const char* name;
    bool sixteenBit;
    // Used for the output image too; the map image has no padding.
    int32_t inputPaddingBytes;
    MapSource map;
    std::function<void(RenderRequest&)> adjust;  // parameters, scale, faults
    // The exact code the module must return. A fault case passes only with its own code, so an
    // unexpected success counts as a problem.
    int32_t expectedCode;
};

// Integer arithmetic only, so both builds draw the same bytes.
void DrawGradient(OwnedImage& image) {
    const ImageWorld& w = image.World();
    for (int32_t y = 0; y < w.height; ++y) {
        for (int32_t x = 0; x < w.width; ++x) {
            // Runs from 0 at the left edge to 255 at the right, rounded down: at width 240, x =
            // 120 gives 30600 / 239 = 128.
            const uint8_t red = static_cast<uint8_t>(x * 255 / (w.width - 1));
            const uint8_t green = static_cast<uint8_t>(y * 255 / (w.height - 1));
            // Blocks of 8 by 8 pixels, giving hard edges beside the smooth ramps. The product is
            // cut to its low byte: x = 80, y = 0 gives 10 * 37 = 370, stored as 114.
            const uint8_t blue = static_cast<uint8_t>(((x / 8) ^ (y / 8)) * 37 & 255);
            if (Is16Bit(w)) {
                // Widened from the 8-bit values rather than computed afresh, so both depths show
                // the same gradient. Alpha is full in both branches.
                image.Row<Pixel16>(y)[x] = {32768, sample::Widen8To16(red), sample::Widen8To16(green),
                                            sample::Widen8To16(blue)};
            } else {
                image.Row<Pixel8>(y)[x] = {255, red, green, blue};
            }
        }
    }
}

// The depth picks the pixel type for Row, and rowBytes is passed along so that drawing steps over
// the padding at the end of a row.
OwnedImage MakeInput(bool sixteenBit, int32_t paddingBytes) {
    OwnedImage image(kWidth, kHeight, sixteenBit, paddingBytes, 0xC3);
    if (sixteenBit) {
        sample::DrawSample(image.Row<Pixel16>(0), kWidth, kHeight, image.World().rowBytes);
    } else {
        sample::DrawSample(image.Row<Pixel8>(0), kWidth, kHeight, image.World().rowBytes);
    }
    return image;
}

// A look unlike the defaults: every control away from its default, non-square pixels, half
// horizontal resolution.
void Styled(RenderRequest& r) {
    r.params.raw[param::kLength] = FixedFromDouble(62.5);
    r.params.raw[param::kThickness] = FixedFromDouble(1.75);
    r.params.raw[param::kWeight] = FixedFromDouble(-2.25);
    r.params.raw[param::kConstantMass] = 1;
    r.params.raw[param::kDensity] = FixedFromDouble(330);
    r.params.raw[param::kMapStrength] = FixedFromDouble(-140);
    // A plain menu index, like the 1 for kConstantMass above; the fractional controls go through
    // FixedFromDouble instead.
    r.params.raw[param::kMapProperty] = 7;  // Hue
    r.params.raw[param::kMapSoftness] = FixedFromDouble(7.5);
    r.params.raw[param::kAddNoise] = FixedFromDouble(0.4);
    r.params.color = {255, 20, 140, 230};
    r.params.raw[param::kColorInheritance] = FixedFromDouble(0.8);
    r.params.raw[param::kOpacity] = FixedFromDouble(0.9);
    r.params.raw[param::kLightHeight] = FixedFromDouble(-35);
    r.params.raw[param::kLightDirection] = FixedFromDouble(123.5);
    r.params.raw[param::kAmbient] = FixedFromDouble(25);
    r.params.raw[param::kDiffuse] = FixedFromDouble(140);
    r.params.raw[param::kSpecular] = FixedFromDouble(160);
    r.params.raw[param::kRoughness] = FixedFromDouble(0.02);
    r.downsampleX = {1, 2};
    r.pixelAspect = {10, 11};
}

// Appends, so one case can hold several faults. The cases below expect the injected code back,
// which means the module must pass a host error on unchanged.
void FailAt(RenderRequest& r, CallKind kind, int32_t nth, int32_t code) { r.faults.failAt.push_back({kind, nth, code}); }

// The order matters at the front: RenderConcurrently takes the first case and compares it with the
// first outcome of the serial run. Put new cases after it.
std::vector<FrameCase> Cases() {
    return {
        {"default_8", false, 0, MapSource::None, [](RenderRequest&) {}, 0},
        {"default_16", true, 0, MapSource::None, [](RenderRequest&) {}, 0},
        {"styled_8_padded", false, 20, MapSource::None, Styled, 0},
        {"styled_16_padded", true, 24, MapSource::None, Styled, 0},
        {"map_layer_green_8", false, 0, MapSource::Gradient,
         [](RenderRequest& r) {
             r.params.raw[param::kMapProperty] = 2;  // Green
             r.params.raw[param::kMapStrength] = FixedFromDouble(450);
             r.params.raw[param::kMapSoftness] = FixedFromDouble(40);
         },
         0},
        {"map_layer_luminance_16", true, 8, MapSource::Gradient,
         [](RenderRequest& r) {
             r.params.raw[param::kMapProperty] = 5;  // Luminance
             r.params.raw[param::kMapSoftness] = FixedFromDouble(511);  // beyond the cap of 498
             r.downsampleY = {2, 3};
         },
         0},
        {"cancel_after_rows_8", false, 0, MapSource::None,
         [](RenderRequest& r) {
             // The two cancel cases differ in this threshold, 40 here and 1 below, so they stop
             // the render at different points. Both expect cancelCode itself as the result.
             r.faults.cancelAtProgress = 40;
             r.faults.cancelCode = 1;
         },
         1},
        {"cancel_at_map_16", true, 0, MapSource::None,
         [](RenderRequest& r) {
             r.faults.cancelAtProgress = 1;
             r.faults.cancelCode = 1;
         },
         1},
        {"fail_create_world_8", false, 0, MapSource::None,
         [](RenderRequest& r) { FailAt(r, CallKind::CreateWorld, 1, 13); }, 13},
        {"fail_checkout_16", true, 0, MapSource::Gradient,
         [](RenderRequest& r) { FailAt(r, CallKind::CheckoutParam, 1, 7); }, 7},
        {"no_basic_suite_8", false, 0, MapSource::None, [](RenderRequest& r) { r.faults.noBasicSuite = true; }, 516},
        // As in the compositing host: no threads suite, so the frame stays on the calling thread.
        {"one_thread_map_layer_16", true, 0, MapSource::Gradient,
         [](RenderRequest& r) { r.faults.noRenderThreadsSuite = true; }, 0},
        // Light along an axis: the sine or cosine of a multiple of pi/2 is where C libraries
        // disagree most (mingw-w64's x87 sin and cos differ from glibc's there).
        {"light_from_0_8", false, 0, MapSource::None,
         [](RenderRequest& r) { r.params.raw[param::kLightDirection] = FixedFromDouble(0); }, 0},
        {"light_from_90_16", true, 0, MapSource::None,
         [](RenderRequest& r) {
             r.params.raw[param::kLightDirection] = FixedFromDouble(90);
             r.params.raw[param::kLightHeight] = FixedFromDouble(0);
         }, 0},
        {"light_from_270_8", false, 0, MapSource::None,
         [](RenderRequest& r) {
             r.params.raw[param::kLightDirection] = FixedFromDouble(270);
             // Written as a raw value, without FixedFromDouble, so the module receives exactly 65
             // with no conversion in between.
             r.params.raw[param::kRoughness] = 65;
         }, 0},
        {"light_from_360_16", true, 0, MapSource::None,
         [](RenderRequest& r) {
             // Not the same test as 0: two pi rounded to a double has a sine of about -2.4e-16
             // rather than 0, and such tiny results are where libraries part.
             r.params.raw[param::kLightDirection] = FixedFromDouble(360);
             r.params.raw[param::kRoughness] = 32768;
             r.params.raw[param::kSpecular] = FixedFromDouble(200);
         }, 0},
    };
}

// Copies the visible part of the rows only, so padding never reaches the hash or the comparison.
// At width 240 an 8-bit row gives 960 bytes, and the whole frame 960 * 136 = 130560.
std::vector<unsigned char> PixelBytes(const OwnedImage& image) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.World().width) * image.PixelBytes();
    std::vector<unsigned char> bytes;
    bytes.reserve(rowBytes * image.World().height);
    for (int32_t y = 0; y < image.World().height; ++y) {
        const unsigned char* row = image.Row<unsigned char>(y);
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    return bytes;
}

// The images are locals that outlive the Render call, which works on the worlds taken from them.
// Pixels are collected whatever the result code, so cancelled and failed renders are compared as
// well.
FrameOutcome RenderCase(const hostaudit::Module& module, const FrameCase& c) {
    OwnedImage input = MakeInput(c.sixteenBit, c.inputPaddingBytes);
    OwnedImage output(kWidth, kHeight, c.sixteenBit, c.inputPaddingBytes, kOutputFill);
    OwnedImage map;
    RenderRequest request;
    request.input = input.World();
    request.output = output.World();
    if (c.map == MapSource::Gradient) {
        // Assigned before World() is read below, so the request describes the gradient image and
        // not the empty one declared above.
        map = OwnedImage(kWidth, kHeight, c.sixteenBit, 0, 0);
        DrawGradient(map);
        request.mapLayer = map.World();
    }
    c.adjust(request);

    FrameOutcome frame;
    frame.name = c.name;
    frame.result = module.Render(request);
    frame.pixels = PixelBytes(output);
    frame.width = kWidth;
    frame.height = kHeight;
    frame.sixteenBit = c.sixteenBit;
    // The code is checked first, and the audit is consulted only when it matches, so problem holds
    // one cause at most. An empty problem means the case passed.
    if (frame.result.code != c.expectedCode) {
        frame.problem = "result " + std::to_string(frame.result.code) + ", expected " + std::to_string(c.expectedCode);
    } else if (!frame.result.audit.Clean()) {
        // front() needs an entry, so Clean() may be false only when problems is not empty.
        frame.problem = "host audit: " + frame.result.audit.problems.front();
    }
    return frame;
}

std::string Hex64(uint64_t v) {
    // Sixteen digits and the terminating zero. The fixed width keeps leading zeros, so equal
    // values give equal text.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Copies the bit pattern instead of converting the number, so even a last-bit difference shows,
// and 0.0 and -0.0 stay distinct.
uint64_t Bits(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

// The 64-bit FNV-1a hash: xor first, then multiply, wrapping modulo 2^64. Empty input returns the
// starting value.
uint64_t Fnv1a64(const std::vector<unsigned char>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

std::vector<FrameOutcome> RenderFrameSet(const hostaudit::Module& module) {
    std::vector<FrameOutcome> frames;
    for (const FrameCase& c : Cases()) frames.push_back(RenderCase(module, c));
    return frames;
}

// Returns an empty string for equal frames. Needs unpadded pixels of four channels each, and a
// width above 0 once something differs.
std::string DiffFrame(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int32_t width,
                      bool sixteenBit) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    const std::size_t channelBytes = sixteenBit ? 2 : 1;
    const std::size_t channels = a.size() / channelBytes;
    const auto value = [channelBytes](const std::vector<unsigned char>& f, std::size_t i) {
        uint16_t v = f[i * channelBytes];
        // Reads the two bytes in the machine's own order; memcpy avoids any alignment demand on
        // the byte buffer.
        if (channelBytes == 2) std::memcpy(&v, &f[i * 2], sizeof v);
        return static_cast<long>(v);
    };
    // first starts at channels, an index no channel has, which stands for "no difference yet".
    std::size_t first = channels, differing = 0;
    long largest = 0;
    for (std::size_t i = 0; i < channels; ++i) {
        const long va = value(a, i), vb = value(b, i);
        if (va != vb) {
            if (first == channels) first = i;
            ++differing;
            largest = std::max(largest, std::labs(va - vb));
        }
    }
    if (differing == 0) return {};
    // Channel index to pixel: at width 240, first = 1925 gives pixel 481, reported as (1, 2). All
    // four channels of that pixel are printed, not just the differing one.
    const std::size_t pixel = first / 4;
    std::ostringstream text;
    text << differing << " channel values differ; first at pixel (" << pixel % static_cast<std::size_t>(width) << ", "
         << pixel / static_cast<std::size_t>(width) << ") ARGB";
    for (const auto* f : {&a, &b})
        text << (f == &a ? " " : " vs ") << "(" << value(*f, pixel * 4) << ", " << value(*f, pixel * 4 + 1) << ", "
             << value(*f, pixel * 4 + 2) << ", " << value(*f, pixel * 4 + 3) << ")";
    text << "; largest difference " << largest;
    return text.str();
}

std::string RenderConcurrently(const hostaudit::Module& module, const FrameOutcome& reference, int32_t threads) {
    const FrameCase c = Cases().front();
    // Sized before any thread starts and never resized, so each worker writes its own slot without
    // a lock. The slots are read only after all joins.
    std::vector<FrameOutcome> copies(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int32_t i = 0; i < threads; ++i) {
        // i is captured by value because the loop changes it while workers run; the shared case is
        // only read.
        workers.emplace_back([&, i] { copies[static_cast<std::size_t>(i)] = RenderCase(module, c); });
    }
    for (std::thread& t : workers) t.join();
    for (int32_t i = 0; i < threads; ++i) {
        const FrameOutcome& copy = copies[static_cast<std::size_t>(i)];
        if (!copy.problem.empty()) return "thread " + std::to_string(i) + ": " + copy.problem;
        const std::string d = DiffFrame(copy.pixels, reference.pixels, reference.width, reference.sixteenBit);
        if (!d.empty()) return "thread " + std::to_string(i) + ": differs from the serial render: " + d;
    }
    return {};
}

// The compare step reads the name up to the first space and the shape from " size=", as in
// size=240x136x8, so both must keep this form. The rest of the line is compared as text.
std::string DescribeFrame(const FrameOutcome& f) {
    std::ostringstream line;
    line << f.name << " code=" << f.result.code << " audit=" << (f.result.audit.Clean() ? "clean" : "PROBLEM")
         << " size=" << f.width << "x" << f.height << "x" << (f.sixteenBit ? 16 : 8)
         << " calls=" << f.result.calls.size();
    // Casts 0 to kCallKindCount - 1 to CallKind, so the enum values must be contiguous from 0.
    // Kinds with no calls are left out of the line.
    for (int32_t k = 0; k < hostaudit::kCallKindCount; ++k) {
        const int32_t n = f.result.Count(static_cast<CallKind>(k));
        if (n != 0) line << " " << hostaudit::CallKindName(static_cast<CallKind>(k)) << "=" << n;
    }
    // A render that ends early may have grown hairs ahead on our host's threads, as many as time
    // allowed: its math calls are counted only for renders that run to the end.
    if (f.result.code == 0) {
        line << " sin=" << f.result.math.sin << " cos=" << f.result.math.cos << " sqrt=" << f.result.math.sqrt
             << " pow=" << f.result.math.pow;
    }
    line << " fnv1a64=" << Hex64(Fnv1a64(f.pixels));
    return line.str();
}

// One line per answer in a fixed order, because the compare step tests the whole text for
// equality.
std::string DescribeSetup(const hostaudit::Module& module) {
    std::ostringstream text;
    const hostaudit::Registration& reg = module.GetRegistration();
    text << "register calls=" << reg.calls << " result=" << reg.result << " name=" << reg.name
         << " match=" << reg.matchName << " category=" << reg.category << " entry=" << reg.entryPointName
         << " kind=" << reg.kind << " interface=" << reg.interfaceMajor << "." << reg.interfaceMinor
         << " reserved=" << reg.reservedInfo << " url=" << reg.supportUrl << "\n";
    text << "global_setup code=" << module.GlobalSetup().code << " version=" << module.Version()
         << " flags=" << module.Flags() << " flags2=" << module.Flags2() << "\n";
    text << "params_setup code=" << module.ParamsSetup().code << " count=" << module.ParamCount() << "\n";
    for (const hostaudit::DeclaredParam& p : module.Params()) {
        text << "param id=" << p.Id() << " type=" << p.Type() << " label=" << p.label << " text=" << p.text
             << " flags=" << p.record.flags << "\n";
    }
    std::string about = module.About();
    for (char& ch : about) {
        // Carriage returns become a visible mark, which keeps them from breaking the line in the
        // output.
        if (ch == '\r') ch = '|';
    }
    text << "about " << about << "\n";
    return text.str();
}

std::string ProbeMath() {
    // Through pointers, as the module calls them, so the compiler folds nothing.
    double (*volatile sinFn)(double) = &::sin;
    double (*volatile cosFn)(double) = &::cos;
    double (*volatile sqrtFn)(double) = &::sqrt;
    double (*volatile powFn)(double, double) = &::pow;
    std::ostringstream text;
    // Writes the function name, the argument bits and the result bits. The name must come first,
    // since the compare step groups differences by the first word.
    auto put1 = [&](const char* name, double (*fn)(double), double x) {
        text << name << " " << Hex64(Bits(x)) << " " << Hex64(Bits(fn(x))) << "\n";
    };
    for (int32_t i = -2000; i <= 2000; ++i) {
        const double x = i * 0.00314159 + i * 1e-9;  // -6.28 to 6.28, irregular low bits
        put1("sin", sinFn, x);
        put1("cos", cosFn, x);
    }
    for (int32_t i = -360; i <= 360; ++i) {
        // At i = 90 the argument is pi/2 rounded to a double, whose cosine is about 6e-17 instead
        // of 0. The sweep above only comes near such points: i = 500 gives 1.5707955.
        const double x = i * (3.141592653589793 / 180.0);  // whole degrees, as angles arrive
        put1("sin", sinFn, x);
        put1("cos", cosFn, x);
    }
    // From exactly 0 up to about 1462.
    for (int32_t i = 0; i <= 2000; ++i) put1("sqrt", sqrtFn, i * 0.731 + 1e-7 * i);
    for (int32_t b = 0; b <= 60; ++b) {
        for (int32_t e = 0; e <= 40; ++e) {
            // Includes both ends: b = 0 gives 0 and b = 60 gives exactly 1.
            const double base = b / 60.0;           // cosines and shading terms in [0, 1]
            // From 0.5 to 108.5 in steps of 2.7; with 61 bases this makes 2501 pow lines.
            const double exponent = 0.5 + e * 2.7;  // roughness exponents
            text << "pow " << Hex64(Bits(base)) << " " << Hex64(Bits(exponent)) << " "
                 << Hex64(Bits(powFn(base, exponent))) << "\n";
        }
    }
    return text.str();
}

}  // namespace tressa::proof
