// tressa._core: the effect module in our host, for the Python package `tressa`.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "array_images.h"
#include "color_limits.h"
#include "frame_sequence.h"
#include "matte.h"
#include "module_search.h"
#include "output_checks.h"
#include "image_reader.h"
#include "python_errors.h"
#include "render_call.h"
#include "render_option_table.h"
#include "looks.h"
#include "render_options.h"
#include "tool_error.h"

#include <tuple>

namespace py = pybind11;
using namespace tressa;
using namespace tressa::python;

namespace {

// Where the effect module is: beside the package as installed, else the one the same build made.
std::vector<std::string> PackageModuleCandidates() {
    ModulePlaces places;
    // The function hands over its own address, so the file looked up is the one this code was
    // loaded from, the extension module, and not the Python program that imported it.
    places.self = LoadedFileOf(reinterpret_cast<const void*>(&PackageModuleCandidates));
    places.fromSelf = TRESSA_MODULE_FROM_PACKAGE;
    places.buildTreeSelf = TRESSA_BUILD_TREE_CORE;
    places.buildTreeModule = TRESSA_BUILD_TREE_MODULE;
    return ModuleCandidates(places);
}

// Takes the first path FirstModule accepts from the ordered candidates. The whole list is kept so
// that the error can be built from it; with none found the FileError reaches Python as OSError,
// through the translator registered below.
std::string FindModule() {
    const std::vector<std::string> candidates = PackageModuleCandidates();
    std::string path = FirstModule(candidates);
    if (path.empty()) throw FileError(ModuleNotFound(candidates, "set TRESSA_MODULE to its path"));
    return path;
}

// Reads and decodes with the GIL released, so other Python threads go on during a long read.
// Nothing in here may touch a Python object. The result is a C++ image, and the GIL is taken back
// as the function returns or throws, before the exception translator runs.
imageio::FileImage ReadWithoutGil(const std::string& path) {
    py::gil_scoped_release released;
    try {
        return imageio::ReadImage(path);
    } catch (const imageio::ImageError& e) {
        // ImageError has no case in the module's translator; as a FileError it is raised as
        // OSError with the reader's message unchanged.
        throw FileError(e.what());
    }
}

// Builds the array after ReadWithoutGil has returned, since creating Python objects needs the GIL.
// The result is the array alone, or the pair (array, Metadata) when the metadata is asked for.
py::object ReadArray(const std::string& path, bool withMetadata) {
    imageio::FileImage image = ReadWithoutGil(path);
    py::array array = ArrayFromImage(image);
    if (!withMetadata) return array;
    return py::make_tuple(std::move(array), std::move(image.color));
}

// Metadata's setters: a value outside the tool's limits (those the reader drops) is refused.
void CheckColor(const char* field, const std::string& fault) {
    // An empty fault means the value is accepted. Otherwise the message starts with the Python
    // attribute's name, as in "Metadata.gamma: " and then the fault, so each caller passes the
    // name as Python spells it.
    if (!fault.empty()) throw py::value_error(std::string("Metadata.") + field + ": " + fault);
}

// The check comes before the assignment, as in the other setters, so a refused profile leaves the
// metadata as it was. The size alone is judged; the bytes are not parsed here.
void SetIcc(imageio::ColorInfo& c, const py::bytes& bytes) {
    // A view into the Python bytes object, valid while the argument lives; the assign below makes
    // the copy that the metadata keeps.
    const std::string_view s = bytes;
    const std::string fault = imageio::IccFault(s.size());
    // The size goes in front of the fault only when there is one, because CheckColor takes any
    // text that is not empty as a refusal.
    CheckColor("icc", fault.empty() ? "" : std::to_string(s.size()) + " bytes, " + fault);
    c.icc.assign(s.begin(), s.end());
}

// The intent arrives as 64 bits so that the check sees the number the caller gave. Narrowed first,
// 4294967296 would become 0 and pass as a valid intent. None skips the check and clears the field.
void SetSrgbIntent(imageio::ColorInfo& c, std::optional<int64_t> intent) {
    if (intent) CheckColor("srgb_intent", imageio::SrgbIntentFault(*intent));
    c.srgbIntent = intent ? std::optional<int32_t>(static_cast<int32_t>(*intent)) : std::nullopt;
}

// None clears the exponent without a check; a number is stored as given once GammaFault finds
// nothing against it.
void SetGamma(imageio::ColorInfo& c, std::optional<double> gamma) {
    if (gamma) CheckColor("gamma", imageio::GammaFault(*gamma));
    c.gamma = gamma;
}

void SetChromaticities(imageio::ColorInfo& c, const std::optional<std::array<double, 8>>& v) {
    if (v) CheckColor("chromaticities", imageio::ChromaticitiesFault(*v));
    c.chromaticities = v;
}

// The output checks of the tool for a run's frames: the same messages, raised as ValueError.
void CheckRunOutputs(const std::string& output, int64_t first, int64_t last, const std::string& input,
                     const std::string& map, const std::string& matteFile, const std::vector<std::string>& alsoRead,
                     bool force, const std::string& format, bool floatOutput, bool over,
                     const std::string& compression) {
    // Only a target for ParseCompression: the options are dropped at the end, since this function
    // checks and writes nothing. An empty compression is not parsed.
    imageio::PngWriteOptions png;
    if (!compression.empty() && !imageio::ParseCompression(compression, &png)) {
        throw BadInput("--compression \"" + compression + "\": expected " + imageio::kCompressionChoices);
    }
    // The output is parsed even when the others are empty, as a run must have one. An empty input,
    // map or matte keeps a default pattern. The second argument is the role of the text.
    const FramePattern out = FramePattern::Parse(output, "-o");
    const FramePattern in = input.empty() ? FramePattern{} : FramePattern::Parse(input, "input");
    const FramePattern mp = map.empty() ? FramePattern{} : FramePattern::Parse(map, "--map-layer");
    const FramePattern mt = matteFile.empty() ? FramePattern{} : FramePattern::Parse(matteFile, "--matte");
    std::vector<FrameJob> jobs;
    // One job for each frame, both ends included: frames 1 to 3 give three jobs, and a last before
    // first gives none.
    for (int64_t f = first; f <= last; ++f) {
        FrameJob j;
        j.frame = f;
        // Only a numbered sequence has a path that changes with the frame. For a single file the
        // job's path stays empty, and the pattern itself is handed to CheckOutputs below. The same
        // goes for the map and the matte.
        if (in.IsSequence()) j.input = in.At(f);
        if (mp.IsSequence()) j.map = mp.At(f);
        if (mt.IsSequence()) j.matte = mt.At(f);
        j.output = out.At(f);
        jobs.push_back(std::move(j));
    }
    // This follows the pattern parsing, so a malformed path is reported ahead of a format fault,
    // and both come before the checks on the jobs.
    CheckOutputFormat(output, format, floatOutput, over);
    OutputRules rules;
    rules.alsoRead = alsoRead;
    rules.force = force;
    CheckOutputs(jobs, out, in, mp, mt, rules);
}

// Every frame's input, map layer and matte file exists, as the tool checks without --keep-going.
void CheckRunFramesExist(int64_t first, int64_t last, const std::string& input, const std::string& map,
                         const std::string& matteFile) {
    std::vector<FrameJob> jobs;
    // The three roles share one loop: each entry pairs the text with its name for messages and a
    // pointer to the FrameJob field to fill, so a new role needs one more entry.
    for (const auto& [text, role, member] : {std::tuple{&input, "input", &FrameJob::input},
                                             std::tuple{&map, "--map-layer", &FrameJob::map},
                                             std::tuple{&matteFile, "--matte", &FrameJob::matte}}) {
        if (text->empty()) continue;
        const FramePattern pattern = FramePattern::Parse(*text, role);
        // A single file is left out, so its field stays empty in the jobs made for the other
        // roles. When no role is a sequence, the list goes to CheckFramesExist empty.
        if (!pattern.IsSequence()) continue;
        // Each sequence asks for the same size, so the second and third passes keep the paths
        // already filled in. Frames 10 to 12 give three jobs, and frame 11 is at index 1.
        jobs.resize(static_cast<size_t>(last - first + 1));
        for (int64_t f = first; f <= last; ++f) {
            FrameJob& j = jobs[static_cast<size_t>(f - first)];
            j.frame = f;
            j.*member = pattern.At(f);
        }
    }
    CheckFramesExist(jobs);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The effect module in our host: renders with the pixels of `tressa render`.";
    m.attr("__version__") = TRESSA_VERSION;
    m.attr("MAX_FRAME") = kMaxFrame;
    // Maps the two C++ error types to Python's. Any other exception leaves the lambda by the
    // rethrow, and pybind11 offers it to the translators registered earlier, its own among them,
    // which turn std::runtime_error into RuntimeError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const FileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const ToolError& e) {
            // The exit code picks the type: bad input becomes ValueError, and every other code,
            // such as kExitRenderFailed from a failed render, becomes RuntimeError.
            PyErr_SetString(e.Code() == kExitBadInput ? PyExc_ValueError : PyExc_RuntimeError, e.what());
        }
    });

    m.def("module_candidates", &PackageModuleCandidates, "Paths where the effect module is looked for, in order.");
    m.def("find_module", &FindModule, "The first of module_candidates() that is a file; OSError when none is.");
    // The getters for intent, gamma and chromaticities return copies. Changing an item of the
    // chromaticities list leaves the metadata alone; the whole list has to be assigned, which also
    // takes it through the check.
    py::class_<imageio::ColorInfo>(m, "Metadata",
                                   "What a file says about its colours, carried to an output unchanged. Every value is "
                                   "checked against the tool's limits as it is set (ValueError).")
        .def(py::init([](const py::bytes& icc, std::optional<int64_t> srgbIntent, std::optional<double> gamma,
                         std::optional<std::array<double, 8>> chromaticities) {
                 // The constructor uses the same setters as the properties, so both refuse the
                 // same values with the same messages. The first fault ends it and no object is
                 // made.
                 imageio::ColorInfo c;
                 SetIcc(c, icc);
                 SetSrgbIntent(c, srgbIntent);
                 SetGamma(c, gamma);
                 SetChromaticities(c, chromaticities);
                 return c;
             }),
             py::arg("icc") = py::bytes(), py::arg("srgb_intent") = py::none(), py::arg("gamma") = py::none(),
             py::arg("chromaticities") = py::none())
        .def_property("icc", [](const imageio::ColorInfo& c) {
                // A new bytes object is made at each read, with the profile copied into it.
                return py::bytes(reinterpret_cast<const char*>(c.icc.data()), c.icc.size());
            }, &SetIcc, "An ICC profile (b\"\" for none), at most 4 MiB.")
        .def_property("srgb_intent", [](const imageio::ColorInfo& c) { return c.srgbIntent; }, &SetSrgbIntent,
                      "PNG sRGB: the rendering intent 0 to 3, or None.")
        .def_property("gamma", [](const imageio::ColorInfo& c) { return c.gamma; }, &SetGamma,
                      "PNG gAMA as the file's exponent (0.00001 to 21474.83647), or None.")
        .def_property("chromaticities", [](const imageio::ColorInfo& c) { return c.chromaticities; },
                      &SetChromaticities, "White, red, green, blue x y (8 finite numbers), or None.")
        .def_readonly("dropped", &imageio::ColorInfo::dropped,
                      "What the reader left out of the file's metadata, and why (outside the tool's limits).")
        .def_readonly("color_space", &imageio::ColorInfo::colorSpace, "The image library's name for the space.")
        .def("__bool__", [](const imageio::ColorInfo& c) { return !c.Empty(); })
        .def("__eq__", [](const imageio::ColorInfo& a, const imageio::ColorInfo& b) {
            // Only the four values that can be set are compared. Two files whose dropped notes or
            // color_space differ are equal when these match.
            return a.icc == b.icc && a.srgbIntent == b.srgbIntent && a.gamma == b.gamma &&
                   a.chromaticities == b.chromaticities;
        })
        .def("__repr__", [](const imageio::ColorInfo& c) {
            std::string r = "tressa.Metadata(icc=" + std::to_string(c.icc.size()) + " bytes";
            if (c.srgbIntent) r += ", srgb_intent=" + std::to_string(*c.srgbIntent);
            // Python's own repr gives the short form: 0.45455 prints as such, where std::to_string
            // would give 0.454550. Fields that are unset are left out, so empty metadata reads
            // tressa.Metadata(icc=0 bytes).
            if (c.gamma) r += ", gamma=" + std::string(py::repr(py::float_(*c.gamma)));
            if (c.chromaticities) r += ", chromaticities=(...)";
            return r + ")";
        });
    // The fields are plain and are not checked when set; the checks come when the options are used
    // for a write. Reading metadata gives a reference into this object, so a change made through
    // it changes the options too.
    py::class_<WriteOptions>(m, "WriteOptions")
        .def(py::init<>())
        .def_readwrite("format", &WriteOptions::format)
        .def_readwrite("float_output", &WriteOptions::floatOutput)
        .def_readwrite("compression", &WriteOptions::compression)
        .def_readwrite("metadata", &WriteOptions::color)
        .def_readwrite("force", &WriteOptions::force);
    m.def("read", &ReadArray, py::arg("path"), py::arg("with_metadata") = false,
          "An image file as an (H, W, 4) RGBA array of uint8, uint16 or float32 (straight colour).");
    // The whole file is read: a frame whose pixels do not read does not count, as for the tool.
    m.def("read_bits", [](const std::string& path) { return ReadWithoutGil(path).fileBits; }, py::arg("path"),
          "The bits a sample of an image file as stored (16 for half floats), once the whole file reads.");
    m.def("write", &WriteArray, py::arg("path"), py::arg("array"), py::arg("options"),
          "Writes an (H, W, 4) or (H, W, 3) array as a file, atomically.");
    // No argument has a default, and the names follow the order of CheckRunOutputs' parameters;
    // the two must be changed together. Empty text stands for an input, map layer, matte or
    // compression that is not given.
    m.def("check_outputs", &CheckRunOutputs, py::arg("output"), py::arg("first"), py::arg("last"),
          py::arg("input"), py::arg("map_layer"), py::arg("matte_file"), py::arg("also_read"), py::arg("force"),
          py::arg("format"), py::arg("float_output"), py::arg("over"),
          py::arg("compression"));
    m.def("check_frames_exist", &CheckRunFramesExist, py::arg("first"), py::arg("last"), py::arg("input"),
          py::arg("map_layer"), py::arg("matte_file"));

    m.def("looks", [] {
        // The list and its dicts are built anew at each call, so a caller may change them without
        // touching the built-in table.
        py::list looks;
        for (const Look& look : Looks()) {
            py::dict d;
            d["name"] = std::string(look.name);
            d["title"] = std::string(look.title);
            d["description"] = std::string(look.description);
            d["settings"] = std::string(look.settings);
            looks.append(d);
        }
        return looks;
    }, "The named looks: name, title, description and the settings' JSON text.");

    // The tool's render options, for the farm's command line to be made from.
    m.def("render_options", [] {
        py::list rows;
        for (const RenderOptionRow& row : kRenderOptions) {
            // Indexed by the number of the row's kind, so the order here must follow the enum:
            // kind 2 reads "texts". A fifth kind needs its word here, or the lookup runs past the
            // end.
            static constexpr const char* kKinds[] = {"flag", "text", "texts", "whole"};
            py::dict d;
            py::list names;
            // Splits the names at commas. For "-a,--bb" the comma is at 2, so "-a" is added and
            // "--bb" is left; then no comma is found, the whole rest is added and the loop ends.
            // Empty names give an empty list.
            for (std::string_view rest = row.names; !rest.empty();) {
                const size_t comma = rest.find(',');
                names.append(std::string(rest.substr(0, comma)));
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
            d["names"] = names;
            d["value_name"] = std::string(row.valueName);
            d["kind"] = kKinds[static_cast<size_t>(row.kind)];
            // The farm's own help text wins where a row has one; the tool's text serves for the
            // others.
            d["help"] = std::string(row.farmHelp.empty() ? row.help : row.farmHelp);
            // Either bit is enough, so an option that only the farm insists on is reported as
            // required too.
            d["required"] = (row.rules & (kOptionRequired | kOptionFarmRequired)) != 0;
            d["tool_only"] = (row.rules & kOptionToolOnly) != 0;
            py::list choices;
            // A zero in the first place means no choices. Otherwise there are exactly two, and the
            // comma operator keeps both appends under the one condition.
            if (row.choices[0] != 0) choices.append(row.choices[0]), choices.append(row.choices[1]);
            d["choices"] = choices;
            rows.append(d);
        }
        return rows;
    }, "The tool's render options as the farm takes them: names, value_name, kind, help, required, tool_only, choices.");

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
        const ScaleRational r = ParsePixelAspect(text);
        return py::make_tuple(r.num, r.den);
    });
    m.def("parse_matte", [](const std::string& text) {
        std::string error;
        // The parser returns nothing on a bad text and puts the reason in error, which is quoted
        // after the option and the text.
        const std::optional<MatteChoice> choice = ParseMatteChoice(text, &error);
        if (!choice) throw BadInput("--matte \"" + text + "\": " + error);
        // The inversion is folded into the channel's name, so Python gets a pair of file and name
        // and no separate flag.
        return py::make_tuple(choice->file, MatteChannelName(choice->channel, choice->inverse));
    });
    // Construction goes through FramePattern::Parse, so a text it refuses raises at once and no
    // pattern object exists for it.
    py::class_<FramePattern>(m, "FramePattern", "A path with at most one frame number, as the tool reads it.")
        .def(py::init(&FramePattern::Parse), py::arg("text"), py::arg("role"))
        .def_property_readonly("text", &FramePattern::Text)
        .def_property_readonly("is_sequence", &FramePattern::IsSequence)
        .def("at", &FramePattern::At, py::arg("frame"));

    // Setting a field only converts its type. The values are checked when a Renderer method is
    // called with the object, and a layer or map given both as an array and as a path is taken
    // from the array.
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
        .def_readwrite("look", &RenderArgs::look)
        .def_readwrite("preset", &RenderArgs::preset)
        .def_readwrite("settings", &RenderArgs::settings)
        .def_readwrite("sets", &RenderArgs::sets)
        .def_readwrite("threads", &RenderArgs::threads);

    // No GIL guard is put on render or render_to_file: they need the GIL on entry to read the
    // arrays, and release it themselves for the long part.
    py::class_<Renderer>(m, "Renderer", "A loaded effect module; renders may run on several threads at once.")
        .def(py::init<const std::string&>(), py::arg("module_path"))
        .def_property_readonly("module_path", &Renderer::ModulePath)
        .def("params_json", &Renderer::ParamsJson)
        .def("check", &Renderer::Check, py::arg("args"))
        .def("values_text", &Renderer::ValuesText, py::arg("args"))
        .def("render", &Renderer::Render, py::arg("args"))
        .def("render_to_file", &Renderer::RenderToFile, py::arg("args"), py::arg("path"), py::arg("options"),
             py::arg("metadata_given"));
}
