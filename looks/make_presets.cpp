// Writes the looks as the video editors' own presets, from the look library (looks/*.json):
//   kdenlive/effect-templates/tressa_NAME.xml  one effect template per look, in Kdenlive's list
//   shotcut/filters/tressa/looks.js            the looks' values, which the filter's panel saves
//                                              as its presets when the filter is first added
// Each preset holds every frei0r parameter: the look over the defaults, in frei0r's values.
// Usage: tressa_make_look_presets OUTPUT_DIR
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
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

// Every control's value under the look, as the editor stores a constant. `kdenlive`: its colour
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

std::string KdenliveTemplate(const Look& look, const std::vector<EditorControl>& controls) {
    std::string text = "<?xml version=\"1.0\"?>\n"
                       "<!-- Made by tressa_make_look_presets from looks/" + std::string(look.name) +
                       ".json; do not edit. -->\n"
                       "<effectgroup id=\"Tressa " + std::string(look.title) + "\" parentIn=\"1\">\n"
                       "    <effect id=\"frei0r.tressa\">\n";
    for (const Value& v : ValuesOf(look, controls, true)) {
        text += "        <property name=\"" + std::string(v.control->param->name) + "\">" + v.text + "</property>\n";
    }
    return text + "    </effect>\n    <description>" + std::string(look.description) +
           "</description>\n</effectgroup>\n";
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
           "// Saves each look as a preset of the filter's `parameters`; the caller sets the defaults after.\n"
           "function savePresets(filter, parameters) {\n"
           "    for (var i = 0; i < looks.length; ++i) {\n"
           "        for (var j = 0; j < looks[i].values.length; ++j)\n"
           "            filter.set(looks[i].values[j][0], looks[i].values[j][1]);\n"
           "        filter.savePreset(parameters, looks[i].title);\n"
           "    }\n"
           "}\n";
}

bool Write(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << text;
        if (!file.flush()) {
            std::cerr << "tressa_make_look_presets: cannot write " << temporary.string() << "\n";
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::cerr << "tressa_make_look_presets: cannot write " << path.string() << ": " << error.message() << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tressa_make_look_presets OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    try {
        const std::vector<EditorControl> controls = Controls();
        bool ok = Write(out / "shotcut/filters/tressa/looks.js", ShotcutLooks(controls));
        for (const Look& look : Looks()) {
            std::string file(look.name);
            for (char& c : file) c = c == '-' ? '_' : c;
            ok = ok && Write(out / ("kdenlive/effect-templates/tressa_" + file + ".xml"), KdenliveTemplate(look, controls));
        }
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "tressa_make_look_presets: " << error.what() << "\n";
        return 1;
    }
}
