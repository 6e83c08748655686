#include "array_images.h"

#include <cstring>

#include "depth_conversion.h"
#include "png_io.h"

namespace tressa::python {
namespace {

// Channels of an (H, W, C) array of T, any strides, into a file's image; the GIL is not needed.
template <typename T, typename Pixel>
void CopyIn(const char* base, const py::ssize_t* strides, py::ssize_t w, py::ssize_t h, py::ssize_t channels,
            T opaque, std::vector<Pixel>& out) {
    out.resize(static_cast<size_t>(w * h));
    for (py::ssize_t y = 0; y < h; ++y) {
        for (py::ssize_t x = 0; x < w; ++x) {
            const char* p = base + y * strides[0] + x * strides[1];
            const auto at = [&](py::ssize_t c) {
                T v;
                std::memcpy(&v, p + c * strides[2], sizeof v);
                return v;
            };
            out[static_cast<size_t>(y * w + x)] = {channels == 4 ? at(3) : opaque, at(0), at(1), at(2)};
        }
    }
}

// A file's pixels (straight ARGB) into a new contiguous (H, W, 4) RGBA array.
template <typename T, typename Pixel>
py::array CopyOut(const Pixel* pixels, int32_t width, int32_t height, size_t rowPixels) {
    py::array_t<T> out({py::ssize_t{height}, py::ssize_t{width}, py::ssize_t{4}});
    T* o = out.mutable_data();
    py::gil_scoped_release released;
    for (int32_t y = 0; y < height; ++y) {
        const Pixel* row = pixels + static_cast<size_t>(y) * rowPixels;
        for (int32_t x = 0; x < width; ++x, o += 4) {
            o[0] = row[x].red, o[1] = row[x].green, o[2] = row[x].blue, o[3] = row[x].alpha;
        }
    }
    return out;
}

}  // namespace

imageio::PngImage ImageFromArray(const py::array& given, const std::string& role) {
    const bool eight = py::isinstance<py::array_t<uint8_t>>(given);
    const bool sixteen = py::isinstance<py::array_t<uint16_t>>(given);
    if (given.ndim() != 3 || (given.shape(2) != 3 && given.shape(2) != 4) || (!eight && !sixteen)) {
        throw py::value_error(role + ": expected an (H, W, 4) or (H, W, 3) array of uint8 or uint16, not " +
                              std::string(py::str(given.attr("shape"))) + " of " +
                              std::string(py::str(given.attr("dtype"))));
    }
    const py::ssize_t h = given.shape(0), w = given.shape(1);
    if (w < 1 || h < 1 || w > imageio::kMaxSide || h > imageio::kMaxSide || w * h > imageio::kMaxPixels) {
        throw py::value_error(role + ": " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels: expected 1 to " + std::to_string(imageio::kMaxSide) +
                              " each way and at most " + std::to_string(imageio::kMaxPixels) + " in all");
    }
    imageio::PngImage image;
    image.width = static_cast<int32_t>(w);
    image.height = static_cast<int32_t>(h);
    image.bitDepth = eight ? 8 : 16;
    const char* base = static_cast<const char*>(given.data());
    const py::ssize_t* strides = given.strides();
    const py::ssize_t channels = given.shape(2);
    py::gil_scoped_release released;  // the caller holds `given`
    if (eight) CopyIn<uint8_t>(base, strides, w, h, channels, uint8_t{255}, image.pixels8);
    else CopyIn<uint16_t>(base, strides, w, h, channels, uint16_t{65535}, image.pixels16);
    return image;
}

py::array ArrayFromImage(const imageio::PngImage& image) {
    if (image.bitDepth == 16) {
        return CopyOut<uint16_t>(image.pixels16.data(), image.width, image.height, static_cast<size_t>(image.width));
    }
    return CopyOut<uint8_t>(image.pixels8.data(), image.width, image.height, static_cast<size_t>(image.width));
}

py::array ArrayFromRender(OwnedImage& frame) {
    const size_t rowPixels = static_cast<size_t>(frame.RowBytes() / frame.PixelBytes());
    if (frame.SixteenBit()) {
        {
            py::gil_scoped_release released;
            ToPng16InPlace(frame);
        }
        return CopyOut<uint16_t>(frame.Row<imageio::PngPixel16>(0), frame.Width(), frame.Height(), rowPixels);
    }
    return CopyOut<uint8_t>(frame.Row<Pixel8>(0), frame.Width(), frame.Height(), rowPixels);
}

}  // namespace tressa::python
