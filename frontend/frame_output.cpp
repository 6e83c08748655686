#include "frame_output.h"

#include <vector>

#include "color_limits.h"
#include "depth_conversion.h"
#include "machine_budget.h"
#include "row_bands.h"
#include "tool_error.h"

namespace tressa {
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

void ToFile16InPlaceOnThreads(OwnedImage& image, int32_t threads) {
    ForRowBands(image.Height(), threads, [&](int32_t first, int32_t last) { ToFile16InPlaceRows(image, first, last); });
}

}  // namespace

imageio::ColorInfo CarriedColor(imageio::OutputFormat format, const imageio::ColorInfo& color) {
    return imageio::HeldColor(color, imageio::Row(format).color);
}

std::vector<std::string> WriteFrame(const std::string& path, imageio::OutputFormat format, bool floatOutput, OwnedImage& image,
                const imageio::ColorInfo& color, const imageio::PngWriteOptions& options, const std::string& prefix) {
    using imageio::OutputFormat;
    // "All" is the processors this process may use, not every one the machine has.
    imageio::PngWriteOptions png = options;
    if (png.threads <= 0) png.threads = UsableCpus();
    imageio::OutputPixels px;
    px.width = image.Width();
    px.height = image.Height();
    std::vector<imageio::FloatPixel> floats;
    std::vector<Pixel8> eight;
    if (!imageio::HoldsAlpha(format) && !Opaque(image)) {
        throw ToolError(kExitBadInput,
                        prefix + (path == "-" ? std::string("standard output") : path) + ": " +
                            imageio::FormatName(format) +
                            " holds no alpha and this frame is not opaque everywhere (the input has "
                            "transparent parts); write " + imageio::AlphaFormatTitles());
    }
    if (format == OutputFormat::kOpenExr || floatOutput) {
        floats = ToFileFloat(image);
        px.bitDepth = 32;
        px.argb = floats.data();
        px.halfFloat = format == OutputFormat::kOpenExr && !floatOutput;
    } else if (image.SixteenBit() && format == OutputFormat::kJpeg) {
        ToFile16InPlaceOnThreads(image, png.threads);
        eight = ToFile8(std::vector<imageio::FilePixel16>(image.Row<imageio::FilePixel16>(0),
                                                         image.Row<imageio::FilePixel16>(0) + px.width * px.height));
        px.argb = eight.data();
    } else if (image.SixteenBit()) {
        ToFile16InPlaceOnThreads(image, png.threads);
        px.bitDepth = 16;
        px.argb = image.Row<imageio::FilePixel16>(0);
    } else {
        px.argb = image.Row<Pixel8>(0);
    }
    imageio::ColorInfo carried = CarriedColor(format, color);
    imageio::WriteImage(path, format, px, carried, png);
    return std::move(carried.dropped);
}

}  // namespace tressa
