// Growing, shading and drawing one hair.
#pragma once

#include <cstdint>

#include "hairfall_map.h"
#include "pixel.h"
#include "render_math.h"
#include "render_settings.h"
#include "strand_rasterizer.h"

namespace tressa {

template <typename Pixel>
struct HairSeed {
    double rootX, rootY;
    int32_t cellPixelX, cellPixelY;  // the grid pixel tested for opacity; the slope is sampled here
    int32_t rootAlpha;
    double noiseX, noiseY, noiseZ;
    double noiseLength;
    Pixel hairColor;
};

// Direction toward the light, unit length after set-up.
struct LightVector {
    double x, y, z;
};

struct LightSetup {
    LightVector light;
    double directionZ;  // z of every hair's unnormalised starting direction
};

LightSetup SetUpLight(const HairSettings& settings, const RenderMath& math);

// Everything a hair reads that is fixed for the whole render.
struct GrowthContext {
    const HairSettings& settings;
    const ScaleInfo& scale;
    LightSetup light;
    const HairfallMap& map;
    const ImageWorld& output;
    const RenderMath& math;
};

// Where a hair's segments go, root first. Without a sink they are drawn into the output at once.
template <typename Pixel>
struct SegmentSink {
    void* context;
    void (*emit)(void* context, const StrandSegment& segment, double radius, const Pixel& color);
};

template <typename Pixel>
void GrowStrand(const HairSeed<Pixel>& seed, const GrowthContext& context, const SegmentSink<Pixel>* sink = nullptr);

}  // namespace tressa
