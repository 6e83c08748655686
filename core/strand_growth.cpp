/*
 * Works out the path and colours of one hair and passes its segments on. SetUpLight prepares the
 * light, which reaches GrowStrand through the GrowthContext. GrowStrand takes a starting direction
 * from the map slope and noise, then walks from root to tip, bending the hair by its weight and
 * colouring each segment with ShadeColor. Segments go to the sink if there is one, else straight
 * into the output.
 */
#include "strand_growth.h"

#include <algorithm>
#include <cmath>

#include "strand_rasterizer.h"

namespace tressa {

LightSetup SetUpLight(const HairSettings& settings, const RenderMath& math) {
    // A light direction of 0 at height 0 gives theta = 180 degrees, so the light points along
    // negative y. As the height nears 1 or -1, f shrinks to 0 and only z is left.
    const double theta = (180.0 - settings.lightDirection) * 0.017453292519943295;
    const double h = settings.lightHeight;
    const double f = h >= 0.0 ? 1.0 - h : 1.0 + h;
    LightVector light{math.sin(theta) * f, math.cos(theta) * f, h};
    const double len = math.sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
    if (len != 0.0) {
        const double inverse = 1.0 / len;
        light.x *= inverse;
        light.y *= inverse;
        light.z *= inverse;
    }
    // The weaker the map, the larger z and the less the slope tilts a hair: strength 0 gives
    // 10000, strength 1 about 1. The small term prevents a division by zero.
    return LightSetup{light, 1.0 / (std::fabs(settings.mapStrength) + 0.0001)};
}

namespace {

constexpr double kMaxWalk = 64.0;

// Shade Y maps the colour: 0 or less black, 0.5 the colour itself, 1 or more white.
template <typename Pixel>
Pixel ShadeColor(const Pixel& base, float shade) {
    using Traits = DepthTraits<Pixel>;
    using Channel = typename Traits::Channel;
    // Alpha is kept, and a shade of exactly 0.5 or NaN leaves the colour as it is. On a scale of
    // 255, a channel of 100 becomes 177 at shade 0.75 (t = 0.5) and 50 at shade 0.25.
    Pixel out = base;
    if (shade > 0.5f) {
        const float t = 2.0f * std::fmin(shade, 1.0f) - 1.0f;
        const auto lift = [t](Channel c) {
            return static_cast<Channel>(TruncToInt32(static_cast<float>(Traits::kFullScale - c) * t + static_cast<float>(c)));
        };
        out.red = lift(base.red);
        out.green = lift(base.green);
        out.blue = lift(base.blue);
    } else if (shade < 0.5f) {
        const float t = 1.0f - std::fmin(1.0f, 1.0f - 2.0f * shade);
        const auto darken = [t](Channel c) { return static_cast<Channel>(TruncToInt32(static_cast<float>(c) * t)); };
        out.red = darken(base.red);
        out.green = darken(base.green);
        out.blue = darken(base.blue);
    }
    return out;
}

}  // namespace

template <typename Pixel>
void GrowStrand(const HairSeed<Pixel>& seed, const GrowthContext& context, const SegmentSink<Pixel>* sink) {
    using Traits = DepthTraits<Pixel>;
    const HairSettings& s = context.settings;
    const LightVector& light = context.light.light;
    const RenderMath& math = context.math;

    const MapSlope slope =
        MapSlopeAt(context.map, seed.cellPixelX, seed.cellPixelY, context.scale.scaleX, context.scale.scaleY);
    double dx = slope.slopeX;
    double dy = slope.slopeY;
    double dz = context.light.directionZ;
    const double n = s.addNoise;
    // Noise is blended in by n: at 1 the slope no longer counts and the direction is all noise.
    if (n > 0.0) {
        const double q = n * 0.015625;
        dx = dx * (1.0 - n) + q * seed.noiseX;
        dy = dy * (1.0 - n) + q * seed.noiseY;
        dz = q * seed.noiseZ + (1.0 - n) * dz;
    }
    const double k = 1.0 / (math.sqrt(dx * dx + dy * dy + dz * dz) + 0.0000001);
    const double ux = k * dx, uy = k * dy, uz = k * dz;
    // Taken from the starting direction, so the diffuse part is the same along the whole hair, and
    // one that starts out facing away from the light gets ambient only.
    const double facing = ux * light.x + uy * light.y + uz * light.z;
    const double ux2 = ux * ux;
    const double uz2 = uz * uz;

    double strandLength = (seed.rootAlpha + Traits::kLengthOffset) * s.length * Traits::kLengthFactor;
    if (n > 0.0) strandLength *= seed.noiseLength * n + 1.0;
    // Valid settings end a walk by W = 18.75 (35 for 16-bit alpha above full scale); a stored Length
    // or Add Noise far beyond its range is cut at W = 64, about 640 segments, instead of billions.
    const double walkLimit = std::min(strandLength * 0.0625, kMaxWalk);

    // w decides the bend and the end of the walk, not the segment length: the direction is
    // normalised, so a segment spans at most 16 pixels at full resolution.
    const double stepX = 16.0 * context.scale.scaleX;
    const double stepY = 16.0 * context.scale.scaleY;
    double px = seed.rootX, py = seed.rootY;
    double w = 0.0;
    // The test comes last, so even a length of 0 draws one segment. A limit of 0.25 gives three,
    // at w = 0.1, 0.2 and 0.25.
    do {
        const double next = w + 0.1;
        w = walkLimit < next ? walkLimit : next;
        // The pull grows with the square of w and is added to the starting direction, not to the
        // last one: weight 2 at w = 0.5 adds 0.5.
        const double vy0 = uy + w * s.weight * w;
        const double inverse = 1.0 / (math.sqrt(ux2 + vy0 * vy0 + uz2) + 0.000001);
        const double vx = ux * inverse, vy = vy0 * inverse, vz = uz * inverse;

        double shade;
        if (facing < 0.0) {
            shade = s.ambient;
        } else {
            double highlight = 0.0;
            if (s.specular > 0.0) {
                // The z part of the light mirrored about the strand's direction. The highlight is
                // strongest where this is 0, that is, where the mirrored light lies in the image
                // plane.
                const double rz = (1.0 - 2.0 * (vz * vz)) * light.z - 2.0 * vz * (vx * light.x + vy * light.y);
                const double b = 1.0 - std::fabs(rz);
                if (b > 0.0) highlight = math.pow(b, s.specularExponent);
            }
            shade = highlight * s.specular + facing * s.diffuse + s.ambient;
        }
        const Pixel color = ShadeColor(seed.hairColor, static_cast<float>(shade));

        const double nx = px + vx * stepX;
        const double ny = py + vy * stepY;
        const StrandSegment segment{px, py, nx, ny};
        if (sink != nullptr) {
            sink->emit(sink->context, segment, s.thicknessPixels, color);
        } else {
            DrawStrandSegment<Pixel>(segment, s.thicknessPixels, context.output, color);
        }
        px = nx;
        py = ny;
    } while (walkLimit > w);
}

template void GrowStrand<Pixel8>(const HairSeed<Pixel8>&, const GrowthContext&, const SegmentSink<Pixel8>*);
template void GrowStrand<Pixel16>(const HairSeed<Pixel16>&, const GrowthContext&, const SegmentSink<Pixel16>*);

}  // namespace tressa
