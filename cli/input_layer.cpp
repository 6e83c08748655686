/*
 * Prepares the layer the module reads and the plate that --over composites on, by passing the
 * run's matte and reduction to PrepareLayer, and words the warning for a layer of uniform
 * coverage.
 */
#include "input_layer.h"

#include "matted_layer.h"

namespace tressa::cli {

InputLayer PrepareInput(OwnedImage full, const RunContext& c, const OwnedImage* matteFile) {
    // Without a matte or a reduction the plate is the layer as read: no copy of it (the module only
    // reads its input).
    const bool ownPlate = c.over && (c.matte || c.factor.x != 1 || c.factor.y != 1);
    // `full` is moved from, so a caller that needs the image again must pass a copy. Without
    // --matte a null goes in place of the matte's description.
    MattedLayer prepared = PrepareLayer(std::move(full), c.matte ? &*c.matte : nullptr, matteFile, ownPlate,
                                        c.factor.x, c.factor.y);
    return {std::move(prepared.layer), std::move(prepared.plate)};
}

std::string CoverageWarning(const OwnedImage& layer, const RunContext& c) {
    const Coverage coverage = LayerCoverage(layer);
    // Mixed coverage is the ordinary case and gives the empty string that WarnOnce skips.
    if (coverage == Coverage::kMixed) return {};
    const std::string what = c.matte ? "the layer with --matte " + c.matte->Text() : std::string("the input");
    if (coverage == Coverage::kAllOpaque) {
        return "warning: " + what +
               " is opaque everywhere, so hair grows from the whole frame; give a matte to choose where, "
               "e.g. --matte :inverse-luminance or --matte matte.png:luminance (-q hides this)";
    }
    return "warning: " + what +
           " is transparent everywhere, so no hair grows from it; give a matte to choose where, e.g. "
           "--matte :luminance or --matte matte.png:luminance (-q hides this)";
}

}  // namespace tressa::cli
