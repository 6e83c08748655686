#include "layer_files.h"

#include <iostream>

#include "box_reduce.h"
#include "depth_conversion.h"
#include "image_reader.h"
#include "image_writer.h"

namespace tressa::cli {
namespace {

bool Opaque(const OwnedImage& image) {
    const uint32_t full = image.SixteenBit() ? 32768u : 255u;
    for (int32_t y = 0; y < image.Height(); ++y) {
        for (int32_t x = 0; x < image.Width(); ++x) {
            const uint32_t a = image.SixteenBit() ? image.Row<Pixel16>(y)[x].alpha : image.Row<Pixel8>(y)[x].alpha;
            if (a < full) return false;
        }
    }
    return true;
}

// What each format carries of the input's colour metadata.
imageio::ColorInfo CarriedColor(imageio::OutputFormat format, const imageio::ColorInfo& color) {
    imageio::ColorInfo carried;
    if (format == imageio::OutputFormat::kDpx) return carried;
    carried.icc = color.icc;
    if (format == imageio::OutputFormat::kPng) {
        carried.srgbIntent = color.srgbIntent;
        carried.gamma = color.gamma;
    }
    if (format == imageio::OutputFormat::kPng || format == imageio::OutputFormat::kOpenExr) {
        carried.chromaticities = color.chromaticities;
    }
    return carried;
}

}  // namespace

imageio::FileImage ReadFile(const std::string& path, const char* role, const std::string& prefix) {
    try {
        return imageio::ReadImage(path);
    } catch (const imageio::ImageError& e) {
        throw FrameInputError(prefix + role + " " + e.what());
    }
}

OwnedImage AtRenderDepth(const RunContext& c, const imageio::FileImage& file, const std::string& path,
                         const char* role, const std::string& prefix) {
    bool clipped = false;
    OwnedImage image = ToRenderDepth(file, c.sixteenBit, &clipped);
    if (clipped && !c.options->quiet && !c.clipWarned.exchange(true)) {
        std::cerr << "tressa: " + prefix + "warning: " + role + " " + (path == "-" ? "standard input" : path) +
                         ": float values outside 0 to 1 are clipped to the render's range\n"
                  << std::flush;
    }
    return image;
}

OwnedImage ReadFileAtDepth(const RunContext& c, const std::string& path, const char* role, const std::string& prefix,
                           imageio::ColorInfo* color) {
    imageio::FileImage file = ReadFile(path, role, prefix);
    if (color != nullptr) *color = std::move(file.color);
    return AtRenderDepth(c, file, path, role, prefix);
}

OwnedImage ReadLayerFile(const RunContext& c, const std::string& path, const char* role, const std::string& prefix) {
    OwnedImage full = ReadFileAtDepth(c, path, role, prefix);
    if (c.factor.x == 1 && c.factor.y == 1) return full;
    return BoxReduce(full, c.factor.x, c.factor.y);
}

void WriteOutput(const RunContext& c, const std::string& path, OwnedImage& image, const imageio::ColorInfo& color,
                 const std::string& prefix) {
    using imageio::OutputFormat;
    const OutputFormat format = c.outputFormat;
    imageio::OutputPixels px;
    px.width = image.Width();
    px.height = image.Height();
    std::vector<imageio::FloatPixel> floats;
    std::vector<Pixel8> eight;
    try {
        if (format == OutputFormat::kJpeg && !Opaque(image)) {
            throw ToolError(kExitBadInput,
                            prefix + (path == "-" ? std::string("standard output") : path) +
                                ": JPEG holds no alpha and this frame is not opaque everywhere (the input has "
                                "transparent parts); write PNG, TIFF, OpenEXR or DPX");
        }
        if (format == OutputFormat::kOpenExr || c.floatOutput) {
            floats = ToFileFloat(image);
            px.bitDepth = 32;
            px.argb = floats.data();
            px.halfFloat = format == OutputFormat::kOpenExr && !c.floatOutput;
        } else if (image.SixteenBit() && format == OutputFormat::kJpeg) {
            ToPng16InPlace(image);
            eight = ToPng8(std::vector<imageio::FilePixel16>(image.Row<imageio::FilePixel16>(0),
                                                             image.Row<imageio::FilePixel16>(0) + px.width * px.height));
            px.argb = eight.data();
        } else if (image.SixteenBit()) {
            ToPng16InPlace(image);
            px.bitDepth = 16;
            px.argb = image.Row<imageio::FilePixel16>(0);
        } else {
            px.argb = image.Row<Pixel8>(0);
        }
        imageio::WriteImage(path, format, px, CarriedColor(format, color), c.png);
    } catch (const imageio::ImageError& e) {
        throw BadInput(e.what());
    }
}

}  // namespace tressa::cli
