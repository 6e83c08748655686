/*
 * Converts whole images between PNG and render depths, channel by channel, through the header's
 * rounding helpers. In the two render conversions, bitDepth picks the source: 8 reads pixels8,
 * anything else reads pixels16. The result is a new vector in the same pixel order.
 */
#include "pixel_depth.h"

namespace tressa::imageio {

std::vector<Pixel8> ToRender8(const PngImage& image) {
    if (image.bitDepth == 8) return image.pixels8;
    std::vector<Pixel8> out(image.pixels16.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const PngPixel16& p = image.pixels16[i];
        // Rounds to nearest: 32768 gives (32768 * 255 + 32767) / 65535 = 128.
        out[i] = {Png16ToRender8(p.alpha), Png16ToRender8(p.red), Png16ToRender8(p.green), Png16ToRender8(p.blue)};
    }
    return out;
}

std::vector<Pixel16> ToRender16(const PngImage& image) {
    if (image.bitDepth == 8) {
        std::vector<Pixel16> out(image.pixels8.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const Pixel8& p = image.pixels8[i];
            // 255 reaches the full 32768; 128 gives (128 * 32768 + 127) / 255 = 16448.
            out[i] = {Png8ToRender16(p.alpha), Png8ToRender16(p.red), Png8ToRender16(p.green), Png8ToRender16(p.blue)};
        }
        return out;
    }
    std::vector<Pixel16> out(image.pixels16.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const PngPixel16& p = image.pixels16[i];
        out[i] = {Png16ToRender16(p.alpha), Png16ToRender16(p.red), Png16ToRender16(p.green), Png16ToRender16(p.blue)};
    }
    return out;
}

std::vector<PngPixel16> ToPng16(const Pixel16* pixels, size_t count) {
    std::vector<PngPixel16> out(count);
    for (size_t i = 0; i < count; ++i) {
        const Pixel16& p = pixels[i];
        // 16384 becomes 32768; channels above 32768 clamp to 65535.
        out[i] = {Render16ToPng16(p.alpha), Render16ToPng16(p.red), Render16ToPng16(p.green), Render16ToPng16(p.blue)};
    }
    return out;
}

}  // namespace tressa::imageio
