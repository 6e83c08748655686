// One frame rendered from Python through the effect module in our host, with the values, layers
// and options taken by the tool's own code, so its pixels are those `tressa render` writes.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "array_images.h"
#include "modulehost.h"
#include "owned_image.h"
#include "param_catalog.h"

namespace tressa::python {

namespace py = pybind11;

// What render() was given, as text where the tool takes text.
struct RenderArgs {
    std::optional<py::array> layer;      // none: layerPath, else the built-in sample
    std::string layerPath;               // a file read without the GIL
    std::optional<py::array> mapLayer;
    std::string mapLayerPath;
    std::string matte;                   // the tool's SOURCE:CHANNEL form; empty: none
    std::optional<py::array> matteImage; // a matte given as an image, with matteChannel
    std::string matteChannel = "luminance";
    bool over = false;
    int32_t depth = 0;                   // 8, 16, or 0: that of the layer
    std::string downsample;              // "N/D" or "N/D,N/D"
    std::string pixelAspect;             // "N/D"
    int64_t frame = 0;
    std::string fps = "25";
    std::string look;                    // a named look; the preset, settings and sets win over it
    std::string preset;                  // a preset file
    std::string settings;                // a JSON object in the preset's form
    std::vector<std::string> sets;       // "LABEL=VALUE" as --set takes them; they win over settings
    int32_t threads = 0;                 // threads the frame may use; 0: all cores
};

// A loaded effect module and its declared parameters; renders may run on several threads at once.
class Renderer {
public:
    explicit Renderer(const std::string& modulePath);
    const std::string& ModulePath() const { return module_->Path(); }
    std::string ParamsJson() const;
    // Everything render() checks before it renders (values, options, files named), nothing rendered.
    void Check(const RenderArgs& args) const;
    // Every parameter's value at the frame, keyframes applied: "Label=value" lines in the table's order.
    std::string ValuesText(const RenderArgs& args) const;
    // The GIL is released while the frame renders; a Ctrl-C on the main thread cancels it.
    py::array Render(const RenderArgs& args) const;
    // The same written to `path` atomically as the tool writes its frames, all without the GIL;
    // returns the seconds the writing took.
    // `options.color` is carried when `colorGiven`, else that of the layer's file as the tool does.
    double RenderToFile(const RenderArgs& args, const std::string& path, const WriteOptions& options,
                        bool colorGiven) const;

private:
    struct Plan;
    Plan MakePlan(const RenderArgs& args) const;
    // The frame at the render depth; takes the GIL only to read the arrays and look for Ctrl-C.
    // `color`, when given, receives the colour metadata of the layer's file (none for an array).
    OwnedImage RenderImage(const RenderArgs& args, imageio::ColorInfo* color = nullptr) const;

    std::unique_ptr<modulehost::Module> module_;
    std::unique_ptr<ParamCatalog> catalog_;
};

}  // namespace tressa::python
