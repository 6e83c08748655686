// Writes the man page and the bash and zsh completions of `tressa` from the tool's own help: every
// command, option, value name and choice is read from `tressa --help` and `tressa COMMAND --help`,
// so what they say cannot drift from what the tool takes. The labels and popup choices --set
// completes and the man page's parameter list come from the parameter table; the farm's options
// from the render option table, as the farm's own parser is made.
// Usage: tressa_cli_docs PATH_TO_TRESSA OUTPUT_DIR   (writes tressa.1, tressa.bash, _tressa)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "matte.h"
#include "param_document.h"
#include "parameter_table.h"
#include "render_option_table.h"
#include "value_text.h"

namespace {

struct Option {
    std::string shortName, longName;  // "-o", "--output"; either may be empty
    std::string value;                // the value's name ("PATH"), empty for a flag
    std::vector<std::string> choices; // from "INT:{8,16}"
    std::string help;
};

struct Command {
    std::string name, summary, usage;
    std::vector<Option> positionals, options;
    std::string footer;
};

std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// CLI11's layout: a description line, "Usage: ...", then sections ("Options:", "Positionals:",
// "Subcommands:") of entries indented two spaces, the help from column 30 (on the next line when
// the name is long), then the footer.
Command Parse(const std::string& name, const std::string& help) {
    Command c;
    c.name = name;
    const std::vector<std::string> lines = Lines(help);
    std::string section;
    std::vector<Option>* list = nullptr;
    bool afterSections = false;
    const std::regex entry(R"(^  (\S+)((?: \S+)*)(?:\s{2,}(.*))?$)");
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (i == 0) { c.summary = line; continue; }
        if (line.rfind("Usage: ", 0) == 0) { c.usage = line.substr(7); continue; }
        if (line == "Options:" || line == "Positionals:" || line == "Subcommands:") {
            section = line;
            list = line == "Options:" ? &c.options : line == "Positionals:" ? &c.positionals : nullptr;
            continue;
        }
        if (line.empty()) {
            if (!section.empty()) afterSections = true;
            section.clear();
            continue;
        }
        if (section.empty()) {
            if (afterSections || !c.usage.empty()) c.footer += line + "\n";
            continue;
        }
        if (section == "Subcommands:") continue;  // read from each command's own help
        if (line.rfind(std::string(30, ' '), 0) == 0 && list && !list->empty()) {
            Option& last = list->back();
            last.help += (last.help.empty() ? "" : " ") + line.substr(30);
            continue;
        }
        std::smatch m;
        if (!list || !std::regex_match(line, m, entry)) continue;
        Option o;
        std::stringstream names(m[1].str());
        for (std::string part; std::getline(names, part, ',');) (part.rfind("--", 0) == 0 ? o.longName : o.shortName) = part;
        if (list == &c.positionals) o.longName = m[1].str();
        std::string value = m[2].str();
        if (!value.empty()) value.erase(0, 1);
        for (const char* suffix : {" REQUIRED", " ..."})
            if (value.size() >= std::string(suffix).size() && value.substr(value.size() - std::string(suffix).size()) == suffix)
                value.erase(value.size() - std::string(suffix).size());
        std::smatch choice;
        if (std::regex_search(value, choice, std::regex(R"(:\{([^}]*)\})"))) {
            std::stringstream items(choice[1].str());
            for (std::string item; std::getline(items, item, ',');) o.choices.push_back(item);
        }
        // CLI11's type after the name ("N:INT in [1 - 4096]", "INT:{8,16}"), not a colon of the name
        // itself ("SOURCE[:CHANNEL]").
        value = std::regex_replace(value, std::regex(R"(:(\{[^}]*\}|[A-Z]+( in \[.*\])?)$)"), "");
        o.value = value;
        o.help = m[3].str();
        list->push_back(o);
    }
    return c;
}

// "Map Property=Hue" for every choice of each popup, for --set once its label is typed.
std::vector<std::string> SetChoices() {
    std::vector<std::string> words;
    for (const tressa::ParamRow& row : tressa::kParameterTable) {
        if (row.kind != tressa::ParamKind::Popup) continue;
        for (const std::string& choice : tressa::SplitChoices(row.text)) words.push_back(std::string(row.label) + "=" + choice);
    }
    return words;
}

// The words an option's value can be, beyond what CLI11's help lists: the output formats, the
// compression names and levels, the matte's channels of the input itself.
std::vector<std::string> ValueWords(const Option& o) {
    if (o.longName == "--format") return {"png", "tiff", "exr", "dpx", "jpeg"};
    if (o.longName == "--compression") return {"fast", "default", "small", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    if (o.longName == "--matte") {
        std::vector<std::string> words;
        for (const bool inverse : {false, true})
            for (const auto channel : {tressa::MatteChannel::kAlpha, tressa::MatteChannel::kRed,
                                       tressa::MatteChannel::kGreen, tressa::MatteChannel::kBlue,
                                       tressa::MatteChannel::kLuminance})
                words.push_back(":" + tressa::MatteChannelName(channel, inverse));
        return words;
    }
    return o.choices;
}

// The look names --look completes: the installed looks folder's files, read when completing (the
// shell function below is the one place that knows the folder).
bool TakesLook(const Option& o) { return o.longName == "--look"; }
constexpr const char* kLookNames =
    "_tressa_look_names() {\n"
    "    local f\n"
    "    for f in \"${TRESSA_LOOKS_DIR:-/usr/share/tressa/looks}\"/*.json; do [[ -e $f ]] && f=${f##*/} && echo \"${f%.json}\"; done\n"
    "}\n";

// The farm takes render's options bar the tool's own, and the scheduler's address.
Command FarmCommand(const Command& render) {
    Command farm;
    farm.name = "farm";
    farm.summary = "Render a sequence over a Dask cluster, a frame range to each worker: the options of render "
                   "(--frames required), plus --scheduler";
    farm.usage = "tressa farm [OPTIONS] [INPUT] --frames FIRST-LAST";
    farm.positionals = render.positionals;
    for (const Option& o : render.options) {
        bool toolOnly = false;
        for (const tressa::RenderOptionRow& row : tressa::kRenderOptions) {
            const std::string names(row.names);
            if ((row.rules & tressa::kOptionToolOnly) != 0 && !o.longName.empty() &&
                names.size() >= o.longName.size() && names.substr(names.size() - o.longName.size()) == o.longName)
                toolOnly = true;
        }
        if (!toolOnly) farm.options.push_back(o);
    }
    Option scheduler;
    scheduler.longName = "--scheduler";
    scheduler.value = "ADDRESS";
    scheduler.help = "A running Dask scheduler, e.g. tcp://head:8786; none: a local cluster on this machine";
    farm.options.push_back(scheduler);
    farm.footer = "Needs the Python package (python3 -m tressa.farm); `tressa farm --help` lists its own options.\n"
                  "Example:\n"
                  "  tressa farm in_%04d.png -o out_%04d.png --frames 1-240 --preset look.json --scheduler tcp://head:8786\n";
    return farm;
}

// The parameters --set and presets take, as `tressa params` lists them.
std::string ParameterList() {
    std::ostringstream out;
    for (const tressa::ParamRow& row : tressa::kParameterTable) {
        if (row.kind == tressa::ParamKind::GroupStart || row.kind == tressa::ParamKind::GroupEnd) continue;
        const std::string label(tressa::UserLabel(row));
        std::string about = tressa::ParamKindText(row);
        if (row.kind == tressa::ParamKind::Layer) {
            about += ", given by --map-layer";
        } else {
            if (row.kind == tressa::ParamKind::FixedSlider) {
                about += ", " + tressa::frontend::FormatRaw(row.validMin, tressa::IsPercent(row)) + " to " +
                         tressa::frontend::FormatRaw(row.validMax, tressa::IsPercent(row));
            }
            if (row.kind == tressa::ParamKind::Popup) {
                std::string list;
                for (const std::string& c : tressa::SplitChoices(row.text)) list += (list.empty() ? "" : ", ") + c;
                about += ": " + list;
            }
            about += "; default " + tressa::ParamDefaultText(row);
        }
        out << ".TP\n.B " << label << "\n" << about << "\n";
    }
    return out.str();
}

std::vector<std::string> SetLabels() {
    std::vector<std::string> labels;
    for (const tressa::ParamRow& row : tressa::kParameterTable) {
        if (row.kind == tressa::ParamKind::GroupStart || row.kind == tressa::ParamKind::GroupEnd) continue;
        if (row.kind == tressa::ParamKind::Layer) continue;  // given by --map-layer
        labels.emplace_back(row.label.empty() ? row.text : row.label);
    }
    return labels;
}

bool TakesFile(const Option& o) { return o.value == "PATH" || o.value == "PNG" || o.value.find(".json") != std::string::npos; }

std::string Roff(std::string text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\') out += "\\e";
        else if (ch == '-') out += "\\-";
        else out += ch;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string ManPage(const Command& top, const std::vector<Command>& commands, const std::string& version) {
    std::ostringstream out;
    out << ".\\\" Made by tressa_cli_docs from the help of " << version << "; do not edit.\n";
    out << ".TH TRESSA 1 \"\" \"" << version << "\" \"User Commands\"\n";
    out << ".SH NAME\ntressa \\- grow the Tressa hair effect on images and frame sequences\n";
    out << ".SH SYNOPSIS\n";
    for (const Command& c : commands) {
        std::string rest = c.usage.substr(c.usage.find(c.name) + c.name.size());
        while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        out << "\\fBtressa " << c.name << "\\fR " << Roff(rest) << "\n.br\n";
    }
    out << ".B tressa\n\\-\\-help | \\-\\-version\n";
    out << ".SH DESCRIPTION\n" << Roff(top.summary) << "\n";
    if (!top.footer.empty()) out << ".PP\n" << Roff(top.footer);
    out << ".SH COMMANDS\n";
    for (const Command& c : commands) {
        out << ".SS \"" << Roff(c.usage) << "\"\n" << Roff(c.summary) << "\n";
        for (const Option& o : c.positionals) out << ".TP\n.I " << Roff(o.longName) << "\n" << Roff(o.help) << "\n";
        for (const Option& o : c.options) {
            out << ".TP\n";
            if (!o.shortName.empty()) out << "\\fB" << Roff(o.shortName) << "\\fR, ";
            out << "\\fB" << Roff(o.longName) << "\\fR";
            if (!o.value.empty()) out << " \\fI" << Roff(o.value) << "\\fR";
            out << "\n" << Roff(o.help);
            if (!o.choices.empty()) {
                out << " (";
                for (size_t k = 0; k < o.choices.size(); ++k)
                    out << (k == 0 ? "" : k + 1 == o.choices.size() ? " or " : ", ") << o.choices[k];
                out << ")";
            }
            out << "\n";
        }
        if (!c.footer.empty()) {
            // As the help lays it out: examples one to a line.
            out << ".PP\n.nf\n";
            for (const std::string& line : Lines(c.footer)) out << Roff(line) << "\n";
            out << ".fi\n";
        }
    }
    out << ".SH PARAMETERS\nEach is set with \\fB\\-\\-set\\fR \"\\fILABEL\\fR=\\fIVALUE\\fR\" or in a preset; labels in any case. "
           "Percent sliders take 25% or the fraction 0.25; Color takes #RRGGBB, R,G,B or a CSS colour name.\n"
        << ParameterList();
    out << ".SH FILES\n.TP\n.I /usr/lib/tressa/Tressa.so\nThe effect module the tool loads, found beside the tool's own folder.\n";
    out << ".SH \"SEE ALSO\"\n.BR ffmpeg (1),\n.BR melt (1)\n";
    return out.str();
}

std::string Quoted(const std::string& text) {  // for a single-quoted shell word
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

std::string Bash(const std::vector<Command>& commands, const std::vector<Option>& topOptions) {
    std::ostringstream out;
    out << "# bash completion for tressa. Made by tressa_cli_docs from the tool's help; do not edit.\n";
    out << kLookNames;
    out << "_tressa() {\n";
    out << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i\n";
    out << "    COMPREPLY=()\n";
    out << "    for ((i = 1; i < COMP_CWORD; i++)); do\n        case ${COMP_WORDS[i]} in\n            ";
    for (size_t i = 0; i < commands.size(); ++i) out << (i ? "|" : "") << commands[i].name;
    out << ") command=${COMP_WORDS[i]}; break ;;\n        esac\n    done\n";
    out << "    case $command in\n";
    out << "        '')\n            COMPREPLY=($(compgen -W '";
    for (const Command& c : commands) out << c.name << " ";
    for (const Option& o : topOptions) out << o.longName << " ";
    out << "' -- \"$cur\"))\n            return ;;\n";
    const std::vector<std::string> labels = SetLabels();
    for (const Command& c : commands) {
        out << "        " << c.name << ")\n            case $prev in\n";
        for (const Option& o : c.options) {
            if (o.value.empty()) continue;
            out << "                " << (o.shortName.empty() ? "" : o.shortName + "|") << o.longName << ")\n";
            const std::vector<std::string> words = ValueWords(o);
            if (o.longName == "--matte") {
                // A channel of the input itself, or a file (FILE:CHANNEL is typed on).
                out << "                    COMPREPLY=($(compgen -W '";
                for (const std::string& word : words) out << word << " ";
                out << "' -- \"$cur\") $(compgen -f -- \"$cur\")); compopt -o filenames; return ;;\n";
            } else if (TakesFile(o)) {
                out << "                    COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames; return ;;\n";
            } else if (TakesLook(o)) {
                out << "                    COMPREPLY=($(compgen -W \"$(_tressa_look_names)\" -- \"$cur\")); return ;;\n";
            } else if (!words.empty()) {
                out << "                    COMPREPLY=($(compgen -W '";
                for (const std::string& word : words) out << word << " ";
                out << "' -- \"$cur\")); return ;;\n";
            } else if (o.longName == "--set") {
                // Labels, then a popup's choices once its label and = are typed.
                out << "                    local label\n                    for label in";
                for (const std::string& label : labels) out << " " << Quoted(label + "=");
                for (const std::string& choice : SetChoices()) out << " " << Quoted(choice);
                out << "; do\n                        [[ $label == \"$cur\"* && ( $cur == *=* || $label == *= ) ]] &&"
                       " COMPREPLY+=(\"$(printf %q \"$label\")\")\n"
                       "                    done\n                    compopt -o nospace; return ;;\n";
            } else {
                out << "                    return ;;\n";
            }
        }
        out << "            esac\n            if [[ $cur == -* ]]; then\n                COMPREPLY=($(compgen -W '";
        for (const Option& o : c.options) out << (o.shortName.empty() ? "" : o.shortName + " ") << o.longName << " ";
        out << "' -- \"$cur\"))\n";
        if (!c.positionals.empty())
            out << "            else\n                COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames\n";
        out << "            fi ;;\n";
    }
    out << "    esac\n}\ncomplete -F _tressa tressa\n";
    return out.str();
}

std::string ZshDescription(const std::string& help) {
    std::string out;
    for (char ch : help) {
        if (ch == '[' || ch == ']' || ch == ':' || ch == '\\') out += '\\';
        out += ch;
    }
    return out;
}

std::string Zsh(const Command& top, const std::vector<Command>& commands) {
    std::ostringstream out;
    out << "#compdef tressa\n# zsh completion for tressa. Made by tressa_cli_docs from the tool's help; do not edit.\n";
    out << kLookNames;
    out << "_tressa() {\n    local -a commands\n    local context state state_descr line\n    typeset -A opt_args\n";
    out << "    commands=(\n";
    for (const Command& c : commands) out << "        " << Quoted(c.name + ":" + ZshDescription(c.summary)) << "\n";
    out << "    )\n    _arguments -C \\\n";
    for (const Option& o : top.options)
        out << "        " << Quoted("(- *)" + o.longName + "[" + ZshDescription(o.help) + "]") << " \\\n";
    out << "        '1:command:->command' '*::argument:->argument'\n";
    out << "    case $state in\n        command) _describe -t commands command commands ;;\n        argument)\n";
    out << "            case $line[1] in\n";
    std::string labels, choices;
    for (const std::string& label : SetLabels()) labels += " " + Quoted(label + "=");
    for (const std::string& choice : SetChoices()) choices += " " + Quoted(choice);
    for (const Command& c : commands) {
        out << "                " << c.name << ")\n                    _arguments -s \\\n";
        for (const Option& o : c.options) {
            std::string names = o.shortName.empty() ? o.longName : "{" + o.shortName + "," + o.longName + "}";
            std::string exclusion = o.shortName.empty() ? "" : "(" + o.shortName + " " + o.longName + ")";
            std::string repeat = o.longName == "--set" ? "*" : "";
            std::string argument(1, '[');
            argument += ZshDescription(o.help);
            argument += ']';
            if (!o.value.empty()) {
                std::string action = TakesFile(o) ? "_files" : "";
                const std::vector<std::string> words = ValueWords(o);
                if (!words.empty()) {
                    action = "(";
                    for (const std::string& word : words) action += word + " ";
                    action += ")";
                }
                if (o.longName == "--matte") action = "{_files; compadd -- " + action.substr(1, action.size() - 2) + "}";
                if (TakesLook(o)) action = "($(_tressa_look_names))";
                if (o.longName == "--set") action = "->set";
                argument += ":" + ZshDescription(o.value) + ":" + action;
            }
            if (o.shortName.empty()) {
                out << "                        " << Quoted(repeat + o.longName + argument) << " \\\n";
            } else {
                out << "                        " << Quoted(exclusion) << names << Quoted(argument) << " \\\n";
            }
        }
        for (const Option& p : c.positionals)
            out << "                        " << Quoted("1:" + ZshDescription(p.longName) + ":_files") << " \\\n";
        out << "                        && return\n";
        out << "                    [[ $state == set && $PREFIX == *=* ]] && { compadd -S '' --" << choices << "; return; }\n";
        out << "                    [[ $state == set ]] && { compadd -S '' --" << labels << "; } ;;\n";
    }
    out << "            esac ;;\n    esac\n}\n_tressa \"$@\"\n";
    return out.str();
}

bool Write(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << text;
        if (!file.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tressa_cli_docs PATH_TO_TRESSA OUTPUT_DIR\n";
        return 2;
    }
    const std::string tool = std::string("'") + argv[1] + "'";
    const std::string topHelp = Run(tool + " --help"), version = Run(tool + " --version");
    if (topHelp.empty() || version.empty()) {
        std::cerr << "tressa_cli_docs: " << argv[1] << " --help failed\n";
        return 1;
    }
    const Command top = Parse("tressa", topHelp);
    std::vector<Command> commands;
    bool inCommands = false;
    for (const std::string& line : Lines(topHelp)) {
        if (line == "Subcommands:") { inCommands = true; continue; }
        if (line.empty()) inCommands = false;
        if (!inCommands) continue;
        std::smatch m;
        if (!std::regex_match(line, m, std::regex(R"(^  (\S+)\s.*)"))) continue;
        const std::string help = Run(tool + " " + m[1].str() + " --help");
        if (help.empty()) {
            std::cerr << "tressa_cli_docs: " << argv[1] << " " << m[1] << " --help failed\n";
            return 1;
        }
        Command command = Parse(m[1], help);
        // CLI11 ends each command's help with the top help's footer: said once, not after every command.
        const size_t repeated = command.footer.find(top.footer);
        if (!top.footer.empty() && repeated != std::string::npos) command.footer.erase(repeated, top.footer.size());
        commands.push_back(std::move(command));
    }
    for (const Command& c : std::vector<Command>(commands))
        if (c.name == "render") commands.push_back(FarmCommand(c));
    if (commands.empty()) {
        std::cerr << "tressa_cli_docs: no commands in the help of " << argv[1] << "\n";
        return 1;
    }
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    const std::string name = Lines(version).front();
    if (!Write(out / "tressa.1", ManPage(top, commands, name)) || !Write(out / "tressa.bash", Bash(commands, top.options)) ||
        !Write(out / "_tressa", Zsh(top, commands))) {
        std::cerr << "tressa_cli_docs: cannot write into " << out.string() << "\n";
        return 1;
    }
    return 0;
}
