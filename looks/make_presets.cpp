// Writes the looks as the video editors' own presets, from the look library (looks/*.json):
//   kdenlive/effect-templates/tressa_NAME.xml  one effect per look in Kdenlive's list: the effect's
//                                              own description with the look's defaults
//   shotcut/filters/tressa/looks.js            the looks' values, which the filter's panel saves
//                                              as its presets when the filter is first added
// Each preset holds every frei0r parameter: the look over the defaults, in frei0r's values; the
// front-end settings (Over the Original, Grow From) stay as they are.
// Usage: tressa_make_look_presets OUTPUT_DIR KDENLIVE_EFFECT_XML (the effect's, from tressa_describe_editors)
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "editor_controls.h"
#include "looks.h"
#include "param_catalog.h"
#include "tool_error.h"
#include "value_assignment.h"

namespace {

using namespace tressa;
using namespace tressa::frei0r;
using namespace tressa::frei0r::editors;

constexpr const char* kProgram = "tressa_make_look_presets";

struct Value {
    const EditorControl* control;
    std::string text;  // the frei0r value as the editor stores it
};

std::string HexColor(const ParamValues& values, const char* prefix, const char* suffix) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%02x%02x%02x%s", prefix, values.color.red, values.color.green,
                  values.color.blue, suffix);
    return text;
}

// Every parameter's value under the look, as the editor stores a constant. `kdenlive`: its colour
// form, 0xRRGGBBAA.
std::vector<Value> ValuesOf(const Look& look, const std::vector<EditorControl>& controls, bool kdenlive) {
    const ParamCatalog catalog;
    const std::vector<Assignment> settings = LookAssignments(look.name);
    for (const Assignment& a : settings) {
        if (a.Animated()) throw BadInput("look " + std::string(look.name) + ": " + a.label + ": a look holds constants");
    }
    const ParamValues values = ResolveValues(catalog, settings, {});
    std::vector<Value> out;
    for (const EditorControl& c : controls) {
        if (c.param == nullptr) continue;  // a front-end setting (the matte, over): the user's, not the look's
        if (c.kind == ControlKind::Color) {
            out.push_back({&c, kdenlive ? HexColor(values, "0x", "ff") : HexColor(values, "#", "")});
            continue;
        }
        double frei = 0.0;
        GetAsFrei(*c.param, values, &frei);
        out.push_back({&c, Number(frei)});
    }
    return out;
}

// Replaces the value of `attribute` in the first tag at or after `from` that has it; returns where
// that value ends. Throws when there is none.
size_t SetAttribute(std::string& xml, size_t from, const std::string& attribute, const std::string& value) {
    const std::string key = " " + attribute + "=\"";
    const size_t at = xml.find(key, from);
    if (at == std::string::npos) throw BadInput("the Kdenlive description has no " + attribute + " after " +
                                                std::to_string(from));
    const size_t begin = at + key.size();
    const size_t close = xml.find('"', begin);
    xml.replace(begin, close - begin, value);
    return begin + value.size();
}

// The effect's own Kdenlive description with another id, name and description, and the look's
// values as the defaults: Kdenlive lists it beside the effect, and adding it adds the effect with
// those values. A list takes its value as Kdenlive writes its entries (6 significant digits),
// which the module reads back exactly.
std::string KdenliveTemplate(const Look& look, const std::vector<EditorControl>& controls, std::string xml) {
    const size_t effect = xml.find("<effect ");
    const size_t comment = xml.find("<!--");
    if (effect == std::string::npos || comment == std::string::npos) throw BadInput("not a Kdenlive effect");
    xml.replace(comment, xml.find("-->", comment) + 3 - comment,
                "<!-- Made by tressa_make_look_presets from looks/" + std::string(look.name) + ".json; do not edit. -->");
    std::string file(look.name);
    for (char& c : file) c = c == '-' ? '_' : c;
    SetAttribute(xml, xml.find("<effect "), "id", "tressa_look_" + file);
    for (const auto& [tag, text] : {std::pair<std::string, std::string>{"name", "Tressa: " + std::string(look.title)},
                                    {"description", std::string(look.description) + " (a look of Tressa Hair and Fur)"}}) {
        const size_t open = xml.find("<" + tag + ">") + tag.size() + 2;
        xml.replace(open, xml.find("</" + tag + ">", open) - open, text);
    }
    for (const Value& v : ValuesOf(look, controls, true)) {
        const std::string key = "<parameter ";
        size_t at = xml.find(key);
        for (; at != std::string::npos; at = xml.find(key, at + 1)) {
            const size_t end = xml.find('>', at);
            if (xml.substr(at, end - at).find(" name=\"" + std::string(v.control->param->name) + "\"") != std::string::npos) break;
        }
        if (at == std::string::npos) throw BadInput("the Kdenlive description has no " + std::string(v.control->param->name));
        std::string text = v.text;
        if (xml.substr(at, xml.find('>', at) - at).find(" type=\"list\"") != std::string::npos) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.6g", std::stod(v.text));
            text = shown;
        }
        SetAttribute(xml, at, "default", text);
    }
    return xml;
}

std::string ShotcutLooks(const std::vector<EditorControl>& controls) {
    // JSON is a JavaScript literal; a look on each line.
    std::string looks;
    for (const Look& look : Looks()) {
        nlohmann::json values = nlohmann::json::array();
        for (const Value& v : ValuesOf(look, controls, false)) values.push_back({v.control->param->name, v.text});
        looks += (looks.empty() ? "    " : ",\n    ") + nlohmann::json{{"title", look.title}, {"values", values}}.dump();
    }
    return "// Made by tressa_make_look_presets from looks/*.json; do not edit.\n"
           ".pragma library\n\n"
           "var looks = [\n" + looks + "\n];\n\n"
           "function set(filter, look) {\n"
           "    for (var j = 0; j < look.values.length; ++j)\n"
           "        filter.set(look.values[j][0], look.values[j][1]);\n"
           "}\n\n"
           "// Saves each look as a preset of the filter's `parameters`; the caller sets the defaults after.\n"
           "function savePresets(filter, parameters) {\n"
           "    for (var i = 0; i < looks.length; ++i) {\n"
           "        set(filter, looks[i]);\n"
           "        filter.savePreset(parameters, looks[i].title);\n"
           "    }\n"
           "}\n\n"
           "// A preset file keeps no name with a blank in it (Add Noise, Color Inheritance, ...), so the\n"
           "// preset of a look is set whole from here once it is loaded.\n"
           "function apply(filter, title) {\n"
           "    for (var i = 0; i < looks.length; ++i) {\n"
           "        if (looks[i].title === title)\n"
           "            set(filter, looks[i]);\n"
           "    }\n"
           "}\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tressa_make_look_presets OUTPUT_DIR KDENLIVE_EFFECT_XML\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    try {
        const std::vector<EditorControl> controls = Controls();
        std::ifstream in(argv[2], std::ios::binary);
        const std::string effect{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in && !in.eof()) throw BadInput(std::string(argv[2]) + ": cannot read");
        bool ok = WriteEditorFile(out / "shotcut/filters/tressa/looks.js", ShotcutLooks(controls), kProgram);
        for (const Look& look : Looks()) {
            std::string file(look.name);
            for (char& c : file) c = c == '-' ? '_' : c;
            ok = ok && WriteEditorFile(out / ("kdenlive/effect-templates/tressa_" + file + ".xml"),
                                     KdenliveTemplate(look, controls, effect), kProgram);
        }
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "tressa_make_look_presets: " << error.what() << "\n";
        return 1;
    }
}
