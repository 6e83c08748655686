#include "layer_files.h"

#include "box_reduce.h"
#include "depth_conversion.h"
#include "png_io.h"
#include "render_run.h"

namespace tressa::cli {

OwnedImage ReadFileAtDepth(const std::string& path, const char* role, bool sixteenBit, const std::string& prefix) {
    try {
        return ToRenderDepth(imageio::ReadPng(path), sixteenBit);
    } catch (const imageio::PngError& e) {
        throw FrameInputError(prefix + role + " " + e.what());
    }
}

OwnedImage ReadLayerFile(const std::string& path, const char* role, bool sixteenBit, int32_t factorX,
                         int32_t factorY, const std::string& prefix) {
    OwnedImage full = ReadFileAtDepth(path, role, sixteenBit, prefix);
    if (factorX == 1 && factorY == 1) return full;
    return BoxReduce(full, factorX, factorY);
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
