// tressa._core: the effect module in our host, for the Python package `tressa`.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>

#include <filesystem>

#include "array_images.h"
#include "frame_sequence.h"
#include "matte.h"
#include "image_reader.h"
#include "python_errors.h"
#include "render_call.h"
#include "render_options.h"
#include "tool_error.h"

namespace py = pybind11;
using namespace tressa;
using namespace tressa::python;

namespace {

// Where the effect module is: beside the package as installed, else the one the same build made.
std::vector<std::string> ModuleCandidates() {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleCandidates), &info) != 0 && info.dli_fname != nullptr) {
        const fs::path self = fs::weakly_canonical(info.dli_fname);
        out.push_back((self.parent_path() / TRESSA_MODULE_FROM_PACKAGE).lexically_normal().string());
        std::error_code ec;
        if (fs::equivalent(self, TRESSA_BUILD_TREE_CORE, ec)) out.push_back(TRESSA_BUILD_TREE_MODULE);
    }
    return out;
}

py::array ReadArray(const std::string& path) {
    imageio::FileImage image;
    {
        py::gil_scoped_release released;
        try {
            image = imageio::ReadImage(path);
        } catch (const imageio::ImageError& e) {
            throw FileError(e.what());
        }
    }
    return ArrayFromImage(image);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The effect module in our host: renders with the pixels of `tressa render`.";
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const FileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const ToolError& e) {
            PyErr_SetString(e.Code() == kExitBadInput ? PyExc_ValueError : PyExc_RuntimeError, e.what());
        }
    });

    m.def("module_candidates", &ModuleCandidates, "Paths where the effect module is looked for, in order.");
    m.def("read", &ReadArray, py::arg("path"),
          "An image file as an (H, W, 4) RGBA array of uint8, uint16 or float32 (straight colour).");
    m.def("write", &WriteArray, py::arg("path"), py::arg("array"),
          "Writes an (H, W, 4) or (H, W, 3) array as the file its name gives, atomically.");

    // The tool's readings of its options, for the farm's command line.
    m.def("parse_frames", [](const std::string& text) {
        const FrameRange r = ParseFrameRange(text);
        return py::make_tuple(r.first, r.last);
    });
    m.def("parse_fps", [](const std::string& text) {
        const FrameRate r = ParseFrameRate(text);
        return py::make_tuple(r.numerator, r.denominator);
    });
    m.def("parse_downsample", [](const std::string& text) {
        const Downsample d = ParseDownsample(text);
        return py::make_tuple(d.x, d.y);
    });
    m.def("parse_pixel_aspect", [](const std::string& text) {
        const host::HostRational r = ParsePixelAspect(text);
        return py::make_tuple(r.num, r.den);
    });
    m.def("parse_matte", [](const std::string& text) {
        std::string error;
        const std::optional<MatteSpec> spec = ParseMatteSpec(text, &error);
        if (!spec) throw BadInput("--matte \"" + text + "\": " + error);
        return py::make_tuple(spec->file, MatteChannelName(spec->channel, spec->inverse));
    });
    py::class_<FramePattern>(m, "FramePattern", "A path with at most one frame number, as the tool reads it.")
        .def(py::init(&FramePattern::Parse), py::arg("text"), py::arg("role"))
        .def_property_readonly("text", &FramePattern::Text)
        .def_property_readonly("is_sequence", &FramePattern::IsSequence)
        .def("at", &FramePattern::At, py::arg("frame"));

    py::class_<RenderArgs>(m, "RenderArgs")
        .def(py::init<>())
        .def_readwrite("layer", &RenderArgs::layer)
        .def_readwrite("layer_path", &RenderArgs::layerPath)
        .def_readwrite("map_layer", &RenderArgs::mapLayer)
        .def_readwrite("map_layer_path", &RenderArgs::mapLayerPath)
        .def_readwrite("matte", &RenderArgs::matte)
        .def_readwrite("matte_image", &RenderArgs::matteImage)
        .def_readwrite("matte_channel", &RenderArgs::matteChannel)
        .def_readwrite("over", &RenderArgs::over)
        .def_readwrite("depth", &RenderArgs::depth)
        .def_readwrite("downsample", &RenderArgs::downsample)
        .def_readwrite("pixel_aspect", &RenderArgs::pixelAspect)
        .def_readwrite("frame", &RenderArgs::frame)
        .def_readwrite("fps", &RenderArgs::fps)
        .def_readwrite("preset", &RenderArgs::preset)
        .def_readwrite("settings", &RenderArgs::settings)
        .def_readwrite("sets", &RenderArgs::sets)
        .def_readwrite("threads", &RenderArgs::threads);

    py::class_<Renderer>(m, "Renderer", "A loaded effect module; renders may run on several threads at once.")
        .def(py::init<const std::string&>(), py::arg("module_path"))
        .def_property_readonly("module_path", &Renderer::ModulePath)
        .def("params_json", &Renderer::ParamsJson)
        .def("check", &Renderer::Check, py::arg("args"))
        .def("render", &Renderer::Render, py::arg("args"))
        .def("render_to_file", &Renderer::RenderToFile, py::arg("args"), py::arg("path"));
}
