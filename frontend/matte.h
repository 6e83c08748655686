// Mattes: the alpha a layer is given before the render, taken from one channel of the layer itself
// or of a second image, so that hair grows from a chosen part of a photo that has no alpha of its
// own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "owned_image.h"

namespace tressa {

enum class MatteChannel { kAlpha, kRed, kGreen, kBlue, kLuminance };

// The text form: SOURCE:CHANNEL, SOURCE alone or :CHANNEL.
//   SOURCE   an image file; empty: the layer itself
//   CHANNEL  alpha, red, green, blue or luminance, each also as inverse-NAME; after the last colon.
//            Default: luminance for a file (a painted matte is grey and opaque), and a channel must
//            be named for the layer itself.
// A file whose name holds a colon names its channel after it: "a:b.png:luminance".
struct MatteChoice {
    std::string file;
    MatteChannel channel = MatteChannel::kLuminance;
    bool inverse = false;

    bool FromLayer() const { return file.empty(); }
    // Back to text, as ParseMatteChoice reads it.
    std::string Text() const;
};

// The choice, or nothing with `error` set to the reason (one line, without the text itself).
std::optional<MatteChoice> ParseMatteChoice(std::string_view text, std::string* error);
// "luminance", "inverse-red", ...
std::string MatteChannelName(MatteChannel channel, bool inverse);

// One pixel's matte value at the render depth (full scale 255 or 32768). Luminance is
// (2126 R + 7152 G + 722 B + 5000) / 10000 in unsigned integers; inverse is full scale - value.
uint32_t MatteValue(const Pixel8& p, MatteChannel channel, bool inverse);
uint32_t MatteValue(const Pixel16& p, MatteChannel channel, bool inverse);

// Replaces the alpha of `layer` with the matte's channel. `matte` has the layer's depth and any
// size: a different size is stretched to the layer's by the nearest-neighbour rule of
// CopyImageNearest. Null `matte`: the layer's own channel (read before its alpha is replaced).
// Colour is left as it is.
void ApplyMatte(OwnedImage& layer, const OwnedImage* matte, MatteChannel channel, bool inverse);

// Whether hair can grow from only part of a layer: every pixel opaque, every one transparent,
// or some of each.
enum class Coverage { kMixed, kAllOpaque, kAllTransparent };
Coverage LayerCoverage(const OwnedImage& layer);

}  // namespace tressa
