// Writes the effect's descriptions for the video editors from the parameter table:
//   kdenlive/effects/frei0r_tressa.xml          the filter
//   kdenlive/transitions/frei0r_tressa_map.xml  the mixer as a composition (its clip is the Map Layer)
//   shotcut/filters/tressa/meta_tressa.qml      the filter's entry in Shotcut's list
//   shotcut/filters/tressa/ui.qml               its panel
// Usage: tressa_describe_editors OUTPUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "compositing_settings.h"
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

// A shown value without the zeros its decimals pad it with (-3 rather than -3.000).
std::string Short(const EditorControl& c, double x) {
    std::string text = Shown(c, x);
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// Kdenlive's percent form of a slider (EditorControl::kdenlivePercent): 4 decimals give the 6
// significant digits Kdenlive keeps of the frei0r value.
constexpr int kPercentDecimals = 4;

std::string Percent(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", kPercentDecimals, v * 100.0);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

// What the control offers, in the panel's units: the tooltip Kdenlive shows beside it.
std::string Comment(const EditorControl& c) {
    std::string text = c.group.empty() ? std::string() : std::string(c.group) + ". ";
    switch (c.kind) {
        case ControlKind::Slider:
        case ControlKind::Angle:
            if (c.kdenlivePercent) {
                text += "Kdenlive 22.12 cannot offset a slider, so this one shows its place on the effect's slider: "
                        "0% is " + Short(c, c.sliderMin) + std::string(c.suffix) + ", 100% is " +
                        Short(c, c.sliderMax) + std::string(c.suffix) + ", the default " +
                        Short(c, c.defaultShown) + std::string(c.suffix) + " is " +
                        Percent(FreiValue(c, c.defaultShown)) + "%; typed " + Percent(FreiValue(c, c.min)) + "% to " +
                        Percent(FreiValue(c, c.max)) + "% (" + Short(c, c.min) + " to " + Short(c, c.max) +
                        std::string(c.suffix) + ").";
                break;
            }
            if (c.kind == ControlKind::Angle) {
                text += "Degrees, " + Shown(c, c.min) + " to " + Shown(c, c.max) + std::string(c.suffix) + ".";
                break;
            }
            text += "Slider " + Shown(c, c.sliderMin) + " to " + Shown(c, c.sliderMax) + std::string(c.suffix) +
                    "; typed " + Shown(c, c.min) + " to " + Shown(c, c.max) + std::string(c.suffix) + ".";
            break;
        case ControlKind::List:
            text += c.param != nullptr ? "The channel of the map whose slope the hairs lean along."
                                       : std::string(tressa::kGrowFromHint) + ".";
            break;
        case ControlKind::Checkbox:
            text += c.param != nullptr ? "On or off." : std::string(tressa::kOverHint) + ".";
            break;
        case ControlKind::Color: text += "Blended with the clip's own colours by Color Inheritance."; break;
    }
    if (!c.animated) text += " Cannot take keyframes.";
    return text;
}

void KdenliveParameter(std::ostream& out, const EditorControl& c) {
    const std::string name = Xml(c.name);
    switch (c.kind) {
        case ControlKind::Slider:
        case ControlKind::Angle:
            if (c.kdenlivePercent) {
                // The frei0r value in percent: Kdenlive stores shown / 100, which the module maps.
                out << "    <parameter type=\"" << (c.animated ? "animated" : "constant") << "\" name=\"" << name
                    << "\" default=\"" << Number(c.defaultFrei) << "\" min=\"" << Percent(FreiValue(c, c.min))
                    << "\" max=\"" << Percent(FreiValue(c, c.max)) << "\" visualmin=\"0\" visualmax=\"100\" factor=\"100\""
                    << " decimals=\"" << kPercentDecimals << "\" suffix=\"%\">\n";
                out << "        <name>" << name << " (% of " << Short(c, c.sliderMin) << Xml(c.suffix) << " to "
                    << Short(c, c.sliderMax) << Xml(c.suffix) << ")</name>\n";
                out << "        <comment>" << Xml(Comment(c)) << "</comment>\n";
                out << "    </parameter>\n";
                return;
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
    for (const EditorControl& c : Controls(mixer)) KdenliveParameter(out, c);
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

// The Shotcut panel is QML text with @name@ placeholders: the template shows the file as it is
// written, and the controls only supply the values.
using Fields = std::initializer_list<std::pair<std::string_view, std::string>>;

// The text with each @name@ replaced by its field's value (values are not searched again). A
// placeholder without a field is a mistake in the templates here.
std::string Fill(std::string_view text, Fields fields) {
    std::string out;
    for (size_t at = 0;;) {
        const size_t open = text.find('@', at);
        if (open == std::string_view::npos) return out.append(text.substr(at));
        const size_t close = text.find('@', open + 1);
        if (close == std::string_view::npos) throw std::logic_error("an unclosed @ in a Shotcut template");
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
        if (field == fields.end()) {
            throw std::logic_error("no value for @" + std::string(name) + "@ in a Shotcut template");
        }
        out.append(text.substr(at, open - at)).append(field->second);
        at = close + 1;
    }
}

constexpr std::string_view kShotcutPanel = R"(// Made by tressa_describe_editors from the effect's parameter table; do not edit.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut
import "looks.js" as Looks

Item {
    id: panel
    property bool blockUpdate: true
    property var defaultParameters: [@names@]
    width: 350
    height: @height@

    // The frei0r value of a shown value: the value rounded to the control's decimals, as typed,
    // then the inverse of the module's map, written with every digit.
    function store(name, shown, decimals, factor, offset) {
        if (blockUpdate)
            return;
        var typed = Math.round(shown * Math.pow(10, decimals)) / Math.pow(10, decimals);
        filter.set(name, String((typed - offset) / factor));
    }

    // The shown value of a stored one, at the control's decimals, rounded to nearest.
    function shown(name, decimals, factor, offset) {
        var scale = Math.pow(10, decimals);
        return Math.round((filter.getDouble(name) * factor + offset) * scale) / scale;
    }

    function setControls() {
        blockUpdate = true;
@setControls@        blockUpdate = false;
    }

    Component.onCompleted: {
        if (filter.isNew) {
            // The named looks become presets (looks.js, made from the look files).
            Looks.savePresets(filter, defaultParameters);
@setDefaults@            filter.savePreset(defaultParameters);
        }
        setControls();
    }

    GridLayout {
        columns: 3
        anchors.fill: parent
        anchors.margins: 8

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset
            Layout.columnSpan: 2
            parameters: defaultParameters
            onPresetSelected: {
                Looks.apply(filter, preset.children[0].currentText);  // the name in its menu
                setControls();
            }
        }
@rows@
        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        target: filter
    }
}
)";

// setControls() and the new filter's defaults, a line per control.
constexpr std::string_view kShowSlider = "        @id@.value = shown(@name@, @decimals@, @factor@, @offset@);\n";
constexpr std::string_view kShowList =
    "        @id@.currentIndex = Math.min(Math.max(Math.floor(filter.getDouble(@name@) * @count@), 0), @last@);\n";
constexpr std::string_view kShowCheckbox = "        @id@.checked = filter.getDouble(@name@) >= 0.5;\n";
constexpr std::string_view kShowColor = "        @id@.value = filter.get(@name@);\n";
constexpr std::string_view kSetDefault = "            filter.set(@name@, @value@);\n";

// A group's heading, then each control's row: its label, its editor and its undo button.
constexpr std::string_view kGroupRow = R"(
        Label {
            text: qsTr(@group@)
            font.bold: true
            Layout.columnSpan: 3
        }
)";
constexpr std::string_view kControlRow = R"(
        Label {
            text: qsTr(@name@)
            Layout.alignment: Qt.AlignRight
        }

@editor@
        Shotcut.UndoButton {
            onClicked: @undo@
        }
)";
constexpr std::string_view kSliderEditor = R"(        Shotcut.SliderSpinner {
            id: @id@
            minimumValue: @min@
            maximumValue: @max@
            decimals: @decimals@
            stepSize: @step@
@suffix@            onValueChanged: store(@name@, value, @decimals@, @factor@, @offset@)
        }
)";
constexpr std::string_view kSliderSuffix = "            suffix: ' @suffix@'\n";
constexpr std::string_view kListEditor = R"(        Shotcut.ComboBox {
            id: @id@
            implicitWidth: 180
            model: [@choices@]
            onActivated: filter.set(@name@, String([@values@][index]))
        }
)";
constexpr std::string_view kCheckboxEditor = R"(        CheckBox {
            id: @id@
            onClicked: filter.set(@name@, checked ? 1 : 0)
        }
)";
constexpr std::string_view kColorEditor = R"(        Shotcut.ColorPicker {
            id: @id@
            onValueChanged: if (!blockUpdate) filter.set(@name@, value)
        }
)";

// The line of setControls() that shows a control's stored value.
std::string ShowLine(const EditorControl& c, const std::string& id) {
    const std::string name = Quoted(c.name);
    switch (c.kind) {
        case ControlKind::Slider:
        case ControlKind::Angle:
            return Fill(kShowSlider, {{"id", id}, {"name", name}, {"decimals", std::to_string(c.decimals)},
                                      {"factor", Number(c.factor)}, {"offset", Number(c.offset)}});
        case ControlKind::List:
            // The module's own count: a list may offer only some of its choices (Grow From in the filter).
            return Fill(kShowList, {{"id", id}, {"name", name},
                                    {"count", std::to_string(c.param != nullptr ? c.choices.size() : tressa::kGrowFromChoices.size())},
                                    {"last", std::to_string(c.choices.size() - 1)}});
        case ControlKind::Checkbox: return Fill(kShowCheckbox, {{"id", id}, {"name", name}});
        case ControlKind::Color: return Fill(kShowColor, {{"id", id}, {"name", name}});
    }
    return {};
}

// A control's row in the panel.
std::string ControlRow(const EditorControl& c, const std::string& id) {
    const std::string name = Quoted(c.name);
    std::string editor, undo;
    switch (c.kind) {
        case ControlKind::Slider:
        case ControlKind::Angle:
            editor = Fill(kSliderEditor,
                          {{"id", id}, {"min", Number(c.min)}, {"max", Number(c.max)},
                           {"decimals", std::to_string(c.decimals)}, {"step", Number(std::pow(10.0, -c.decimals))},
                           {"suffix", c.suffix.empty() ? "" : Fill(kSliderSuffix, {{"suffix", std::string(c.suffix)}})},
                           {"name", name}, {"factor", Number(c.factor)}, {"offset", Number(c.offset)}});
            undo = id + ".value = " + Shown(c, c.defaultShown);
            break;
        case ControlKind::List: {
            std::string choices;
            for (size_t k = 0; k < c.choices.size(); ++k) {
                choices += (k ? ", qsTr(" : "qsTr(") + Quoted(c.choices[k]) + ")";
            }
            std::string values;
            for (size_t k = 0; k < c.listValues.size(); ++k) values += (k ? ", " : "") + Number(c.listValues[k]);
            editor = Fill(kListEditor, {{"id", id}, {"choices", choices}, {"name", name}, {"values", values}});
            undo = "{ filter.set(" + name + ", " + Quoted(Number(c.defaultFrei)) + "); setControls(); }";
            break;
        }
        case ControlKind::Checkbox:
            editor = Fill(kCheckboxEditor, {{"id", id}, {"name", name}});
            undo = "{ filter.set(" + name + ", " + Number(c.defaultFrei) + "); setControls(); }";
            break;
        case ControlKind::Color:
            editor = Fill(kColorEditor, {{"id", id}, {"name", name}});
            undo = id + ".value = " + Quoted(c.defaultColor);
            break;
    }
    return Fill(kControlRow, {{"name", name}, {"editor", editor}, {"undo", undo}});
}

std::string ShotcutUi() {
    const std::vector<EditorControl> controls = Controls();
    std::string names, show, defaults, rows;
    std::string_view group;
    for (size_t i = 0; i < controls.size(); ++i) {
        const EditorControl& c = controls[i];
        const std::string name = Quoted(c.name);
        names += (i ? ", " : "") + name;
        show += ShowLine(c, Id(i));
        const std::string value = c.kind == ControlKind::Color ? Quoted(c.defaultColor) : Quoted(Number(c.defaultFrei));
        defaults += Fill(kSetDefault, {{"name", name}, {"value", value}});
        if (c.group != group && !c.group.empty()) rows += Fill(kGroupRow, {{"group", Quoted(c.group)}});
        group = c.group;
        rows += ControlRow(c, Id(i));
    }
    return Fill(kShotcutPanel, {{"names", names}, {"height", std::to_string(24 + 30 * (controls.size() + 5))},
                                {"setControls", show}, {"setDefaults", defaults}, {"rows", rows}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tressa_describe_editors OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    try {
        const auto write = [](const std::filesystem::path& path, const std::string& text) {
            return WriteEditorFile(path, text, "tressa_describe_editors");
        };
        const bool ok = write(out / "kdenlive/effects/frei0r_tressa.xml", Kdenlive(false)) &&
                        write(out / "kdenlive/transitions/frei0r_tressa_map.xml", Kdenlive(true)) &&
                        write(out / "shotcut/filters/tressa/meta_tressa.qml", ShotcutMeta()) &&
                        write(out / "shotcut/filters/tressa/ui.qml", ShotcutUi());
        return ok ? 0 : 1;
    } catch (const std::logic_error& error) {
        std::cerr << "tressa_describe_editors: " << error.what() << "\n";
        return 1;
    }
}
