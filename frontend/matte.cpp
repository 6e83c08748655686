/*
 * Turns a matte's text form into a choice of channel, and writes that channel into a layer's
 * alpha. The public functions pick the pixel type from the image's depth and hand over to
 * templates, so both depths follow one set of rules. ValueOf is the single place where a pixel
 * becomes a matte value, shared by MatteValue and ApplyMatte. LayerCoverage reads the alpha as it
 * stands, so it must be called after ApplyMatte to see the matte's effect.
 */
#include "matte.h"

#include <array>
#include <stdexcept>

#include "nearest_stretch.h"

namespace tressa {
namespace {

constexpr std::string_view kInversePrefix = "inverse-";

struct ChannelName {
    std::string_view name;
    MatteChannel channel;
};
// One table serves both reading and writing names, so that text from MatteChannelName is
// understood by FindChannel. A new channel also needs a case in ValueOf.
constexpr std::array<ChannelName, 5> kChannels = {{{"alpha", MatteChannel::kAlpha},
                                                  {"red", MatteChannel::kRed},
                                                  {"green", MatteChannel::kGreen},
                                                  {"blue", MatteChannel::kBlue},
                                                  {"luminance", MatteChannel::kLuminance}}};

// Matches exact, lower-case names only. `inverse` is set even when the channel turns out to be
// unknown, so it means something only when the result is true.
bool FindChannel(std::string_view text, MatteChannel* channel, bool* inverse) {
    *inverse = text.substr(0, kInversePrefix.size()) == kInversePrefix;
    if (*inverse) text.remove_prefix(kInversePrefix.size());
    for (const ChannelName& c : kChannels) {
        if (c.name == text) {
            *channel = c.channel;
            return true;
        }
    }
    return false;
}

// Reads one channel and clamps it before inverting, because kFull - v would wrap in unsigned
// arithmetic for a larger v. Pure red at 8 bits has luminance (2126 x 255 + 5000) / 10000 = 54,
// and its inverse is 255 - 54 = 201.
template <typename Pixel>
uint32_t ValueOf(const Pixel& p, MatteChannel channel, bool inverse) {
    constexpr uint32_t kFull = static_cast<uint32_t>(DepthTraits<Pixel>::kFullScale);
    uint32_t v = 0;
    switch (channel) {
        case MatteChannel::kAlpha: v = p.alpha; break;
        case MatteChannel::kRed: v = p.red; break;
        case MatteChannel::kGreen: v = p.green; break;
        case MatteChannel::kBlue: v = p.blue; break;
        case MatteChannel::kLuminance:
            // Rec. 709 weights; at most (10000 x 32768 + 5000) / 10000, so 32 bits hold every sum.
            v = (2126u * p.red + 7152u * p.green + 722u * p.blue + 5000u) / 10000u;
            break;
    }
    // A file may hold more than full scale at 16 bits only through a fault elsewhere; never wrap.
    if (v > kFull) v = kFull;
    return inverse ? kFull - v : v;
}

template <typename Pixel>
void Apply(OwnedImage& layer, const OwnedImage* matte, MatteChannel channel, bool inverse) {
    using Channel = typename DepthTraits<Pixel>::Channel;
    // Declared outside the branch because `source` may point to it until the loop ends.
    OwnedImage stretched;
    const OwnedImage* source = matte;
    if (matte != nullptr && (matte->Width() != layer.Width() || matte->Height() != layer.Height())) {
        stretched = OwnedImage(layer.Width(), layer.Height(), layer.SixteenBit());
        CopyImageNearest(matte->World(), stretched.World());
        source = &stretched;
    }
    for (int32_t y = 0; y < layer.Height(); ++y) {
        Pixel* row = layer.Row<Pixel>(y);
        // Without a matte the layer is read and written in the same row. This works because each
        // pixel's value is computed in full before its own alpha is replaced, and no pixel depends
        // on another.
        const Pixel* from = source != nullptr ? source->Row<Pixel>(y) : row;
        for (int32_t x = 0; x < layer.Width(); ++x) {
            row[x].alpha = static_cast<Channel>(ValueOf(from[x], channel, inverse));
        }
    }
}

template <typename Pixel>
Coverage CoverageOf(const OwnedImage& layer) {
    constexpr uint32_t kFull = static_cast<uint32_t>(DepthTraits<Pixel>::kFullScale);
    bool opaque = false, transparent = false, partial = false;
    // The scan ends after the first row that settles the answer as mixed; only a uniform layer is
    // read to the end.
    for (int32_t y = 0; y < layer.Height() && !partial; ++y) {
        const Pixel* row = layer.Row<Pixel>(y);
        for (int32_t x = 0; x < layer.Width(); ++x) {
            const uint32_t a = row[x].alpha;
            if (a >= kFull) opaque = true;
            else if (a == 0) transparent = true;
            else partial = true;
        }
        // Opaque and transparent pixels together count as mixed even with no value in between. The
        // flags last across rows, so the two may lie in different rows.
        if (opaque && transparent) partial = true;
    }
    // A layer without pixels has set no flag and would otherwise be reported as all transparent.
    if (partial || layer.Width() == 0 || layer.Height() == 0) return Coverage::kMixed;
    return opaque ? Coverage::kAllOpaque : Coverage::kAllTransparent;
}

}  // namespace

std::string MatteChannelName(MatteChannel channel, bool inverse) {
    for (const ChannelName& c : kChannels) {
        if (c.channel == channel) return (inverse ? std::string(kInversePrefix) : std::string()) + std::string(c.name);
    }
    return {};
}

std::string MatteChoice::Text() const { return file + ":" + MatteChannelName(channel, inverse); }

std::optional<MatteChoice> ParseMatteChoice(std::string_view text, std::string* error) {
    MatteChoice choice;
    // The last colon divides the text, so "a:b.png:luminance" gives the file "a:b.png". Without a
    // colon, substr(0, npos) takes the whole text and the channel keeps its default.
    const size_t colon = text.rfind(':');
    choice.file = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) {
        const std::string_view name = text.substr(colon + 1);
        if (!FindChannel(name, &choice.channel, &choice.inverse)) {
            *error = name.empty() ? "no channel after the colon"
                                  : "unknown channel \"" + std::string(name) +
                                        "\": expected alpha, red, green, blue or luminance, or inverse-NAME "
                                        "(a file name with a colon names its channel after it, "
                                        "e.g. a:b.png:luminance)";
            return std::nullopt;
        }
    }
    // Only empty text gets here with no file and no colon. ":red" passes with an empty file,
    // meaning the layer itself, while ":" was already refused for its empty channel name.
    if (choice.file.empty() && colon == std::string_view::npos) {
        *error = "expected FILE, FILE:CHANNEL or :CHANNEL for the layer itself";
        return std::nullopt;
    }
    return choice;
}

uint32_t MatteValue(const Pixel8& p, MatteChannel channel, bool inverse) { return ValueOf(p, channel, inverse); }
uint32_t MatteValue(const Pixel16& p, MatteChannel channel, bool inverse) { return ValueOf(p, channel, inverse); }

void ApplyMatte(OwnedImage& layer, const OwnedImage* matte, MatteChannel channel, bool inverse) {
    // Apply reads both images through one pixel type, so a matte of another depth would be read
    // with the wrong pixel size.
    if (matte != nullptr && matte->SixteenBit() != layer.SixteenBit()) {
        throw std::invalid_argument("ApplyMatte: the matte and the layer differ in depth");
    }
    if (layer.SixteenBit()) Apply<Pixel16>(layer, matte, channel, inverse);
    else Apply<Pixel8>(layer, matte, channel, inverse);
}

Coverage LayerCoverage(const OwnedImage& layer) {
    return layer.SixteenBit() ? CoverageOf<Pixel16>(layer) : CoverageOf<Pixel8>(layer);
}

}  // namespace tressa
