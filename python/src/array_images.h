// numpy arrays to and from the images of the tool's files: an (H, W, 4) RGBA or (H, W, 3) RGB
// array of uint8 or uint16 is what an integer file of that depth holds, float16 or float32 what a
// half or float file holds (straight colour, full scale 1), so a layer given as an array renders
// as the same layer read from a file.
#pragma once

#include <pybind11/numpy.h>

#include <string>

#include "owned_image.h"
#include "file_image.h"
#include "image_writer.h"
#include "png_writer.h"

namespace tressa::python {

namespace py = pybind11;

// The array as a file's image; throws ValueError naming `role` for any other shape or type.
imageio::FileImage ImageFromArray(const py::array& array, const std::string& role);
// A file's image as an (H, W, 4) RGBA array of uint8, uint16 or float32 (straight colour).
py::array ArrayFromImage(const imageio::FileImage& image);
// A rendered frame as the PNG file the tool would write holds it (16 bits at full scale 65535).
py::array ArrayFromRender(OwnedImage& frame);
// How an output is written, as the tool's options say: --format (empty: from the name), --float,
// --compression (empty: the writer's default), and the colour metadata to carry.
struct WriteOptions {
    std::string format;
    bool floatOutput = false;
    std::string compression;
    imageio::ColorInfo color;
    bool force = false;  // a read-only file is replaced, as --force
};
// The output's format with the tool's checks and messages (`over`: JPEG allowed), and the PNG
// writer's options; throws ValueError.
imageio::OutputFormat CheckWriteOptions(const std::string& path, const WriteOptions& options, bool over,
                                        imageio::PngWriteOptions* png);
// The tool's checks of a one-frame run's output (`path`): not a file it reads (the layer, map layer,
// matte and preset files given; empty: none), in a folder that can be written, read-only only when
// forced; throws OSError with the tool's messages (force=True for --force).
void CheckFileOutput(const std::string& path, const std::string& layer, const std::string& map,
                     const std::string& matte, const std::string& preset, bool force);
// An array written as a file (the tool's image writer), atomically.
void WriteArray(const std::string& path, const py::array& array, const WriteOptions& options);
// A rendered frame written as the tool writes its outputs.
void WriteRender(const std::string& path, OwnedImage& frame, imageio::OutputFormat format,
                 const WriteOptions& options, const imageio::PngWriteOptions& png);

}  // namespace tressa::python
