#include "depth_conversion.h"

#include <cstring>

namespace tressa {
namespace {

Pixel8 To8(const imageio::PngPixel16& p) {
    return {Png16ToRender8(p.alpha), Png16ToRender8(p.red), Png16ToRender8(p.green), Png16ToRender8(p.blue)};
}

}  // namespace

OwnedImage ToRenderDepth(const imageio::PngImage& file, bool sixteenBit) {
    OwnedImage image(file.width, file.height, sixteenBit);
    const std::size_t width = static_cast<std::size_t>(file.width);
    for (int32_t y = 0; y < file.height; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * width;
        if (file.bitDepth == 8 && !sixteenBit) {
            std::memcpy(image.Row<Pixel8>(y), file.pixels8.data() + start, width * sizeof(Pixel8));
        } else if (file.bitDepth == 8) {
            Pixel16* row = image.Row<Pixel16>(y);
            for (std::size_t x = 0; x < width; ++x) {
                const Pixel8& p = file.pixels8[start + x];
                row[x] = {Png8ToRender16(p.alpha), Png8ToRender16(p.red), Png8ToRender16(p.green),
                          Png8ToRender16(p.blue)};
            }
        } else if (!sixteenBit) {
            Pixel8* row = image.Row<Pixel8>(y);
            for (std::size_t x = 0; x < width; ++x) row[x] = To8(file.pixels16[start + x]);
        } else {
            Pixel16* row = image.Row<Pixel16>(y);
            for (std::size_t x = 0; x < width; ++x) {
                const imageio::PngPixel16& p = file.pixels16[start + x];
                row[x] = {Png16ToRender16(p.alpha), Png16ToRender16(p.red), Png16ToRender16(p.green),
                          Png16ToRender16(p.blue)};
            }
        }
    }
    return image;
}

std::vector<imageio::PngPixel16> ToPng16(const OwnedImage& render16) {
    std::vector<imageio::PngPixel16> out;
    out.reserve(static_cast<std::size_t>(render16.Width()) * static_cast<std::size_t>(render16.Height()));
    for (int32_t y = 0; y < render16.Height(); ++y) {
        const Pixel16* row = render16.Row<Pixel16>(y);
        for (int32_t x = 0; x < render16.Width(); ++x) {
            const Pixel16& p = row[x];
            out.push_back({Render16ToPng16(p.alpha), Render16ToPng16(p.red), Render16ToPng16(p.green),
                           Render16ToPng16(p.blue)});
        }
    }
    return out;
}

void ToPng16InPlace(OwnedImage& render16) {
    static_assert(sizeof(Pixel16) == sizeof(imageio::PngPixel16));
    for (int32_t y = 0; y < render16.Height(); ++y) {
        Pixel16* row = render16.Row<Pixel16>(y);
        for (int32_t x = 0; x < render16.Width(); ++x) {
            Pixel16& p = row[x];
            p = Pixel16{Render16ToPng16(p.alpha), Render16ToPng16(p.red), Render16ToPng16(p.green),
                        Render16ToPng16(p.blue)};
        }
    }
}

std::vector<Pixel8> ToPng8(const std::vector<imageio::PngPixel16>& samples) {
    std::vector<Pixel8> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = To8(samples[i]);
    return out;
}

}  // namespace tressa
