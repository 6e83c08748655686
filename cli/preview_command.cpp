// `tressa preview [IMAGE]`: serves the browser preview on 127.0.0.1 with the headers that make it
// cross-origin isolated (so it renders on threads), opens it, and hands it IMAGE.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cancel.h"
#include "commands.h"
#include "loopback_server.h"
#include "module_locator.h"

// POSIX leaves this declaration to the program; OpenInBrowser passes it on so that xdg-open sees
// the tool's environment, display variables included.
extern char** environ;

namespace tressa::cli {
namespace fs = std::filesystem;
namespace {

// Goes by the extension alone, without opening the file. Only ASCII letters are lowered, whatever
// the locale: "photo.JPG" gives image/jpeg.
std::string MediaTypeOf(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == ".png") return "image/png";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".webp") return "image/webp";
    if (extension == ".gif") return "image/gif";
    if (extension == ".bmp") return "image/bmp";
    return "application/octet-stream";
}

// The page's query takes the name as a URI component.
std::string UriComponent(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte above 127 would be negative and index outside kHex. A
        // two-byte "é" in UTF-8, C3 A9, becomes "%C3%A9".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest(path);
    while (true) {
        // For "/usr/bin:/bin" the first pass tries /usr/bin; the second finds no colon, so substr
        // takes all that is left and the loop ends after it. An empty entry leaves the bare
        // program name, looked up in the current directory.
        const size_t colon = rest.find(':');
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Starts xdg-open on the address; its own output is the browser's business.
pid_t OpenInBrowser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child only; the tool's own output stays where it was.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "xdg-open";
    std::string argument = url;
    // argv wants writable characters, hence the local strings, which must outlive the spawn call.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // No child has process id 0, so RunPreview can take 0 as "not started".
    return failed == 0 ? child : 0;
}

}  // namespace

// An installed page wins over the build tree's; with neither, the empty result becomes
// RunPreview's "not installed" error.
std::string DefaultPagePath() {
    std::error_code ec;
    const fs::path installed = fs::path(ToolPath()).parent_path() / TRESSA_PAGE_FROM_TOOL;
    if (fs::is_regular_file(installed, ec)) return installed.lexically_normal().string();
#if defined(TRESSA_BUILD_TREE_PAGE) && defined(TRESSA_BUILD_TREE_TOOL)
    // The build tree's tool serves the page web/build.sh builds beside it.
    if (fs::equivalent(ToolPath(), TRESSA_BUILD_TREE_TOOL, ec) && fs::is_regular_file(TRESSA_BUILD_TREE_PAGE, ec)) {
        return TRESSA_BUILD_TREE_PAGE;
    }
#endif
    return {};
}

// The page and the image are checked before the port is taken or a browser started, so a mistyped
// path ends the run early.
int RunPreview(const PreviewOptions& options, std::ostream& out) {
    const std::string page = options.page.empty() ? DefaultPagePath() : options.page;
    std::error_code ec;
    if (page.empty()) {
        throw BadInput("the preview page is not installed (build it with web/build.sh, or name it with --page)");
    }
    if (!fs::is_regular_file(page, ec)) throw BadInput(page + ": no such page");
    std::map<std::string, ServedFile> files{{"/", {page, "text/html; charset=utf-8"}},
                                            {"/index.html", {page, "text/html; charset=utf-8"}}};
    std::string query;
    if (!options.image.empty()) {
        if (!fs::is_regular_file(options.image, ec)) throw BadInput(options.image + ": no such file");
        if (access(options.image.c_str(), R_OK) != 0) throw BadInput(options.image + ": cannot be read");
        // The image is served under a fixed name; the page learns only its file name, through the
        // query.
        files["/image"] = {options.image, MediaTypeOf(options.image)};
        query = "?image=" + UriComponent(fs::path(options.image).filename().string());
    }

    // The server comes before the URL, which needs the port it reports.
    LoopbackServer server(options.port);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + query;
    InstallCancelHandlers();
    pid_t opener = 0;
    if (!options.noOpen && HasDisplay() && OnPath("xdg-open")) opener = OpenInBrowser(url);
    // "Opened" means that xdg-open was started, not that a page appeared. endl flushes, so the
    // address shows before serving begins.
    out << (opener != 0 ? "Opened " : "Open ") << url << "  (Ctrl-C ends the preview)" << std::endl;
    server.Serve(files, [&] {
        // Collects xdg-open once it has exited, without waiting for it. Clearing opener then stops
        // further waits on an id the system may reuse.
        if (opener != 0 && waitpid(opener, nullptr, WNOHANG) == opener) opener = 0;
        return CancelSignal() != 0;
    });
    // A cancel is the normal way to end the preview, so it counts as success.
    return kExitSuccess;
}

}  // namespace tressa::cli
