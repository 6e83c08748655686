// One whole render through the module's MainEntry, driven by our own host, with every parameter
// given any 32-bit value a project file could hold, any downsample and pixel aspect rationals,
// small 8- or 16-bit layers with padded rows and arbitrary alpha, an optional map layer of another
// size and an optional cancel. The render must finish without a sanitizer report, give every
// borrowed resource back, and succeed unless it was cancelled.
//
// Input layout (fuzz_input.h: missing bytes read as 0):
//   flags      1 byte   bit 0: 16 bits; bit 1: a map layer; bit 2: cancel; bit 3: 16-bit channels
//                       above full scale (values no host sends, to show they are survived too);
//                       bit 4: the host offers no threads suite (as the compositing host)
//   sizes      4 bytes  layer width, height (1 to 12), map layer width, height (1 to 12)
//   padding    2 bytes  row padding of the layers and of the host's temporary image, in 4-byte units
//   cancel     1 byte   the progress report answered with a cancel (1-based)
//   threads    1 byte   threads the host offers a frame: below 0xF0, 1 to 4; else a value out of
//                       every range (0 = all cores, negative, huge); flags bit 4: no threads suite
//   rationals  24 bytes downsample x, downsample y, pixel aspect: int32 numerator, uint32 denominator
//   colour     4 bytes  alpha, red, green, blue
//   values     27 x 4   the raw value of parameters 1 to 27 (sliders and angles 16.16, popup, checkbox)
//   pixels     rest     the layer's bytes, then the map layer's, repeated as needed (none: all 0xFF)
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz_input.h"
#include "memory_services.h"
#include "hostaudit.h"
#include "parameter_table.h"
#include "params/param_values.h"
#include "render_settings.h"

namespace tressa::fuzz {
namespace {

using hostaudit::Module;
using hostaudit::RenderRequest;
using hostaudit::RenderResult;

// The grid never has more cells along a side than Density's largest valid value, whatever the
// other values; checked on every input before its work is bounded below.
constexpr int32_t kMaxCellsPerSide = 10000;
// Work bound for the fuzzer's own throughput, not a property of the renderer: a cell can cost 640
// segments over the whole layer, so inputs whose grid is larger get their Density reduced.
constexpr int64_t kCellBudget = 64;

const Module& TheModule() {
    static const std::unique_ptr<Module> module = Module::Load(TRESSA_MODULE_PATH);
    return *module;
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_render: %s: %s\n", what, detail.c_str());
    std::abort();
}

void FillPixels(OwnedImage& image, const uint8_t* bytes, size_t count, size_t& offset, bool overScale) {
    const bool deep = Is16Bit(image.World());
    const int32_t rowPixelBytes = image.World().width * image.PixelBytes();
    for (int32_t y = 0; y < image.World().height; ++y) {
        unsigned char* row = image.Row<unsigned char>(y);
        for (int32_t i = 0; i < rowPixelBytes; ++i) row[i] = count == 0 ? 0xFF : bytes[offset++ % count];
        if (deep && !overScale) {
            auto* channels = reinterpret_cast<uint16_t*>(row);
            for (int32_t i = 0; i < image.World().width * 4; ++i) channels[i] = channels[i] % 32769;
        }
    }
}

int64_t Cells(const ParamValues& params, bool deep, const RenderRequest& request) {
    const auto rational = [](host::HostRational r) { return ScaleRational{r.num, r.den}; };
    const ScaleInfo scale =
        MakeScaleInfo(rational(request.downsampleX), rational(request.downsampleY), rational(request.pixelAspect));
    const HairSettings s = MakeHairSettings(ToSettingValues(params), deep, scale, request.input.width, request.input.height);
    if (s.gridColumns > kMaxCellsPerSide || s.gridRows > kMaxCellsPerSide)
        Fail("grid beyond its bound", std::to_string(s.gridColumns) + " x " + std::to_string(s.gridRows));
    if (s.gridColumns <= 0 || s.gridRows <= 0) return s.gridRows > 0 ? s.gridRows : 0;  // rows still report
    return int64_t{s.gridColumns} * s.gridRows;
}

}  // namespace
}  // namespace tressa::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tressa::fuzz::TheModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tressa;
    using namespace tressa::fuzz;
    FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const bool deep = (flags & 1) != 0;
    const bool withMap = (flags & 2) != 0;
    const bool cancel = (flags & 4) != 0;
    const bool overScale = (flags & 8) != 0;
    const int32_t width = in.OneTo(12), height = in.OneTo(12);
    const int32_t mapWidth = in.OneTo(12), mapHeight = in.OneTo(12);
    const int32_t padding = (in.Byte() % 8) * 4;
    const int32_t tempPadding = (in.Byte() % 8) * 4;
    const uint8_t cancelAt = in.Byte();
    const uint8_t threads = in.Byte();

    RenderRequest request;
    request.downsampleX = {in.Take<int32_t>(), in.Take<uint32_t>()};
    request.downsampleY = {in.Take<int32_t>(), in.Take<uint32_t>()};
    request.pixelAspect = {in.Take<int32_t>(), in.Take<uint32_t>()};
    request.params.color = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
    for (int32_t id = 1; id < kParamSlots; ++id) request.params.raw[id] = in.Take<int32_t>();
    request.tempPaddingBytes = tempPadding;
    if (cancel) request.faults.cancelAtProgress = cancelAt + 1;
    static const int32_t kOddThreads[16] = {0, -1, -2, INT32_MIN, INT32_MAX, 5, 7, 8, 15, 16, 17, 63, 64, 65, 1000,
                                            1 << 20};
    request.renderThreads = threads < 0xF0 ? 1 + threads % 4 : kOddThreads[threads - 0xF0];
    request.faults.noRenderThreadsSuite = (flags & 16) != 0;

    OwnedImage input(width, height, deep, padding, 0x5C);
    OwnedImage output(width, height, deep, padding, 0xC5);
    OwnedImage map(mapWidth, mapHeight, deep, padding, 0x5C);
    size_t offset = 0;
    FillPixels(input, in.Rest(), in.RestSize(), offset, overScale);
    FillPixels(map, in.Rest(), in.RestSize(), offset, overScale);
    request.input = input.World();
    request.output = output.World();
    if (withMap) request.mapLayer = map.World();

    if (Cells(request.params, deep, request) > kCellBudget) {
        request.params.raw[param::kDensity] %= Fixed(8);
        if (Cells(request.params, deep, request) > kCellBudget) request.params.raw[param::kDensity] = 0;
    }

    const RenderResult result = TheModule().Render(request);
    if (!result.audit.Clean()) Fail("audit", result.CallLog());
    if (result.code != 0 && !cancel) Fail("render failed", result.Summary());
    return 0;
}
