#include "input_layer.h"

#include "box_reduce.h"

namespace tressa::cli {
namespace {

OwnedImage Reduce(OwnedImage image, const Downsample& factor) {
    if (factor.x == 1 && factor.y == 1) return image;
    return BoxReduce(image, factor.x, factor.y);
}

}  // namespace

InputLayer PrepareInput(OwnedImage full, const RunContext& c, const OwnedImage* matteFile) {
    InputLayer in;
    if (c.over) in.plate = BoxReduce(full, c.factor.x, c.factor.y);
    if (c.matte) ApplyMatte(full, matteFile, c.matte->channel, c.matte->inverse);
    in.layer = Reduce(std::move(full), c.factor);
    return in;
}

std::string CoverageWarning(const OwnedImage& layer, const RunContext& c) {
    const Coverage coverage = LayerCoverage(layer);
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
