/*
 * Turns a rendered frame into the samples its output format takes and hands them to the image
 * writer. WriteFrame first refuses a transparent frame for a format without alpha, then either
 * points the writer at the image's own memory or gives it a callback that converts rows on
 * request. The order matters, because the 16-bit integer path overwrites the frame with file
 * samples.
 */
#include "frame_output.h"

#include <vector>

#include "color_limits.h"
#include "depth_conversion.h"
#include "machine_budget.h"
#include "row_bands.h"
#include "tool_error.h"

namespace tressa {
namespace {

// Compares with the renderer's full scale, so it has to run before the in-place conversion: a
// 16-bit alpha of 20000 would by then be about 40000 and pass as opaque.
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
    if (!imageio::HoldsAlpha(format) && !Opaque(image)) {
        throw ToolError(kExitBadInput,
                        prefix + (path == "-" ? std::string("standard output") : path) + ": " +
                            imageio::FormatName(format) +
                            " holds no alpha and this frame is not opaque everywhere (the input has "
                            "transparent parts); write " + imageio::AlphaFormatTitles());
    }
    // Samples of another size than the render's are made a strip at a time as the writer asks.
    px.rowsContext = &image;
    // The callbacks capture nothing and get the image through `rowsContext`, so the image must
    // stay alive and unchanged until WriteImage returns.
    if (format == OutputFormat::kOpenExr || floatOutput) {
        px.bitDepth = 32;
        px.rows = [](const void* render, int32_t first, int32_t last, void* out) {
            ToFileFloatRows(*static_cast<const OwnedImage*>(render), first, last, static_cast<imageio::FloatPixel*>(out));
        };
        px.halfFloat = format == OutputFormat::kOpenExr && !floatOutput;
    } else if (image.SixteenBit() && format == OutputFormat::kJpeg) {
        px.rows = [](const void* render, int32_t first, int32_t last, void* out) {
            ToFile8Rows(*static_cast<const OwnedImage*>(render), first, last, static_cast<Pixel8*>(out));
        };
    } else if (image.SixteenBit()) {
        // From here on the image holds file samples, even if the write then fails. `argb` points
        // into it without a copy, which is why the rows must be unpadded.
        ToFile16InPlaceOnThreads(image, png.threads);
        px.bitDepth = 16;
        px.argb = image.Row<imageio::FilePixel16>(0);
    } else {
        px.argb = image.Row<Pixel8>(0);
    }
    // Not const, so that `dropped` can be moved out once the writer has finished with the rest.
    imageio::ColorInfo carried = CarriedColor(format, color);
    imageio::WriteImage(path, format, px, carried, png);
    return std::move(carried.dropped);
}

}  // namespace tressa
