#include "array_images.h"

#include <cstring>
#include <stdexcept>

#include "depth_conversion.h"
#include "png_io.h"

namespace tressa::python {
namespace {

template <typename T>
void CopyChannels(const py::array& array, int32_t width, int32_t height, T&& put) {
    const py::ssize_t channels = array.shape(2);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) put(y, x, channels);
    }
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
    const size_t count = static_cast<size_t>(w * h);
    if (eight) {
        const auto a = py::array_t<uint8_t>::ensure(given).unchecked<3>();
        image.pixels8.resize(count);
        CopyChannels(given, image.width, image.height, [&](int32_t y, int32_t x, py::ssize_t c) {
            Pixel8& p = image.pixels8[static_cast<size_t>(y) * w + x];
            p = {c == 4 ? a(y, x, 3) : uint8_t{255}, a(y, x, 0), a(y, x, 1), a(y, x, 2)};
        });
    } else {
        const auto a = py::array_t<uint16_t>::ensure(given).unchecked<3>();
        image.pixels16.resize(count);
        CopyChannels(given, image.width, image.height, [&](int32_t y, int32_t x, py::ssize_t c) {
            imageio::PngPixel16& p = image.pixels16[static_cast<size_t>(y) * w + x];
            p = {c == 4 ? a(y, x, 3) : uint16_t{65535}, a(y, x, 0), a(y, x, 1), a(y, x, 2)};
        });
    }
    return image;
}

py::array ArrayFromImage(const imageio::PngImage& image) {
    const py::ssize_t h = image.height, w = image.width;
    if (image.bitDepth == 16) {
        py::array_t<uint16_t> out({h, w, py::ssize_t{4}});
        auto o = out.mutable_unchecked<3>();
        for (py::ssize_t y = 0; y < h; ++y) {
            for (py::ssize_t x = 0; x < w; ++x) {
                const imageio::PngPixel16& p = image.pixels16[static_cast<size_t>(y * w + x)];
                o(y, x, 0) = p.red, o(y, x, 1) = p.green, o(y, x, 2) = p.blue, o(y, x, 3) = p.alpha;
            }
        }
        return out;
    }
    py::array_t<uint8_t> out({h, w, py::ssize_t{4}});
    auto o = out.mutable_unchecked<3>();
    for (py::ssize_t y = 0; y < h; ++y) {
        for (py::ssize_t x = 0; x < w; ++x) {
            const Pixel8& p = image.pixels8[static_cast<size_t>(y * w + x)];
            o(y, x, 0) = p.red, o(y, x, 1) = p.green, o(y, x, 2) = p.blue, o(y, x, 3) = p.alpha;
        }
    }
    return out;
}

py::array ArrayFromRender(OwnedImage& frame) {
    imageio::PngImage image;
    image.width = frame.Width();
    image.height = frame.Height();
    image.bitDepth = frame.SixteenBit() ? 16 : 8;
    if (frame.SixteenBit()) {
        image.pixels16 = ToPng16(frame);
    } else {
        image.pixels8.resize(static_cast<size_t>(image.width) * image.height);
        for (int32_t y = 0; y < image.height; ++y) {
            std::memcpy(&image.pixels8[static_cast<size_t>(y) * image.width], frame.Row<Pixel8>(y),
                        sizeof(Pixel8) * image.width);
        }
    }
    return ArrayFromImage(image);
}

}  // namespace tressa::python
