/*
 * Brings image files to the render's depth and writes the finished frame, turning image errors
 * into the tool's own. ReadFileAtDepth takes a kept image or calls ReadStraight, which offers the
 * reader the final image to decode into; AtRenderDepth converts only when the reader did not do
 * so. Frames on several threads share the run's `once` state, here the kept first input and the
 * clip flag.
 */
#include "layer_files.h"

#include <atomic>
#include <iostream>

#include "box_reduce.h"
#include "depth_conversion.h"
#include "frame_output.h"
#include "image_reader.h"
#include "image_writer.h"
#include "machine_budget.h"
#include "row_bands.h"

namespace tressa::cli {

// A value of 0 means not set and falls through to the next source.
int32_t FrameThreads(const RunContext& c) {
    return c.renderThreads > 0 ? c.renderThreads : c.options->threads > 0 ? c.options->threads : UsableCpus();
}

imageio::FileImage ReadFile(const std::string& path, const char* role, int32_t threads, const std::string& prefix,
                            const imageio::RenderDepthTarget* target) {
    try {
        return imageio::ReadImage(path, threads, target);
    } catch (const imageio::ImageError& e) {
        throw FrameInputError(prefix + role + " " + e.what());
    }
}

OwnedImage AtRenderDepth(const RunContext& c, const imageio::FileImage& file, const std::string& path,
                         const char* role, const std::string& prefix) {
    const int32_t threads = FrameThreads(c);
    OwnedImage image(file.width, file.height, c.sixteenBit);
    // Each band gathers its own plain flag and touches the shared atomic at most once.
    std::atomic<bool> anyClipped{false};
    ForRowBands(file.height, threads, [&](int32_t first, int32_t last) {
        bool clipped = false;
        ToRenderDepthRows(file, image, first, last, &clipped);
        if (clipped) anyClipped = true;
    });
    const bool clipped = anyClipped;
    // exchange returns the old value, so one thread alone prints. It stands last, so a frame
    // without clipping, or a quiet run, does not use the warning up.
    if (clipped && !c.options->quiet && !c.once->clipWarned.exchange(true)) {
        std::cerr << "tressa: " + prefix + "warning: " + role + " " + (path == "-" ? "standard input" : path) +
                         ": float values outside 0 to 1 are clipped to the render's range\n"
                  << std::flush;
    }
    return image;
}

OwnedImage ReadStraight(const std::string& path, const char* role, int32_t threads, const std::string& prefix,
                        int32_t depth, imageio::FileImage& file) {
    OwnedImage image;
    // The image can be made only once the reader knows the size, hence a callback. Its lambda
    // captures nothing and gets the image through the context pointer.
    const imageio::RenderDepthTarget target{depth, &image, [](void* context, int32_t width, int32_t height, bool deep) {
                                                OwnedImage& made = *static_cast<OwnedImage*>(context);
                                                made = OwnedImage(width, height, deep);
                                                return static_cast<void*>(made.Row<unsigned char>(0));
                                            }};
    file = ReadFile(path, role, threads, prefix, &target);
    // Drops memory the reader may have asked for without finishing at render depth.
    if (!file.atRenderDepth) image = OwnedImage();
    return image;
}

OwnedImage ReadFileAtDepth(const RunContext& c, const std::string& path, const char* role, const std::string& prefix,
                           imageio::ColorInfo* color) {
    std::optional<imageio::FileImage> kept = c.once->firstInput.Take(path);
    imageio::FileImage file;
    OwnedImage straight;
    if (kept) {
        file = std::move(*kept);
    } else {
        straight = ReadStraight(path, role, FrameThreads(c), prefix, c.sixteenBit ? 16 : 8, file);
    }
    // Done before either return, so both paths hand the colour over.
    if (color != nullptr) *color = std::move(file.color);
    if (file.atRenderDepth) return straight;
    return AtRenderDepth(c, file, path, role, prefix);
}

OwnedImage ReadLayerFile(const RunContext& c, const std::string& path, const char* role, const std::string& prefix) {
    OwnedImage full = ReadFileAtDepth(c, path, role, prefix);
    // Only this function reduces; ReadFileAtDepth gives full size.
    if (c.factor.x == 1 && c.factor.y == 1) return full;
    return BoxReduce(full, c.factor.x, c.factor.y);
}

std::vector<std::string> WriteOutput(const RunContext& c, const std::string& path, OwnedImage& image,
                                     const imageio::ColorInfo& color, const std::string& prefix) {
    try {
        return WriteFrame(path, c.outputFormat, c.floatOutput, image, color, c.png, prefix);
    } catch (const imageio::ImageError& e) {
        throw BadInput(e.what());
    }
}

}  // namespace tressa::cli
