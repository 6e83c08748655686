/*
 * Moves pixels between a host's image, described by an ImageView, and the tool's own images, whose
 * first row is the top. ToLayer reads a view into a file record and converts that to render depth;
 * WriteRender brings a finished render to the view's depth and writes the requested window. Both
 * flip the rows, because a view's y grows upward from bounds.y1, and both follow the view's
 * premultiplied flag. DepthOf turns the host's depth names into the enum that selects the sample
 * type.
 */
#include "clip_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "depth_conversion.h"
#include "rgba_order.h"

namespace tressa::ofx {
namespace {

// y is in the view's coordinates: with bounds.y1 = 10, row 12 starts two strides after data. The
// product is formed in ptrdiff_t, so large images do not overflow 32 bits and a negative stride
// works.
template <typename T>
T* RowAt(const ImageView& view, int32_t y) {
    return reinterpret_cast<T*>(static_cast<unsigned char*>(view.data) +
                                static_cast<std::ptrdiff_t>(y - view.bounds.y1) * view.rowBytes);
}

// Premultiplied integer colour back to straight, in the file's own scale.
template <typename C>
C Straight(C c, C a, uint32_t full) {
    // Colour cannot be recovered without alpha, and the division below needs a nonzero one.
    if (a == 0) return 0;
    // Rounds to nearest: 64 at alpha 128 of 255 is 127.5, which becomes 128. Colour above its
    // alpha would leave the scale, 200 at alpha 100 giving 510, so the next line caps it at full.
    const double v = std::floor(static_cast<double>(c) * full / a + 0.5);
    return static_cast<C>(std::min<double>(v, full));
}

// Adding half of full makes the integer division round to nearest: 128 at alpha 128 of 255 is
// (16384 + 127) / 255 = 64.
template <typename C>
C Premultiplied(C c, C a, uint32_t full) {
    return static_cast<C>((static_cast<uint64_t>(c) * a + full / 2) / full);
}

// C is the host's sample type and full its largest value. The host's red, green, blue, alpha order
// becomes alpha first in Out.
template <typename C, typename Out>
void ReadIntegerRows(const ImageView& view, std::vector<Out>& pixels, uint32_t full) {
    const int32_t w = view.Width(), h = view.Height();
    pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int32_t row = 0; row < h; ++row) {
        // The highest y is the top row: with bounds from 0 to 100, output row 0 reads y = 99.
        const C* in = RowAt<const C>(view, view.bounds.y2 - 1 - row);
        Out* out = pixels.data() + static_cast<std::size_t>(row) * w;
        for (int32_t x = 0; x < w; ++x, in += 4) {
            C r = in[0], g = in[1], b = in[2];
            const C a = in[3];
            if (view.premultiplied) {
                r = Straight(r, a, full);
                g = Straight(g, a, full);
                b = Straight(b, a, full);
            }
            out[x] = {a, r, g, b};
        }
    }
}

}  // namespace

// An unknown name returns false and leaves *depth as it was. The name must not be null, since
// strcmp reads it.
bool DepthOf(const char* name, Depth* depth) {
    if (std::strcmp(name, kOfxBitDepthByte) == 0) {
        *depth = Depth::k8;
    } else if (std::strcmp(name, kOfxBitDepthShort) == 0) {
        *depth = Depth::k16;
    } else if (std::strcmp(name, kOfxBitDepthFloat) == 0) {
        *depth = Depth::kFloat;
    } else {
        return false;
    }
    return true;
}

OwnedImage ToLayer(const ImageView& view, bool sixteenBit) {
    // Through the tool's own file record, so that one conversion serves files and hosts.
    imageio::FileImage file;
    file.width = view.Width();
    file.height = view.Height();
    switch (view.depth) {
        case Depth::k8:
            file.bitDepth = file.fileBits = 8;
            ReadIntegerRows<uint8_t>(view, file.pixels8, 255);
            break;
        case Depth::k16:
            file.bitDepth = file.fileBits = 16;
            ReadIntegerRows<uint16_t>(view, file.pixels16, 65535);
            break;
        case Depth::kFloat: {
            file.bitDepth = file.fileBits = 32;
            // Float colour is not made straight here, unlike the integer depths; this flag tells
            // the conversion which form it has.
            file.associatedAlpha = view.premultiplied;
            file.pixelsFloat.resize(static_cast<std::size_t>(file.width) * static_cast<std::size_t>(file.height));
            for (int32_t row = 0; row < file.height; ++row) {
                const float* in = RowAt<const float>(view, view.bounds.y2 - 1 - row);
                imageio::FloatPixel* out = file.pixelsFloat.data() + static_cast<std::size_t>(row) * file.width;
                RgbaToRow(in, out, static_cast<std::size_t>(file.width));
            }
            break;
        }
    }
    return ToRenderDepth(file, sixteenBit);
}

// frame is the area the render covers and window the area to write, both in the view's
// coordinates. The window is cut to the view's bounds; what then lies outside the frame is
// cleared. The render must be at least as large as frame.
void WriteRender(const OwnedImage& render, const OfxRectI& frame, const ImageView& view, const OfxRectI& window) {
    const OfxRectI w{std::max(window.x1, view.bounds.x1), std::max(window.y1, view.bounds.y1),
                     std::min(window.x2, view.bounds.x2), std::min(window.y2, view.bounds.y2)};
    if (w.x1 >= w.x2 || w.y1 >= w.y2) return;
    // 16 bits and float as the host's samples, unpadded and top row first; 8 bits are read as rendered.
    std::vector<imageio::FilePixel16> sixteen;
    std::vector<imageio::FloatPixel> floats;
    switch (view.depth) {
        case Depth::k8: break;
        case Depth::k16: sixteen = ToFile16(render); break;
        // Float chooses its alpha form here for the whole render, while the integer depths are
        // multiplied pixel by pixel below.
        case Depth::kFloat: floats = view.premultiplied ? ToFileFloat(render) : ToStraightFloat(render); break;
    }
    const std::size_t pixel = view.depth == Depth::k8 ? 4 : view.depth == Depth::k16 ? 8 : 16;
    for (int32_t y = w.y1; y < w.y2; ++y) {
        unsigned char* row = RowAt<unsigned char>(view, y) + static_cast<std::size_t>(w.x1 - view.bounds.x1) * pixel;
        // With a frame from y = 10 to 20, y = 19 is render row 0 and y = 10 is row 9. For a y
        // outside the frame the result is no valid row, so it is used only after the inside test.
        const int32_t renderRow = frame.y2 - 1 - y;
        for (int32_t x = w.x1; x < w.x2; ++x, row += pixel) {
            const bool inside = x >= frame.x1 && x < frame.x2 && y >= frame.y1 && y < frame.y2;
            if (!inside) {
                // Zero bytes are zero samples at all three depths, float included, so this is
                // transparent black.
                std::memset(row, 0, pixel);
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(renderRow) * render.Width() + (x - frame.x1);
            if (view.depth == Depth::k8) {
                const Pixel8& p = render.Row<Pixel8>(renderRow)[x - frame.x1];
                uint8_t* out = row;
                const bool pm = view.premultiplied;
                out[0] = pm ? Premultiplied<uint8_t>(p.red, p.alpha, 255) : p.red;
                out[1] = pm ? Premultiplied<uint8_t>(p.green, p.alpha, 255) : p.green;
                out[2] = pm ? Premultiplied<uint8_t>(p.blue, p.alpha, 255) : p.blue;
                out[3] = p.alpha;
            } else if (view.depth == Depth::k16) {
                const imageio::FilePixel16& p = sixteen[at];
                uint16_t* out = reinterpret_cast<uint16_t*>(row);
                const bool pm = view.premultiplied;
                out[0] = pm ? Premultiplied<uint16_t>(p.red, p.alpha, 65535) : p.red;
                out[1] = pm ? Premultiplied<uint16_t>(p.green, p.alpha, 65535) : p.green;
                out[2] = pm ? Premultiplied<uint16_t>(p.blue, p.alpha, 65535) : p.blue;
                out[3] = p.alpha;
            } else {
                PixelToRgba(floats[at], reinterpret_cast<float*>(row));
            }
        }
    }
}

}  // namespace tressa::ofx
