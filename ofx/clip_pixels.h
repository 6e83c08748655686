// A host's RGBA image (8-bit, 16-bit or float; rows bottom-up from the bounds' first row, any row
// stride, straight or premultiplied) and the renderer's images, converted by the tool's rules:
// 8-bit as stored, 16-bit by the 65535-to-32768 rule, float by the float rule (colour made
// straight in double, floor(f x S + 0.5) clamped, NaN as 0) at 16 bits; out again as the tool
// writes files, premultiplied when the host's image says so.
#pragma once

#include <cstdint>

#include "ofxImageEffect.h"
#include "owned_image.h"

namespace tressa::ofx {

enum class Depth { k8, k16, kFloat };

struct ImageView {
    void* data = nullptr;
    OfxRectI bounds{};
    int32_t rowBytes = 0;
    Depth depth = Depth::k8;
    bool premultiplied = false;

    int32_t Width() const { return bounds.x2 - bounds.x1; }
    int32_t Height() const { return bounds.y2 - bounds.y1; }
};

// The depth of an OpenFX pixel depth name; false for one the plug-in does not take.
bool DepthOf(const char* name, Depth* depth);
// 8-bit images render at 8 bits, the others at 16.
inline bool RendersAt16(Depth depth) { return depth != Depth::k8; }

// The view as a layer at the render depth, top row first, colour straight. Premultiplied integer
// colour is made straight at its own scale first: round(c x full / alpha), clamped, 0 where alpha is 0.
OwnedImage ToLayer(const ImageView& view, bool sixteenBit);

// Writes `render` (whose pixels cover `frame`, top row first) into the view over `window`;
// the window's pixels outside the frame become transparent black.
void WriteRender(const OwnedImage& render, const OfxRectI& frame, const ImageView& view, const OfxRectI& window);

}  // namespace tressa::ofx
