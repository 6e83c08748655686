#include "layer_files.h"

#include <utility>

#include "box_reduce.h"
#include "depth_conversion.h"
#include "png_io.h"
#include "render_run.h"

namespace tressa::cli {

OwnedImage ReadLayerFile(const std::string& path, const char* role, bool sixteenBit, int32_t factorX,
                         int32_t factorY, const std::string& prefix) {
    try {
        // The file's pixels are gone before the reduction: at most two images at once.
        OwnedImage image = ToRenderDepth(imageio::ReadPng(path), sixteenBit);
        return BoxReduce(std::move(image), factorX, factorY);
    } catch (const imageio::PngError& e) {
        throw FrameInputError(prefix + role + " " + e.what());
    }
}

void WriteOutput(const std::string& path, OwnedImage& image, const imageio::PngWriteOptions& options) {
    try {
        if (image.SixteenBit()) {
            ToPng16InPlace(image);
            imageio::WritePng16(path, image.Row<imageio::PngPixel16>(0), image.Width(), image.Height(), options);
        } else {
            imageio::WritePng8(path, image.Row<Pixel8>(0), image.Width(), image.Height(), options);
        }
    } catch (const imageio::PngError& e) {
        throw BadInput(e.what());
    }
}

}  // namespace tressa::cli
