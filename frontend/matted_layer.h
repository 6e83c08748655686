// The layer as a render takes it: a matte put into its alpha at full size, then reduced; and for
// --over the layer with its own alpha at the render's size, to go under the hair. The tool and the
// Python module both prepare their layers here, so the order (plate first, matte before the
// reduction) is one.
#pragma once

#include <cstdint>

#include "matte.h"
#include "owned_image.h"

namespace tressa {

struct MattedLayer {
    OwnedImage layer;
    OwnedImage plate;  // empty unless asked for
};

// full: the layer at the render depth, full size. matte: null for none. matteFile: the matte's
// image at the same depth (any size), or null when the matte is a channel of the layer itself.
MattedLayer PrepareLayer(OwnedImage full, const MatteChoice* matte, const OwnedImage* matteFile, bool plate,
                         int32_t factorX, int32_t factorY);

}  // namespace tressa
