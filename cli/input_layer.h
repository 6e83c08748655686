// The input as the render takes it: --matte put into its alpha at full size, then reduced by
// --downsample; and for --over the input with its own alpha at the same size, under the hair.
#pragma once

#include <string>

#include "owned_image.h"
#include "render_run.h"

namespace tressa::cli {

struct InputLayer {
    OwnedImage layer;
    OwnedImage plate;  // empty without --over, and when it would be the layer itself

    // What --over composites over: the layer, unless a matte or a reduction made them differ.
    const OwnedImage& Plate() const { return plate.Empty() ? layer : plate; }
};

// full: the input at the render depth, full size. matteFile: the matte's image at the same depth
// (any size), or null when the matte is a channel of the input itself or there is none.
InputLayer PrepareInput(OwnedImage full, const RunContext& c, const OwnedImage* matteFile);

// One line for a layer that grows hair everywhere or nowhere, naming what a matte would change;
// empty for any other layer.
std::string CoverageWarning(const OwnedImage& layer, const RunContext& c);

}  // namespace tressa::cli
