// tressa: renders the hair effect over images and frame sequences through our own host, and reports what the
// effect module declares. Exit status: 0 success, 1 the render failed, 2 bad usage or input,
// 130 cancelled by Ctrl-C.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "commands.h"
#include "parameter_table.h"
#include "render_option_table.h"
#include "suggestion.h"
#include "tool_error.h"
#include "value_text.h"

#ifndef TRESSA_VERSION
// Used when the build passes no version; --version then prints "tressa unknown".
#define TRESSA_VERSION "unknown"
#endif

// The sanitizers' leak check runs at the process's end: their builds keep the whole teardown.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr tressa::cli::RenderTeardown kRunTeardown = tressa::cli::RenderTeardown::kFull;
#else
// Run hands this to RunRender; the other commands take no teardown setting.
constexpr tressa::cli::RenderTeardown kRunTeardown = tressa::cli::RenderTeardown::kExitOnSuccess;
#endif

namespace {

using namespace tressa;
using namespace tressa::cli;

// An option given with an empty value is a mistake, not a request for the default.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("an empty value is not allowed") : std::string(); },
    "", "not empty");

// Where each render option of the table lands.
using RenderField = std::variant<std::string RenderOptions::*, std::vector<std::string> RenderOptions::*,
                                 bool RenderOptions::*, int32_t RenderOptions::*>;

// Gives a pointer to the member, not to a value, so it works with whichever RenderOptions object
// the caller holds. The member's type selects the variant's alternative, and through it the kind
// of CLI11 option that AddOption makes. A new id in the table needs a case here, or building the
// render command throws.
RenderField FieldOf(RenderOptionId id) {
    switch (id) {
        case RenderOptionId::kInput: return &RenderOptions::input;
        case RenderOptionId::kOutput: return &RenderOptions::output;
        case RenderOptionId::kMapLayer: return &RenderOptions::mapLayer;
        case RenderOptionId::kMatte: return &RenderOptions::matte;
        case RenderOptionId::kOver: return &RenderOptions::over;
        case RenderOptionId::kFormat: return &RenderOptions::format;
        case RenderOptionId::kFloat: return &RenderOptions::floatOutput;
        case RenderOptionId::kFrames: return &RenderOptions::frames;
        case RenderOptionId::kFps: return &RenderOptions::fps;
        case RenderOptionId::kJobs: return &RenderOptions::jobs;
        case RenderOptionId::kThreads: return &RenderOptions::threads;
        case RenderOptionId::kCompression: return &RenderOptions::compression;
        case RenderOptionId::kKeepGoing: return &RenderOptions::keepGoing;
        case RenderOptionId::kDepth: return &RenderOptions::depth;
        case RenderOptionId::kSet: return &RenderOptions::sets;
        case RenderOptionId::kPreset: return &RenderOptions::preset;
        case RenderOptionId::kLook: return &RenderOptions::look;
        case RenderOptionId::kDownsample: return &RenderOptions::downsample;
        case RenderOptionId::kPixelAspect: return &RenderOptions::pixelAspect;
        case RenderOptionId::kForce: return &RenderOptions::force;
        case RenderOptionId::kQuiet: return &RenderOptions::quiet;
        case RenderOptionId::kProgress: return &RenderOptions::forceProgress;
        case RenderOptionId::kVerbose: return &RenderOptions::verbose;
        case RenderOptionId::kAudit: return &RenderOptions::audit;
        case RenderOptionId::kPlugin: break;  // every command's, kept apart
    }
    // Reached for kPlugin, which is why AddRenderCommand skips that row before asking. The render
    // command is built on the way to any command but farm, so a throw here would stop those too,
    // not just render.
    throw std::logic_error("no field for a render option");
}

// One row of the table as a CLI11 option over `value`.
template <typename T>
void AddOption(CLI::App* command, const RenderOptionRow& row, T& value) {
    // CLI11 keeps a reference to `value` and writes to it during the parse, so the variable must
    // still be in place then.
    CLI::Option* option = nullptr;
    // A bool becomes a flag, which needs no value after it; the other types read the word that
    // follows.
    if constexpr (std::is_same_v<T, bool>) {
        option = command->add_flag(std::string(row.names), value, std::string(row.help));
    } else {
        option = command->add_option(std::string(row.names), value, std::string(row.help));
    }
    if (!row.valueName.empty()) option->type_name(std::string(row.valueName));
    if ((row.rules & kOptionRequired) != 0) option->required();
    if ((row.rules & kOptionNotEmpty) != 0) option->check(kNotEmpty);
    // A `most` of 0 means the row has no range, so a range whose upper end is 0 cannot be written
    // in the table.
    if (row.most != 0) option->check(CLI::Range(row.least, row.most));
    // A first choice of 0 means the row has no choices. Both slots go into the set, so a row that
    // left the second at 0 would accept 0 as well.
    if (row.choices[0] != 0) option->check(CLI::IsMember({row.choices[0], row.choices[1]}));
    // A CLI11 option over a list would otherwise go on taking the words after its value, such as
    // an INPUT that follows --set "Length=12". This way an occurrence takes one value, and more
    // are given by repeating the option.
    if (row.kind == OptionKind::kTexts) option->allow_extra_args(false);
}

void AddPlugin(CLI::App* command, std::string& plugin) {
    // render, params, about and info bind their own option to the same string. A run takes a
    // single command, so they do not overwrite one another.
    AddOption(command, RenderOptionRowOf(RenderOptionId::kPlugin), plugin);
}

// The options of each command; the plugin path is every command's.
CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& render, std::string& plugin) {
    CLI::App* command =
        app.add_subcommand("render", "Render the effect over INPUT into OUTPUT: one frame, or a sequence with --frames");
    for (const RenderOptionRow& row : kRenderOptions) {
        if (row.id == RenderOptionId::kPlugin) continue;
        // Which member type FieldOf returns is known just at run time. The visit calls the lambda
        // with the real type, so a bool member reaches AddOption<bool> and a string member
        // AddOption<std::string>.
        std::visit([&](auto field) { AddOption(command, row, render.*field); }, FieldOf(row.id));
    }
    AddPlugin(command, plugin);
    command->footer(
        "Examples:\n"
        "  tressa render -o hair.png\n"
        "  tressa render logo.png -o fur.png --set \"Length=12\" --set \"Opacity=80%\" --set \"Color=#F0C060\"\n"
        "  tressa render logo.png -o fur.png --preset look.json --set \"Light Direction=135\"\n"
        "  tressa render logo.png -o fur.png --look fuzzy-logo --set \"Length=12\"\n"
        "  tressa render photo.png -o fur.png --matte :inverse-luminance --over\n"
        "  tressa render in_%04d.png -o out_%04d.png --frames 1-120 --fps 25 --preset swing.json\n"
        "Exit status: 0 done, 1 the render failed, 2 bad usage or input (also: frames skipped by --keep-going),\n"
        "130 cancelled.");
    return command;
}

CLI::App* AddParamsCommand(CLI::App& app, bool& json, std::string& plugin) {
    CLI::App* command = app.add_subcommand("params", "List the parameters the module declares at Params Setup");
    command->add_flag("--json", json, "As JSON, with the raw 16.16 values");
    AddPlugin(command, plugin);
    return command;
}

CLI::App* AddLooksCommand(CLI::App& app) {
    // Has no plugin option, as Run answers this command without loading the module.
    return app.add_subcommand("looks", "List the named looks render --look takes: name, description, thumbnail");
}

CLI::App* AddAboutCommand(CLI::App& app, std::string& plugin) {
    CLI::App* command = app.add_subcommand("about", "Print the module's About text");
    AddPlugin(command, plugin);
    return command;
}

CLI::App* AddInfoCommand(CLI::App& app, std::string& image, std::string& plugin) {
    CLI::App* command = app.add_subcommand(
        "info", "Print the module's registration data and property list, or with IMAGE the image's format and colour metadata");
    // Left optional: Run tells the two uses of `info` apart by whether this string is empty.
    command->add_option("IMAGE", image, "An image file (- for standard input)")->type_name("IMAGE");
    AddPlugin(command, plugin);
    return command;
}

CLI::App* AddPreviewCommand(CLI::App& app, PreviewOptions& preview) {
    CLI::App* command = app.add_subcommand(
        "preview", "Serve the browser preview on 127.0.0.1, cross-origin isolated so it renders on threads, and open it");
    command->add_option("IMAGE", preview.image, "An image the page opens first (none: the built-in sample)")
        ->type_name("IMAGE")
        ->check(kNotEmpty);
    // 0 is refused here although LoopbackServer takes it for an ephemeral port; leaving the option
    // out is the way to ask for one.
    command->add_option("--port", preview.port, "The port to listen on (none: one the system picks)")
        ->type_name("N")
        ->check(CLI::Range(1, 65535));
    command->add_flag("--no-open", preview.noOpen, "Print the address only; start no browser");
    command->add_option("--page", preview.page, "The page to serve (none: the installed one)")
        ->type_name("FILE")
        ->check(kNotEmpty);
    command->footer(
        "Examples:\n"
        "  tressa preview\n"
        "  tressa preview photo.png --port 8080 --no-open\n"
        "It serves only the page and IMAGE, to GET requests from this machine. Ctrl-C ends it (status 0).");
    return command;
}

// For an option CLI11 did not expect: the command's option nearest it, or the parameter it names
// ("--lenght" is --set "Length=..."). Empty when nothing is close.
std::string SuggestionFor(const CLI::App& command, const std::string& word) {
    // Words without a leading "--", such as a stray file name, get no hint.
    if (word.rfind("--", 0) != 0) return {};
    // The value is dropped before the comparison: "--lenght=12" is looked up as "--lenght".
    const std::string typed = word.substr(0, word.find('='));
    std::vector<std::string> names;
    // CLI11 gives long names without their dashes; they are put back so that both sides of the
    // comparison look alike. The list passed to Nearest is built from `names`, which must stay
    // unchanged until it returns.
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    const std::string option = frontend::Nearest(typed, {names.begin(), names.end()});
    if (!option.empty()) return " (did you mean " + option + "?)";
    // No option was near, so the word is tried as a parameter's label: "--light-direction=135" has
    // become "--light-direction" and now turns into "light direction".
    std::string label = typed.substr(2);
    for (char& c : label)
        if (c == '-' || c == '_') c = ' ';
    std::vector<std::string_view> labels;
    // Group and layer rows are passed over, so that the hint does not offer them to --set.
    for (const ParamRow& row : kParameterTable)
        if (row.kind != ParamKind::GroupStart && row.kind != ParamKind::GroupEnd && row.kind != ParamKind::Layer)
            labels.push_back(UserLabel(row));
    const std::string parameter = frontend::Nearest(label, labels);
    return parameter.empty() ? std::string() : " (did you mean --set \"" + parameter + "=...\"?)";
}

// CLI11's message for `e`, with a suggestion for the first option it did not expect.
std::string UsageMessage(const CLI::ParseError& e, const CLI::App& command, const std::vector<std::string>& extras) {
    std::string message = e.what();
    // The first word that yields a hint ends the search, so a message carries at most one
    // suggestion. Without extras, as for a value out of range, CLI11's text is returned as it is.
    for (const std::string& word : extras) {
        const std::string hint = SuggestionFor(command, word);
        if (!hint.empty()) return message + hint;
    }
    return message;
}

// Passes farm on with the program and command names dropped, before CLI11 sees the arguments.
// Otherwise it builds the commands over local variables, parses into them and calls the command
// that was given, whose result becomes the exit status. Usage errors are reported here; other
// failures pass on to main as exceptions.
int Run(int argc, char** argv) {
    // The farm takes its own arguments, those of render for a sequence (python3 -m tressa.farm --help).
    if (argc >= 2 && std::string(argv[1]) == "farm") return RunFarm(argc - 2, argv + 2);
    CLI::App app{"Grows lit, anti-aliased hair from the opaque parts of an image, through the Tressa effect module.",
                 "tressa"};
    app.set_version_flag("--version", std::string("tressa ") + TRESSA_VERSION);
    // Exactly one command must be given. The chain of parsed() tests at the end relies on this.
    app.require_subcommand(1);
    app.footer("Run `tressa COMMAND --help` for the options of a command. `tressa farm ...` renders a sequence over a\n"
               "Dask cluster (the arguments of render, plus --scheduler ADDRESS; `tressa farm --help`).");

    // The options write into these variables during app.parse, so they are declared ahead of the
    // commands and live until the chosen command has run.
    std::string plugin;
    RenderOptions render;
    bool json = false;
    std::string infoImage;
    PreviewOptions preview;
    CLI::App* renderCommand = AddRenderCommand(app, render, plugin);
    CLI::App* paramsCommand = AddParamsCommand(app, json, plugin);
    CLI::App* looksCommand = AddLooksCommand(app);
    CLI::App* aboutCommand = AddAboutCommand(app, plugin);
    CLI::App* infoCommand = AddInfoCommand(app, infoImage, plugin);
    CLI::App* previewCommand = AddPreviewCommand(app, preview);

    try {
        // CLI11 reports help and version requests as exceptions too, and their types derive from
        // ParseError. Their handlers therefore come first; otherwise --help would be reported as
        // bad usage.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string where = "tressa";
        const CLI::App* command = &app;
        // Lists the commands the parse got to. An error after "render" is thus reported with
        // "tressa render --help"; one before any command leaves both variables at the top level.
        for (const CLI::App* sub : app.get_subcommands()) {
            where += " " + sub->get_name();
            command = sub;
        }
        // An unexpected word stays with the App that met it, so the command's own are taken first
        // and the top level's when it has none.
        std::vector<std::string> extras = command->remaining();
        if (extras.empty()) extras = app.remaining();
        std::cerr << "tressa: " << tressa::frontend::Printable(UsageMessage(e, *command, extras)) << " (see `" << where
                  << " --help`)\n";
        // CLI11 has its own numbers for the different parse errors; this keeps to the tool's
        // single status for bad usage.
        return kExitBadInput;
    }

    if (renderCommand->parsed()) return RunRender(render, plugin, nullptr, kRunTeardown);
    if (looksCommand->parsed()) return RunLooks(std::cout);
    if (previewCommand->parsed()) return RunPreview(preview, std::cout);
    // Must stay ahead of LoadModule, so that describing an image file does not depend on the
    // module being there.
    if (infoCommand->parsed() && !infoImage.empty()) return RunImageInfo(infoImage, std::cout);
    // Reached by params, about, and info without an IMAGE. `module` holds the result until the
    // command has returned.
    const auto module = LoadModule(plugin);
    if (paramsCommand->parsed()) return RunParams(json, std::cout);
    if (aboutCommand->parsed()) return RunAbout(*module, std::cout);
    // Info is what remains, since one command was required and the others have returned above.
    return RunInfo(*module, std::cout);
}

}  // namespace

// Turns whatever standard exception Run lets out into one line on stderr and an exit status. A
// ToolError brings its own status; the others count as a failed render.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const ToolError& e) {
        // Every message on one line, whatever a file name holds.
        std::cerr << "tressa: " << tressa::frontend::Printable(e.what()) << "\n";
        return e.Code();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base, which would print the library's own wording.
        // The message is a literal, so no string has to be built when memory has run out.
        std::cerr << "tressa: out of memory\n";
        return kExitRenderFailed;
    } catch (const std::exception& e) {
        // The logic_error of FieldOf ends here, as do library exceptions that nothing below has
        // caught.
        std::cerr << "tressa: " << tressa::frontend::Printable(e.what()) << "\n";
        return kExitRenderFailed;
    }
}
