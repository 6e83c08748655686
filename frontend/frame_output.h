// A rendered frame written as the tool writes its outputs, shared by the tool and the Python
// module so that both give the same bytes for the same options.
#pragma once

#include <string>
#include <vector>

#include "file_image.h"
#include "image_writer.h"
#include "owned_image.h"
#include "png_writer.h"

namespace tressa {

// What each format carries of the input's colour metadata; the values it cannot hold are named in
// the result's `dropped`.
imageio::ColorInfo CarriedColor(imageio::OutputFormat format, const imageio::ColorInfo& color);

// Writes a rendered frame (rows unpadded) atomically in `format`, with the input's colour metadata
// where the format holds it; OpenEXR is half unless `floatOutput`. A 16-bit frame for an integer
// format is turned into the file's scale in place: the frame is not used after it is written, and
// a second image-sized buffer would raise the peak memory by a third; float samples, and a 16-bit
// frame's 8-bit JPEG samples, are made a strip at a time as the writer asks. Throws ToolError (exit 2)
// when the format cannot hold the frame (JPEG and any transparent pixel, "<prefix><path>: ..."),
// imageio::ImageError when the file cannot be written. Returns what of `color` the format could not
// hold (CarriedColor's `dropped`), for the caller to warn of.
std::vector<std::string> WriteFrame(const std::string& path, imageio::OutputFormat format, bool floatOutput, OwnedImage& image,
                const imageio::ColorInfo& color, const imageio::PngWriteOptions& png, const std::string& prefix = "");

}  // namespace tressa
