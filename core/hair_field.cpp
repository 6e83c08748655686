#include "hair_field.h"

namespace tressa {

template <typename Pixel>
Pixel HairColor(const Pixel& input, const HairSettings& settings) {
    using Channel = typename DepthTraits<Pixel>::Channel;
    const float inheritance = settings.colorInheritance;
    const auto mix = [inheritance](int32_t p, int32_t k) {
        const int32_t d = p - k;
        return static_cast<Channel>(TruncToInt32(static_cast<float>(d) * inheritance + static_cast<float>(k)));
    };
    Pixel color;
    color.red = mix(input.red, settings.color[0]);
    color.green = mix(input.green, settings.color[1]);
    color.blue = mix(input.blue, settings.color[2]);
    color.alpha = static_cast<Channel>(TruncToInt32(static_cast<double>(input.alpha) * settings.opacity));
    return color;
}

template <typename Pixel>
int32_t GenerateHairField(const GrowthContext& context, const ImageWorld& input, const ProgressService& progress,
                          const SegmentSink<Pixel>* sink) {
    const HairSettings& s = context.settings;
    HairRandom random;
    const int32_t twoThirds = 2 * input.height;
    const int32_t total = 3 * input.height;
    for (int32_t r = 0; r < s.gridRows; ++r) {
        const double originY = r * s.cellHeight;
        const int32_t y0 = TruncToInt32(originY);
        const Pixel* row = (input.pixels != nullptr && y0 >= 0 && y0 < input.height) ? RowOf<const Pixel>(input, y0)
                                                                                      : nullptr;
        for (int32_t c = 0; c < s.gridColumns; ++c) {
            const double originX = c * s.cellWidth;
            HairSeed<Pixel> seed;
            seed.noiseX = random.NextDraw();
            seed.noiseY = random.NextDraw();
            seed.noiseZ = random.NextDraw();
            seed.noiseLength = random.NextDraw();
            const double jitterX = random.NextDraw();
            const double jitterY = random.NextDraw();
            const int32_t x0 = TruncToInt32(originX);
            if (row == nullptr || x0 < 0 || x0 >= input.width) continue;
            const Pixel& pixel = row[x0];
            if (pixel.alpha == 0) continue;
            seed.hairColor = HairColor(pixel, s);
            seed.rootX = jitterX * s.cellWidth + originX;
            seed.rootY = jitterY * s.cellHeight + originY;
            seed.cellPixelX = x0;
            seed.cellPixelY = y0;
            seed.rootAlpha = pixel.alpha;
            GrowStrand(seed, context, sink);
        }
        const int32_t current = TruncToInt32(static_cast<double>(twoThirds) + r * s.cellHeight);
        const int32_t answer = progress.progress(progress.context, current, total);
        if (answer != 0) return answer;
    }
    return 0;
}

template Pixel8 HairColor<Pixel8>(const Pixel8&, const HairSettings&);
template Pixel16 HairColor<Pixel16>(const Pixel16&, const HairSettings&);
template int32_t GenerateHairField<Pixel8>(const GrowthContext&, const ImageWorld&, const ProgressService&,
                                          const SegmentSink<Pixel8>*);
template int32_t GenerateHairField<Pixel16>(const GrowthContext&, const ImageWorld&, const ProgressService&,
                                           const SegmentSink<Pixel16>*);

}  // namespace tressa
