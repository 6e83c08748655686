// The tool's images to and from PNG files: a layer read at the render's depth, an output written.
#pragma once

#include <string>

#include "owned_image.h"
#include "png_writer.h"

namespace tressa::cli {

// The file's pixels at the render's depth, full size. A file that cannot be read throws
// FrameInputError "<prefix><role> <file: what is wrong>".
OwnedImage ReadFileAtDepth(const std::string& path, const char* role, bool sixteenBit, const std::string& prefix = "");
// The same reduced by the run's --downsample factors.
OwnedImage ReadLayerFile(const std::string& path, const char* role, bool sixteenBit, int32_t factorX,
                         int32_t factorY, const std::string& prefix = "");

// Writes a rendered frame (rows unpadded) atomically. A 16-bit frame is turned into the file's
// scale in place: the frame is not used after it is written, and a second image-sized buffer would
// raise the tool's peak memory by a third.
void WriteOutput(const std::string& path, OwnedImage& image, const imageio::PngWriteOptions& options);

}  // namespace tressa::cli
