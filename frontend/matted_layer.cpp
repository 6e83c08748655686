/*
 * Prepares a render's layer and, on request, its plate from one full-size image.
 */
#include "matted_layer.h"

#include <utility>

#include "box_reduce.h"

namespace tressa {

MattedLayer PrepareLayer(OwnedImage full, const MatteChoice* matte, const OwnedImage* matteFile, bool plate,
                         int32_t factorX, int32_t factorY) {
    MattedLayer out;
    if (plate) out.plate = BoxReduce(full, factorX, factorY);
    if (matte != nullptr) ApplyMatte(full, matteFile, matte->channel, matte->inverse);
    // At a factor of 1 x 1 the pixels are moved, not copied; `full` is not used afterwards.
    out.layer = factorX == 1 && factorY == 1 ? std::move(full) : BoxReduce(full, factorX, factorY);
    return out;
}

}  // namespace tressa
