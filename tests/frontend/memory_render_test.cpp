// The plain services the front ends render with give the frames the recording services give.
#include "memory_render.h"

#include <gtest/gtest.h>

#include "case_name.h"
#include "frame_difference.h"
#include "memory_services.h"
#include "parameter_table.h"

namespace tressa {
namespace {

// Makes a repeatable test layer; the seed shifts the pattern so that input and map differ. Every
// third diagonal is transparent, and the other alphas run from 156 to 255: with seed 1, x = 1 and
// y = 0 gives 255 - 5 = 250.
OwnedImage Layer(int32_t width, int32_t height, bool sixteenBit, int32_t seed, int32_t padding = 0) {
    OwnedImage image(width, height, sixteenBit, padding, 0x3C);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = (x * 37 + y * 91 + seed * 13) % 256;
            const int32_t a = (x + y + seed) % 3 == 0 ? 0 : 255 - (x * 5) % 100;
            // The 16-bit samples must stay within 32768. 255 x 128 = 32640 does, and x * 700 does
            // up to x = 46, the last column of the widest layer used here.
            if (sixteenBit) {
                image.Row<Pixel16>(y)[x] = {static_cast<uint16_t>(a * 128), static_cast<uint16_t>(v * 128),
                                            static_cast<uint16_t>((255 - v) * 128), static_cast<uint16_t>(x * 700)};
            } else {
                image.Row<Pixel8>(y)[x] = {static_cast<uint8_t>(a), static_cast<uint8_t>(v),
                                           static_cast<uint8_t>(255 - v), static_cast<uint8_t>(x * 3)};
            }
        }
    }
    return image;
}

// The padding applies to the input and to both outputs; the map has none.
struct Case {
    const char* name;
    bool sixteenBit;
    bool mapLayer;
    int32_t padding;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
class PlainServices : public testing::TestWithParam<Case> {};

// Renders the same job twice, once through RenderInMemory and once through RenderFrame with
// MemoryServices, and compares the results.
TEST_P(PlainServices, RenderTheFramesOfTheRecordingServices) {
    const Case& c = GetParam();
    const OwnedImage input = Layer(47, 31, c.sixteenBit, 1, c.padding);
    const OwnedImage map = Layer(20, 45, c.sixteenBit, 2);  // another size: the copy stretches it
    ParamValues params;
    FillDefaults(params);
    // The shift puts the whole number above 16 bits of fraction.
    params.raw[param::kDensity] = 300 << 16;
    params.raw[param::kMapSoftness] = 3 << 16;
    const ImageWorld* layer = c.mapLayer ? &map.World() : nullptr;

    // Both outputs start from the same 0x77 fill. The byte comparison at the end depends on it,
    // since padding the render leaves alone keeps this value.
    OwnedImage plain(47, 31, c.sixteenBit, c.padding, 0x77);
    ASSERT_EQ(RenderInMemory(input.World(), plain.World(), params, {1, 2}, {1, 1}, {10, 11}, layer), 0);

    OwnedImage recorded(47, 31, c.sixteenBit, c.padding, 0x77);
    MemoryServices services(layer);
    // The time and scale pairs, settings and images must match the RenderInMemory call above, or
    // the two frames differ for reasons unrelated to the services.
    const RenderJob job{{1, 2}, {1, 1}, {10, 11}, ToSettingValues(params), input.World(), recorded.World(), services.Bind()};
    ASSERT_EQ(RenderFrame(job), 0);
    EXPECT_EQ(FrameDifference(plain, recorded), "");
    EXPECT_TRUE(plain.Bytes() == recorded.Bytes()) << "the row padding differs";
}
// Padding of 4 bytes is one 8-bit pixel and 8 bytes is one 16-bit pixel.
INSTANTIATE_TEST_SUITE_P(Frames, PlainServices,
                         testing::Values(Case{"Eight", false, false, 0}, Case{"SixteenPadded", true, false, 8},
                                         Case{"EightWithMap", false, true, 4}, Case{"SixteenWithMap", true, true, 0}),
                         test::NameOf());

// A non-zero progress answer ends the render with that answer, as with a host.
TEST(PlainServicesProgress, AnswerStopsTheRender) {
    const OwnedImage input = Layer(16, 12, false, 3);
    OwnedImage output(16, 12, false);
    ParamValues params;
    FillDefaults(params);
    MemoryRenderServices services;
    // 7 is neither 0 nor a usual error code such as 1, so the test passes only if the answer
    // itself is handed back.
    services.progressAnswer = [](int32_t, int32_t) { return 7; };
    const RenderJob job{{1, 1}, {1, 1}, {1, 1}, ToSettingValues(params), input.World(), output.World(), services.Bind()};
    EXPECT_EQ(RenderFrame(job), 7);
}

}  // namespace
}  // namespace tressa
