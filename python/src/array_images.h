// numpy arrays to and from the images of the tool's files: an (H, W, 4) RGBA or (H, W, 3) RGB
// array of uint8 or uint16 is what an integer file of that depth holds, float16 or float32 what a
// half or float file holds (straight colour, full scale 1), so a layer given as an array renders
// as the same layer read from a file.
#pragma once

#include <pybind11/numpy.h>

#include <string>

#include "owned_image.h"
#include "file_image.h"

namespace tressa::python {

namespace py = pybind11;

// The array as a file's image; throws ValueError naming `role` for any other shape or type.
imageio::FileImage ImageFromArray(const py::array& array, const std::string& role);
// A file's image as an (H, W, 4) RGBA array of uint8, uint16 or float32 (straight colour).
py::array ArrayFromImage(const imageio::FileImage& image);
// A rendered frame as the PNG file the tool would write holds it (16 bits at full scale 65535).
py::array ArrayFromRender(OwnedImage& frame);
// An array written as a file of the format its name gives (the tool's image writer), atomically.
void WriteArray(const std::string& path, const py::array& array);
// A rendered frame written as the tool writes its outputs, in the format the name gives.
void WriteRender(const std::string& path, OwnedImage& frame);

}  // namespace tressa::python
