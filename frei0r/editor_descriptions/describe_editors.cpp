// Writes the effect's descriptions for the video editors from the parameter table:
//   kdenlive/effects/frei0r_tressa.xml          the filter
//   kdenlive/transitions/frei0r_tressa_map.xml  the mixer as a composition (its clip is the Map Layer)
//   shotcut/filters/tressa/meta_tressa.qml      the filter's entry in Shotcut's list
//   shotcut/filters/tressa/ui.qml               its panel
// Usage: tressa_describe_editors OUTPUT_DIR
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "editor_controls.h"

namespace {

using namespace tressa::frei0r;
using namespace tressa::frei0r::editors;

constexpr const char* kName = "Tressa Hair and Fur";
constexpr const char* kDescription =
    "Grows lit, anti-aliased hair or fur from the opaque parts of the clip; the strands lean along a "
    "hairfall map and are shaded by one light.";

std::string Xml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Quoted(std::string_view text) {  // a QML/JS string literal
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string Shown(const EditorControl& c, double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", c.decimals, x);
    return text;
}

// A number as Qt's QString::number writes it: 6 significant digits, %g.
std::string SixDigits(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

// What the control offers, in the panel's units: the tooltip Kdenlive shows beside it.
std::string Comment(const EditorControl& c) {
    std::string text = c.group.empty() ? std::string() : std::string(c.group) + ". ";
    switch (c.kind) {
        case ControlKind::Slider:
            if (!c.kdenliveSteps.empty()) {
                text += "Choices over the effect's slider, " + Shown(c, c.sliderMin) + " to " + Shown(c, c.sliderMax) +
                        std::string(c.suffix) + " (Kdenlive 22.12 cannot offset a slider; other values in Shotcut, "
                        "melt or tressa).";
                break;
            }
            text += "Slider " + Shown(c, c.sliderMin) + " to " + Shown(c, c.sliderMax) + std::string(c.suffix) +
                    "; typed " + Shown(c, c.min) + " to " + Shown(c, c.max) + std::string(c.suffix) + ".";
            break;
        case ControlKind::Angle:
            if (!c.kdenliveSteps.empty()) {
                text += "Degrees, in steps over -180 to 180 (Kdenlive 22.12 cannot offset a slider; other values in "
                        "Shotcut, melt or tressa).";
                break;
            }
            text += "Degrees, " + Shown(c, c.min) + " to " + Shown(c, c.max) + std::string(c.suffix) + ".";
            break;
        case ControlKind::List: text += "The channel of the map whose slope the hairs lean along."; break;
        case ControlKind::Checkbox: text += "On or off."; break;
        case ControlKind::Color: text += "Blended with the clip's own colours by Color Inheritance."; break;
    }
    if (!c.animated) text += " Cannot take keyframes.";
    return text;
}

void KdenliveParameter(std::ostream& out, const EditorControl& c) {
    const std::string name = Xml(c.param->name);
    switch (c.kind) {
        case ControlKind::Slider:
        case ControlKind::Angle:
            if (!c.kdenliveSteps.empty()) {
                // The default as the text of its own entry, so that the list shows it chosen.
                double defaultStep = c.kdenliveSteps.front();
                for (double shown : c.kdenliveSteps)
                    if (std::fabs(shown - c.defaultShown) < std::fabs(defaultStep - c.defaultShown)) defaultStep = shown;
                // Kdenlive keeps a list's value as QString::number of it (6 significant digits) and
                // shows the entry whose text equals that, so the entries are written that way; the
                // module reads such a text back as the step (editor_text.h).
                out << "    <parameter type=\"list\" name=\"" << name << "\" default=\""
                    << SixDigits(FreiValue(c, defaultStep)) << "\" paramlist=\"";
                for (size_t i = 0; i < c.kdenliveSteps.size(); ++i)
                    out << (i ? ";" : "") << SixDigits(FreiValue(c, c.kdenliveSteps[i]));
                out << "\">\n        <paramlistdisplay>";
                for (size_t i = 0; i < c.kdenliveSteps.size(); ++i)
                    out << (i ? "," : "") << Number(c.kdenliveSteps[i]) << Xml(c.suffix);
                out << "</paramlistdisplay>\n";
                break;
            }
            out << "    <parameter type=\"" << (c.animated ? "animated" : "constant") << "\" name=\"" << name
                << "\" default=\"" << Number(c.defaultFrei) << "\" min=\"" << Number(c.min) << "\" max=\""
                << Number(c.max) << "\" visualmin=\"" << Number(c.sliderMin) << "\" visualmax=\""
                << Number(c.sliderMax) << "\" factor=\"" << Number(c.factor)
                << "\" decimals=\"" << c.decimals << "\"";
            if (!c.suffix.empty()) out << " suffix=\"" << Xml(c.suffix) << "\"";
            out << ">\n";
            break;
        case ControlKind::List: {
            out << "    <parameter type=\"list\" name=\"" << name << "\" default=\""
                << Number(ListValue(c, c.defaultChoice)) << "\" paramlist=\"";
            for (size_t i = 0; i < c.choices.size(); ++i)
                out << (i ? ";" : "") << Number(ListValue(c, static_cast<int>(i) + 1));
            out << "\">\n        <paramlistdisplay>";
            for (size_t i = 0; i < c.choices.size(); ++i) out << (i ? "," : "") << Xml(c.choices[i]);
            out << "</paramlistdisplay>\n";
            break;
        }
        case ControlKind::Checkbox:
            out << "    <parameter type=\"bool\" name=\"" << name << "\" default=\"" << Number(c.defaultFrei)
                << "\">\n";
            break;
        case ControlKind::Color:
            out << "    <parameter type=\"color\" name=\"" << name << "\" default=\"0x" << c.defaultColor.substr(1)
                << "ff\">\n";
            break;
    }
    out << "        <name>" << name << "</name>\n";
    out << "        <comment>" << Xml(Comment(c)) << "</comment>\n";
    out << "    </parameter>\n";
}

std::string Kdenlive(bool mixer) {
    std::ostringstream out;
    const char* element = mixer ? "transition" : "effect";
    const char* service = mixer ? "frei0r.tressa_map" : "frei0r.tressa";
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
    out << "<!-- Made by tressa_describe_editors from the effect's parameter table; do not edit. -->\n";
    out << "<" << element << " LC_NUMERIC=\"C\" tag=\"" << service << "\" id=\"" << service << "\">\n";
    out << "    <name>" << kName << (mixer ? " (Map Layer)" : "") << "</name>\n";
    if (mixer) {
        out << "    <description>" << Xml(kDescription)
            << " The hair grows from the track below; the clip this composition is on is the Map Layer "
               "whose slope steers it.</description>\n";
    } else {
        out << "    <description>" << Xml(kDescription) << " The clip itself steers the strands.</description>\n";
    }
    out << "    <author>The Tressa developers</author>\n";
    for (const EditorControl& c : Controls()) KdenliveParameter(out, c);
    out << "</" << element << ">\n";
    return out.str();
}

std::string ShotcutMeta() {
    std::ostringstream out;
    out << "// Made by tressa_describe_editors from the effect's parameter table; do not edit.\n"
           "import QtQuick 2.0\n"
           "import org.shotcut.qml 1.0\n\n"
           "Metadata {\n"
           "    type: Metadata.Filter\n"
           "    name: qsTr(\"" << kName << "\")\n"
           "    keywords: qsTr('hair fur strands grow furry hairy', 'search keywords for the Tressa video filter') + "
           "' tressa hair fur'\n"
           "    mlt_service: 'frei0r.tressa'\n"
           "    objectName: 'tressa'\n"
           "    qml: 'ui.qml'\n"
           "}\n";
    return out.str();
}

// One id per control in the panel.
std::string Id(size_t i) { return "control" + std::to_string(i); }

std::string ShotcutUi() {
    const std::vector<EditorControl> controls = Controls();
    std::ostringstream out;
    out << "// Made by tressa_describe_editors from the effect's parameter table; do not edit.\n"
           "import QtQuick 2.12\n"
           "import QtQuick.Controls 2.12\n"
           "import QtQuick.Layouts 1.12\n"
           "import Shotcut.Controls 1.0 as Shotcut\n\n"
           "Item {\n"
           "    id: panel\n"
           "    property bool blockUpdate: true\n"
           "    property var defaultParameters: [";
    for (size_t i = 0; i < controls.size(); ++i) out << (i ? ", " : "") << Quoted(controls[i].param->name);
    out << "]\n"
           "    width: 350\n"
           "    height: " << 24 + 30 * (controls.size() + 5) << "\n\n"
           "    // The frei0r value of a shown value: the value rounded to the control's decimals, as typed,\n"
           "    // then the inverse of the module's map, written with every digit.\n"
           "    function store(name, shown, decimals, factor, offset) {\n"
           "        if (blockUpdate)\n"
           "            return;\n"
           "        var typed = Math.round(shown * Math.pow(10, decimals)) / Math.pow(10, decimals);\n"
           "        filter.set(name, String((typed - offset) / factor));\n"
           "    }\n\n"
           "    // The shown value of a stored one, at the control's decimals, rounded to nearest.\n"
           "    function shown(name, decimals, factor, offset) {\n"
           "        var scale = Math.pow(10, decimals);\n"
           "        return Math.round((filter.getDouble(name) * factor + offset) * scale) / scale;\n"
           "    }\n\n"
           "    function setControls() {\n"
           "        blockUpdate = true;\n";
    for (size_t i = 0; i < controls.size(); ++i) {
        const EditorControl& c = controls[i];
        const std::string name = Quoted(c.param->name);
        switch (c.kind) {
            case ControlKind::Slider:
            case ControlKind::Angle:
                out << "        " << Id(i) << ".value = shown(" << name << ", " << c.decimals << ", " << Number(c.factor) << ", "
                    << Number(c.offset) << ");\n";
                break;
            case ControlKind::List:
                out << "        " << Id(i) << ".currentIndex = Math.min(Math.max(Math.floor(filter.getDouble(" << name
                    << ") * " << c.choices.size() << "), 0), " << c.choices.size() - 1 << ");\n";
                break;
            case ControlKind::Checkbox:
                out << "        " << Id(i) << ".checked = filter.getDouble(" << name << ") >= 0.5;\n";
                break;
            case ControlKind::Color:
                out << "        " << Id(i) << ".value = filter.get(" << name << ");\n";
                break;
        }
    }
    out << "        blockUpdate = false;\n"
           "    }\n\n"
           "    Component.onCompleted: {\n"
           "        if (filter.isNew) {\n";
    for (const EditorControl& c : controls) {
        const std::string value = c.kind == ControlKind::Color ? Quoted(c.defaultColor) : Quoted(Number(c.defaultFrei));
        out << "            filter.set(" << Quoted(c.param->name) << ", " << value << ");\n";
    }
    out << "            filter.savePreset(defaultParameters);\n"
           "        }\n"
           "        setControls();\n"
           "    }\n\n"
           "    GridLayout {\n"
           "        columns: 3\n"
           "        anchors.fill: parent\n"
           "        anchors.margins: 8\n\n"
           "        Label {\n"
           "            text: qsTr('Preset')\n"
           "            Layout.alignment: Qt.AlignRight\n"
           "        }\n\n"
           "        Shotcut.Preset {\n"
           "            Layout.columnSpan: 2\n"
           "            parameters: defaultParameters\n"
           "            onPresetSelected: setControls()\n"
           "        }\n";
    std::string_view group;
    for (size_t i = 0; i < controls.size(); ++i) {
        const EditorControl& c = controls[i];
        const std::string name = Quoted(c.param->name);
        if (c.group != group && !c.group.empty()) {
            out << "\n        Label {\n"
                   "            text: qsTr(" << Quoted(c.group) << ")\n"
                   "            font.bold: true\n"
                   "            Layout.columnSpan: 3\n"
                   "        }\n";
        }
        group = c.group;
        out << "\n        Label {\n"
               "            text: qsTr(" << name << ")\n"
               "            Layout.alignment: Qt.AlignRight\n"
               "        }\n\n";
        std::string undo;
        switch (c.kind) {
            case ControlKind::Slider:
            case ControlKind::Angle:
                out << "        Shotcut.SliderSpinner {\n"
                       "            id: " << Id(i) << "\n"
                       "            minimumValue: " << Number(c.min) << "\n"
                       "            maximumValue: " << Number(c.max) << "\n"
                       "            decimals: " << c.decimals << "\n"
                       "            stepSize: " << Number(std::pow(10.0, -c.decimals)) << "\n";
                if (!c.suffix.empty()) out << "            suffix: ' " << c.suffix << "'\n";
                out << "            onValueChanged: store(" << name << ", value, " << c.decimals << ", "
                    << Number(c.factor) << ", " << Number(c.offset) << ")\n"
                       "        }\n";
                undo = Id(i) + ".value = " + Shown(c, c.defaultShown);
                break;
            case ControlKind::List:
                out << "        Shotcut.ComboBox {\n"
                       "            id: " << Id(i) << "\n"
                       "            implicitWidth: 180\n"
                       "            model: [";
                for (size_t k = 0; k < c.choices.size(); ++k) out << (k ? ", " : "") << "qsTr(" << Quoted(c.choices[k]) << ")";
                out << "]\n"
                       "            onActivated: filter.set(" << name << ", String((index + 0.5) / " << c.choices.size()
                    << "))\n"
                       "        }\n";
                undo = "{ filter.set(" + name + ", " + Quoted(Number(c.defaultFrei)) + "); setControls(); }";
                break;
            case ControlKind::Checkbox:
                out << "        CheckBox {\n"
                       "            id: " << Id(i) << "\n"
                       "            onClicked: filter.set(" << name << ", checked ? 1 : 0)\n"
                       "        }\n";
                undo = "{ filter.set(" + name + ", " + Number(c.defaultFrei) + "); setControls(); }";
                break;
            case ControlKind::Color:
                out << "        Shotcut.ColorPicker {\n"
                       "            id: " << Id(i) << "\n"
                       "            onValueChanged: if (!blockUpdate) filter.set(" << name << ", value)\n"
                       "        }\n";
                undo = Id(i) + ".value = " + Quoted(c.defaultColor);
                break;
        }
        out << "\n        Shotcut.UndoButton {\n"
               "            onClicked: " << undo << "\n"
               "        }\n";
    }
    out << "\n        Item {\n"
           "            Layout.fillHeight: true\n"
           "        }\n"
           "    }\n\n"
           "    Connections {\n"
           "        function onChanged() {\n"
           "            setControls();\n"
           "        }\n\n"
           "        target: filter\n"
           "    }\n"
           "}\n";
    return out.str();
}

// Written whole to a temporary name and renamed, so that an interrupted build leaves no half file.
bool Write(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << text;
        if (!file.flush()) {
            std::cerr << "tressa_describe_editors: cannot write " << temporary.string() << "\n";
            return false;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::cerr << "tressa_describe_editors: cannot write " << path.string() << ": " << error.message() << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tressa_describe_editors OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const bool ok = Write(out / "kdenlive/effects/frei0r_tressa.xml", Kdenlive(false)) &&
                    Write(out / "kdenlive/transitions/frei0r_tressa_map.xml", Kdenlive(true)) &&
                    Write(out / "shotcut/filters/tressa/meta_tressa.qml", ShotcutMeta()) &&
                    Write(out / "shotcut/filters/tressa/ui.qml", ShotcutUi());
    return ok ? 0 : 1;
}
