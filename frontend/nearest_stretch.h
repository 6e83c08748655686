// The whole of one image over the whole of another by nearest neighbour: the copy our own hosts
// give the renderer when the Map Layer's size differs from the output's.
#pragma once

#include "pixel.h"

namespace tressa {

// Equal sizes copy exactly; otherwise destination pixel (x, y) takes source pixel
// ((2x + 1) * sw / (2 dw), (2y + 1) * sh / (2 dh)). Both images have the same depth.
void CopyImageNearest(const ImageWorld& source, const ImageWorld& destination);

}  // namespace tressa
