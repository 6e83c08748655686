/*
 * Prints what the tool can tell without rendering: the parameter table, the looks, a module's
 * about text and setup, and an image file's format and colour metadata. The commands share no
 * state; each writes to the stream it is given and returns kExitSuccess, and exceptions caught on
 * the way are thrown again as the tool's own errors. The parameter table comes from
 * kParameterTable, not from a module, so RunParams does no check of its own that a module agrees
 * with it.
 */
#include <nlohmann/json.hpp>

#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "image_reader.h"
#include "looks.h"
#include "module_locator.h"
#include "param_document.h"
#include "value_assignment.h"
#include "value_text.h"
#include "property_list_reader.h"
#include "text_file.h"
#include "tool_error.h"
#include "value_text.h"

namespace tressa::cli {
namespace {

// Both ends get the same `percent`, so a range never mixes two ways of writing its values.
std::string Range(int32_t low, int32_t high, bool percent) {
    return frontend::FormatRaw(low, percent) + " to " + frontend::FormatRaw(high, percent);
}

std::string Notes(const ParamRow& p) {
    std::string notes;
    // The separator goes in only when there is text already, so the notes can appear in any
    // combination without a stray "; ".
    auto add = [&notes](const std::string& s) { notes += (notes.empty() ? "" : "; ") + s; };
    if (p.kind == ParamKind::Popup) {
        const std::vector<std::string> choices = SplitChoices(p.text);
        std::string list;
        // Choices are counted from 1, not 0: two choices A and B give "choices 1 A, 2 B".
        for (size_t i = 0; i < choices.size(); ++i) list += (i ? ", " : "") + std::to_string(i + 1) + " " + choices[i];
        add("choices " + list);
    }
    if (p.kind == ParamKind::Checkbox && !p.label.empty()) add("text \"" + std::string(p.text) + "\"");
    int32_t flags = p.flags;
    if (flags & kFlagCannotTimeVary) add("cannot vary over time");
    if (flags & kFlagStartCollapsed) add("starts collapsed");
    // The flags already named are cleared, so whatever remains is shown as a number instead of
    // being lost.
    flags &= ~(kFlagCannotTimeVary | kFlagStartCollapsed);
    if (flags != 0) add("flags " + std::to_string(flags));
    return notes;
}

void PrintTable(std::ostream& out) {
    out << std::left << std::setw(5) << "No." << std::setw(22) << "Label" << std::setw(16) << "Kind"
        << std::setw(12) << "Default" << std::setw(28) << "Valid range" << std::setw(26) << "Slider range"
        << "Notes\n";
    // Nesting in the flat table, two spaces a level. It goes down before a group's end row is
    // printed and up after its start row, so with one group the start and end rows stand at 0
    // spaces and the members at 2.
    int depth = 0;
    for (const ParamRow& p : kParameterTable) {
        const ParamKind kind = p.kind;
        // The guard on depth matters: a negative value cast to size_t would ask for an enormous
        // string of spaces.
        if (kind == ParamKind::GroupEnd && depth > 0) --depth;
        std::string label = std::string(static_cast<size_t>(2 * depth), ' ') +
                            (kind == ParamKind::GroupEnd ? std::string("(end of group)") : std::string(UserLabel(p)));
        std::string valid, slider;
        // Other kinds leave both ranges empty; their columns are still padded, which keeps the
        // notes aligned.
        if (kind == ParamKind::FixedSlider) {
            valid = Range(p.validMin, p.validMax, IsPercent(p));
            slider = Range(p.sliderMin, p.sliderMax, IsPercent(p));
        }
        std::ostringstream line;
        // setw holds for one insertion and only pads, so each field needs its own, and a text
        // longer than its column pushes the rest of the row to the right.
        line << std::left << std::setw(5) << p.id << std::setw(22) << label << std::setw(16) << ParamKindText(p)
             << std::setw(12) << ParamDefaultText(p) << std::setw(28) << valid << std::setw(26) << slider << Notes(p);
        std::string text = line.str();
        // Padding would leave spaces at the end of a row without notes. The row has at least its
        // number, so a last non-space character is there to be found.
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << "\n";
        if (kind == ParamKind::GroupStart) ++depth;
    }
}

// Spells a 32-bit code as four characters, highest byte first: 0x41424344 gives "ABCD". The bytes
// are not checked for being printable.
std::string Code(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(code >> shift);
    return s;
}

}  // namespace

int RunParams(bool json, std::ostream& out) {
    if (json) out << ParamsJson() << "\n";
    else PrintTable(out);
    return kExitSuccess;
}

int RunLooks(std::ostream& out) {
    // The longest name sets the column. With a longest name of 7 characters the descriptions start
    // after 9, and the thumbnail's path on the next line is indented by the same 9.
    size_t width = 0;
    for (const Look& look : Looks()) width = std::max(width, look.name.size());
    const std::string folder = LooksFolder();
    for (const Look& look : Looks()) {
        out << std::left << std::setw(static_cast<int>(width + 2)) << look.name << look.description << "\n"
            << std::string(width + 2, ' ') << folder << "/" << look.name << ".png\n";
    }
    return kExitSuccess;
}

int RunAbout(const modulehost::Module& module, std::ostream& out) {
    std::string text;
    try {
        text = module.About();
    } catch (const std::exception& e) {
        throw ToolError(kExitRenderFailed, e.what());
    }
    // A carriage return would send a terminal back to the start of the line, where the next line
    // would overwrite it.
    for (char& c : text) {
        if (c == '\r') c = '\n';
    }
    out << text << "\n";
    return kExitSuccess;
}

int RunInfo(const modulehost::Module& module, std::ostream& out) {
    const modulehost::Registration& r = module.GetRegistration();
    out << "Module: " << module.Path() << "\n\n"
        << "Registration (PluginDataEntryFunction2):\n"
        << "  name             " << r.name << "\n"
        << "  match name       " << r.matchName << "\n"
        << "  category         " << r.category << "\n"
        << "  entry point      " << r.entryPointName << "\n"
        << "  kind             '" << Code(static_cast<uint32_t>(r.kind)) << "' (" << r.kind << ")\n"
        << "  interface        " << r.interfaceMajor << "." << r.interfaceMinor << "\n"
        << "  reserved info    " << r.reservedInfo << "\n"
        << "  support address  " << r.supportUrl << "\n\n"
        << "Global Setup:\n"
        << "  version          " << module.Version() << " = " << DescribeVersion(module.Version()) << "\n";
    // Each value takes 11 characters and the terminating null: "0x", eight digits and a space. The
    // buffer is printed before the second call overwrites it.
    char flags[64];
    std::snprintf(flags, sizeof flags, "0x%08X ", static_cast<uint32_t>(module.Flags()));
    out << "  flags            " << flags << DescribeGlobalFlags(static_cast<uint32_t>(module.Flags())) << "\n";
    std::snprintf(flags, sizeof flags, "0x%08X ", static_cast<uint32_t>(module.Flags2()));
    out << "  flags 2          " << flags << DescribeGlobalFlags2(static_cast<uint32_t>(module.Flags2())) << "\n\n"
        << "Params Setup:\n"
        << "  parameters       " << module.ParamCount() << " (the input layer and " << module.Params().size()
        << " declared; `tressa params` lists them)\n\n";

    const std::string listPath = PropertyListPathFor(module.Path());
    // A module without a property list is still described, so this ends in success and not in an
    // error.
    if (listPath.empty()) {
        out << "Property list: no property list file beside the module\n";
        return kExitSuccess;
    }
    // The size limit is handed to the read, ahead of any parsing. The text is then copied into
    // unsigned bytes, the form ReadPropertyList takes.
    const std::string text = ReadTextFile(listPath, "property list", kMaxPropertyListBytes);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    PropertyList list;
    try {
        list = ReadPropertyList(bytes);
    } catch (const std::exception& e) {
        // The path goes in front, so that the message says which file could not be parsed.
        throw ToolError(kExitRenderFailed, listPath + ": " + e.what());
    }
    out << "Property list (resource PIPL 16000, " << bytes.size() << " bytes, from " << listPath << "):\n"
        << "  reserved " << list.reserved << ", list version " << list.version << ", " << list.count
        << " properties\n";
    int n = 0;
    for (const PropertyEntry& e : list.properties) {
        // std::right and std::left stay set on a stream once used; a stream for each line keeps
        // them off `out`.
        std::ostringstream line;
        line << "  " << std::right << std::setw(2) << ++n << "  " << e.vendor << " '" << e.key << "'  length "
             << std::left << std::setw(3) << e.length << " " << e.meaning;
        if (e.id != 0) line << " (id " << e.id << ")";
        out << line.str() << "\n";
    }
    // The difference between the file and what the list accounts for: a file of 100 bytes with a
    // list size of 96 reports 4.
    if (list.size != bytes.size()) out << "  (" << bytes.size() - list.size << " bytes after the last property)\n";
    return kExitSuccess;
}

}  // namespace tressa::cli

namespace tressa::cli {

// Works on the file alone and needs no module.
int RunImageInfo(const std::string& path, std::ostream& out) {
    imageio::FileImage file;
    try {
        file = imageio::ReadImage(path);
    } catch (const imageio::ImageError& e) {
        throw BadInput(e.what());
    }
    // The stored bits and the depth read can differ, so both are printed. How colour relates to
    // alpha is said only for float samples, those with a bitDepth of 32.
    out << (path == "-" ? std::string("standard input") : frontend::Printable(path)) << ": " << file.format << ", " << file.width << " x "
        << file.height << ", " << file.fileBits << " bits per sample as stored, read as "
        << (file.bitDepth == 32 ? std::string("float") : std::to_string(file.bitDepth) + "-bit integer")
        << (file.bitDepth == 32 ? (file.associatedAlpha ? ", colour associated with alpha" : ", colour straight") : "")
        << "\n";
    const imageio::ColorInfo& c = file.color;
    // Bytes 16 to 19 of an ICC header hold the colour space of the data, such as "RGB " or "CMYK".
    // A profile shorter than 20 bytes gets only its size printed.
    if (!c.icc.empty()) {
        // The profile's description is its own business; its size and class say what it is. The
        // class is the file's bytes, escaped as typed text is.
        std::string kind = c.icc.size() >= 20 ? std::string(reinterpret_cast<const char*>(c.icc.data()) + 16, 4) : "";
        out << "  ICC profile: " << c.icc.size() << " bytes"
            << (kind.empty() ? "" : ", colour space " + frontend::Printable(kind)) << "\n";
    }
    if (c.srgbIntent) {
        static const char* const kIntents[] = {"perceptual", "relative colorimetric", "saturation", "absolute colorimetric"};
        // The range test comes before the lookup, so a number outside 0 to 3 prints "unknown" and
        // does not index past the array.
        out << "  sRGB, rendering intent " << (*c.srgbIntent >= 0 && *c.srgbIntent < 4 ? kIntents[*c.srgbIntent] : "unknown")
            << "\n";
    }
    // Shown both as stored and as a reciprocal: 0.5 prints as 1/2.
    if (c.gamma) out << "  gamma " << *c.gamma << " (file gamma, 1/" << 1.0 / *c.gamma << ")\n";
    if (c.chromaticities) {
        // Eight numbers in x, y pairs, in the order white, red, green, blue.
        const auto& v = *c.chromaticities;
        out << "  chromaticities: white " << v[0] << " " << v[1] << ", red " << v[2] << " " << v[3] << ", green " << v[4]
            << " " << v[5] << ", blue " << v[6] << " " << v[7] << "\n";
    }
    if (!c.colorSpace.empty()) {
        out << "  colour space named by the image library: " << frontend::Printable(c.colorSpace) << "\n";
    }
    for (const std::string& d : c.dropped) out << "  dropped, not carried: " << frontend::Printable(d) << "\n";
    // The colour space name and the dropped items are tested too, since a file that has printed
    // either line above did hold some metadata.
    if (c.Empty() && c.colorSpace.empty() && c.dropped.empty()) out << "  no colour metadata\n";
    return kExitSuccess;
}

}  // namespace tressa::cli
