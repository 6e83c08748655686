// numpy arrays to and from the images of the tool's files: an (H, W, 4) RGBA or (H, W, 3) RGB
// array of uint8 or uint16 is what a PNG file of that depth holds, so a layer given as an array
// renders as the same layer read from a file.
#pragma once

#include <pybind11/numpy.h>

#include <string>

#include "owned_image.h"
#include "png_image.h"

namespace tressa::python {

namespace py = pybind11;

// The array as a file's image; throws ValueError naming `role` for any other shape or type.
imageio::PngImage ImageFromArray(const py::array& array, const std::string& role);
// A file's image as an (H, W, 4) RGBA array of uint8 or uint16.
py::array ArrayFromImage(const imageio::PngImage& image);
// A rendered frame as the file the tool would write holds it (16 bits at full scale 65535).
py::array ArrayFromRender(OwnedImage& frame);

}  // namespace tressa::python
