// The tool's images to and from files of every format: a layer read at the render's depth, an
// output written in the run's format.
#pragma once

#include <string>

#include "file_image.h"
#include "owned_image.h"
#include "render_run.h"
#include "png_writer.h"

namespace tressa::cli {

// The threads a frame's reading and converting may use: the frame's own once the frames are
// planned; before, for the still layers, the run's.
int32_t FrameThreads(const RunContext& c);
// The file's image as stored, decoded on at most `threads` threads (with a target, maybe straight
// into it: imageio::ReadImage). A file that cannot be read throws FrameInputError
// "<prefix><role> <file: what is wrong>".
imageio::FileImage ReadFile(const std::string& path, const char* role, int32_t threads, const std::string& prefix = "",
                            const imageio::RenderDepthTarget* target = nullptr);
// The file decoded straight into an image at `depth` (8, 16, or 0: 16 for a file of more than 8
// bits) where the decoder can: `file` then holds the rest and no pixels (atRenderDepth); else the
// image is empty and `file` as ReadFile gives it.
OwnedImage ReadStraight(const std::string& path, const char* role, int32_t threads, const std::string& prefix,
                        int32_t depth, imageio::FileImage& file);
// The file's pixels at the run's render depth, full size; float samples outside 0..1 are clipped,
// and the first file of a run that has any says so on stderr (unless -q).
OwnedImage AtRenderDepth(const RunContext& c, const imageio::FileImage& file, const std::string& path,
                         const char* role, const std::string& prefix);
// Both at once, the pixels decoded straight into the image where the decoder can; `color`, when
// given, receives the file's colour metadata. A file the run kept (RunOnce::firstInput) is taken,
// not read again.
OwnedImage ReadFileAtDepth(const RunContext& c, const std::string& path, const char* role,
                           const std::string& prefix = "", imageio::ColorInfo* color = nullptr);
// The same reduced by the run's --downsample factors.
OwnedImage ReadLayerFile(const RunContext& c, const std::string& path, const char* role, const std::string& prefix = "");

// Writes a rendered frame (rows unpadded) atomically in the run's output format, with the input's
// colour metadata where the format holds it. A 16-bit frame for an integer format is turned into
// the file's scale in place: the frame is not used after it is written, and a second image-sized
// buffer would raise the tool's peak memory by a third. Throws ToolError (exit 2) when the format
// cannot hold the frame (JPEG and any transparent pixel). Returns what of `color` the format could
// not hold.
std::vector<std::string> WriteOutput(const RunContext& c, const std::string& path, OwnedImage& image, const imageio::ColorInfo& color,
                 const std::string& prefix = "");

}  // namespace tressa::cli
