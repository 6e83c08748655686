// The PNG decoder of the image reader. The files image tools write most (8- and 16-bit grey, grey
// and alpha, RGB and RGBA, not interlaced, no tRNS) are inflated by ISA-L on a second thread while
// this one unfilters the rows and puts them into the file's samples, or straight into the render's
// image at its depth: 2.5 times libpng's speed on a 16-bit frame. Held to one thread, the same thread does both, a row at a time. Everything else,
// and any stream the direct path doubts (a CRC, the zlib wrapper, a filter type, data missing or
// left over), goes to libpng, which decodes it or says what is wrong.
// OpenImageIO's PNG plug-in was measured 1.5 times slower than libpng on a 1080p frame, and it
// lets libpng print its own messages on stderr for a corrupt file.
// The direct path is png_unfilter.cpp, libpng's png_libpng_read.cpp.
#include "png_decoder.h"

#include <utility>

namespace tressa::imageio {

FileImage DecodePng(const std::vector<ByteSpan>& stream, const std::string& name, int32_t threads,
                    const RenderDepthTarget* target) {
    if (std::optional<FileImage> image = DecodePngDirect(stream, threads, target)) return std::move(*image);
    return DecodePngWithLibpng(stream, name);
}

}  // namespace tressa::imageio
