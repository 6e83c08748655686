// tressa_module_proof: proves a built module through our host. The same program is built for
// Linux and for Windows, so the two builds of the module render one frame set through one host
// and their outputs can be compared byte for byte.
//
//   tressa_module_proof render MODULE OUTDIR
//       Set-up commands, About and the frame set; writes OUTDIR/setup.txt, frames.txt, math.txt and
//       one <frame>.raw per frame (pixels without row padding).
//   tressa_module_proof resources MODULE PIPL MANIFEST          (Windows)
//       Exports, resources and load-time behaviour of the module file; the property list and the
//       manifest must equal the generated files byte for byte.
//   tressa_module_proof compare REFERENCE_DIR OTHER_DIR
//       Compares two render outputs; on a mismatch names the first differing pixel or math call.
//   tressa_module_proof crash                                   (Windows)
//       Faults on purpose, to show that a crash ends the run with the crash code.
//
// Exit codes: 0 proven, 1 a check failed, 2 bad usage or unreadable/unwritable file, 3 the module
// cannot be loaded, 99 the program crashed (Windows: its own unhandled-exception filter).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "proof_frames.h"

#ifdef _WIN32
#include <windows.h>

#include "module_resources.h"
#endif

namespace {

namespace fs = std::filesystem;
using tressa::proof::FrameOutcome;

constexpr int kExitProven = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoModule = 3;
[[maybe_unused]] constexpr int kExitCrash = 99;

// A file problem: ends the run with kExitUsage.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<unsigned char> ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw FileError("cannot read " + path.string());
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw FileError("cannot read " + path.string());
    return bytes;
}

std::string ReadText(const fs::path& path) {
    const std::vector<unsigned char> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Whole or not at all: written beside the target, then renamed over it.
void WriteFile(const fs::path& path, const void* data, std::size_t size) {
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        file.close();
        if (!file) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw FileError("cannot write " + path.string());
        }
    }
    std::error_code err;
    fs::rename(temporary, path, err);
    if (err) {
        fs::remove(temporary, err);
        throw FileError("cannot write " + path.string());
    }
}

void WriteText(const fs::path& path, const std::string& text) { WriteFile(path, text.data(), text.size()); }

int Usage() {
    std::fprintf(stderr,
                 "usage: tressa_module_proof render MODULE OUTDIR | resources MODULE PIPL MANIFEST |"
                 " compare REFERENCE_DIR OTHER_DIR | crash\n");
    return kExitUsage;
}

int Render(const std::string& modulePath, const fs::path& outDir) {
    std::error_code err;
    fs::create_directories(outDir, err);
    if (err) throw FileError("cannot create " + outDir.string());

    std::unique_ptr<tressa::hostaudit::Module> module;
    try {
        module = tressa::hostaudit::Module::Load(modulePath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tressa_module_proof: %s\n", e.what());
        return kExitNoModule;
    }
    WriteText(outDir / "setup.txt", tressa::proof::DescribeSetup(*module));

    int status = kExitProven;
    const std::vector<FrameOutcome> frames = tressa::proof::RenderFrameSet(*module);
    std::string lines;
    for (const FrameOutcome& frame : frames) {
        WriteFile(outDir / (frame.name + ".raw"), frame.pixels.data(), frame.pixels.size());
        lines += tressa::proof::DescribeFrame(frame) + "\n";
        if (!frame.problem.empty()) {
            std::fprintf(stderr, "tressa_module_proof: frame %s: %s\n", frame.name.c_str(), frame.problem.c_str());
            status = kExitFailed;
        }
    }
    WriteText(outDir / "frames.txt", lines);
    WriteText(outDir / "math.txt", tressa::proof::ProbeMath());

    // Frames on several threads at once (the module declares threaded rendering); on Windows this
    // also sends the module thread attach and detach notifications.
    const std::string threaded = tressa::proof::RenderConcurrently(*module, frames.front(), 3);
    if (!threaded.empty()) {
        std::fprintf(stderr, "tressa_module_proof: concurrent render: %s\n", threaded.c_str());
        status = kExitFailed;
    }
    std::printf("rendered %zu frames of %s into %s\n", frames.size(), modulePath.c_str(), outDir.string().c_str());
    return status;
}

// --- compare -------------------------------------------------------------------------------

struct FrameShape {
    int32_t width = 0, height = 0, depth = 0;
};

std::map<std::string, FrameShape> ReadShapes(const std::string& framesText) {
    std::map<std::string, FrameShape> shapes;
    std::istringstream lines(framesText);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(' '));
        FrameShape s;
        const std::size_t at = line.find(" size=");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, " size=%" SCNd32 "x%" SCNd32 "x%" SCNd32, &s.width, &s.height, &s.depth) == 3)
            shapes[name] = s;
    }
    return shapes;
}

// Which math functions give other bits, with the first argument that shows it.
std::vector<std::string> DiffMath(const std::string& a, const std::string& b) {
    std::istringstream la(a), lb(b);
    std::string x, y;
    std::map<std::string, std::pair<long, std::string>> byFunction;
    while (std::getline(la, x) && std::getline(lb, y)) {
        if (x == y) continue;
        const std::string fn = x.substr(0, x.find(' '));
        auto& entry = byFunction[fn];
        if (entry.first++ == 0) entry.second = "reference [" + x + "] other [" + y + "]";
    }
    std::vector<std::string> out;
    for (const auto& [fn, entry] : byFunction) {
        out.push_back(fn + ": " + std::to_string(entry.first) + " results differ; first " + entry.second);
    }
    return out;
}

int Compare(const fs::path& reference, const fs::path& other) {
    int status = kExitProven;
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "mismatch: %s\n", what.c_str());
        status = kExitFailed;
    };
    const std::string framesA = ReadText(reference / "frames.txt");
    const std::string framesB = ReadText(other / "frames.txt");
    if (ReadText(reference / "setup.txt") != ReadText(other / "setup.txt")) fail("setup.txt (set-up answers or About)");
    // The math callbacks come from each build's C library. They are probed apart from the renders
    // so that a frame mismatch can be traced to the function; a probe difference alone fails
    // nothing, since the frames are what must be equal.
    const std::vector<std::string> math = DiffMath(ReadText(reference / "math.txt"), ReadText(other / "math.txt"));
    for (const std::string& m : math) std::printf("note: math callback %s\n", m.c_str());

    const std::map<std::string, FrameShape> shapes = ReadShapes(framesA);
    if (shapes.empty()) fail("no frames in " + (reference / "frames.txt").string());
    int32_t equal = 0;
    for (const auto& [name, shape] : shapes) {
        const std::string d = tressa::proof::DiffFrame(ReadFile(reference / (name + ".raw")),
                                                       ReadFile(other / (name + ".raw")), shape.width, shape.depth == 16);
        if (d.empty()) {
            ++equal;
        } else {
            fail("frame " + name + ": " + d);
        }
    }
    if (framesA != framesB) {
        std::istringstream la(framesA), lb(framesB);
        std::string x, y;
        for (;;) {
            const bool moreA = static_cast<bool>(std::getline(la, x));
            const bool moreB = static_cast<bool>(std::getline(lb, y));
            if (!moreA && !moreB) break;
            if (!moreA) x.clear();
            if (!moreB) y.clear();
            if (x != y) fail("frames.txt line\n  reference: " + x + "\n  other:     " + y);
        }
    }
    std::printf("%d of %zu frames equal byte for byte; math callbacks %s on the probe\n", equal, shapes.size(),
                math.empty() ? "equal" : "differ");
    return status;
}

#ifdef _WIN32
// --- Windows: the module file as the host's loader sees it ------------------------------------

std::string Hex(const std::vector<unsigned char>& bytes, std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x ", bytes[i]);
        text += b;
    }
    return text;
}

std::string DiffBytes(const std::vector<unsigned char>& actual, const std::vector<unsigned char>& expected) {
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    if (i == actual.size() && i == expected.size()) return {};
    return std::to_string(actual.size()) + " bytes, expected " + std::to_string(expected.size()) +
           "; first difference at byte " + std::to_string(i) + ": resource [" + Hex(actual, i, 8) + "] file [" +
           Hex(expected, i, 8) + "]";
}

// Our own thread, so the module receives a thread attach and detach notification while loaded.
DWORD WINAPI IdleThread(LPVOID) { return 0; }

int Resources(const std::string& modulePath, const fs::path& piplPath, const fs::path& manifestPath) {
    const std::vector<unsigned char> pipl = ReadFile(piplPath);
    const std::vector<unsigned char> manifest = ReadFile(manifestPath);
    tressa::proof::ModuleFacts facts;
    try {
        facts = tressa::proof::ReadModuleFacts(tressa::proof::Widen(modulePath));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tressa_module_proof: %s: %s\n", modulePath.c_str(), e.what());
        return kExitNoModule;
    }
    int status = kExitProven;
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        status = kExitFailed;
    };

    std::string exports;
    for (const std::string& e : facts.exports) exports += (exports.empty() ? "" : ",") + e;
    std::printf("exports: %s\n", exports.c_str());
    if (exports != "MainEntry,PluginDataEntryFunction2") fail("exports are [" + exports + "]");

    std::vector<std::string> ids;
    for (const tressa::proof::ResourceId& r : facts.resources) {
        ids.push_back(r.type + "/" + r.name + "/" + std::to_string(r.language));
    }
    std::sort(ids.begin(), ids.end());
    std::string listed;
    for (const std::string& id : ids) listed += (listed.empty() ? "" : ", ") + id;
    std::printf("resources: %s\n", listed.c_str());
    if (listed != "#24/#2/1033, PIPL/#16000/1033") fail("the module's resources are [" + listed + "]");

    if (!facts.hasPropertyList) {
        fail("no PIPL 16000 resource in language 1033");
    } else {
        const std::string d = DiffBytes(facts.propertyList, pipl);
        if (!d.empty()) fail("PIPL 16000: " + d);
        std::printf("PIPL 16000/1033: %zu bytes, first 16: %s\n", facts.propertyList.size(),
                    Hex(facts.propertyList, 0, 16).c_str());
    }
    if (!facts.hasManifest) {
        fail("no manifest (type 24, id 2) in language 1033");
    } else {
        const std::string d = DiffBytes(facts.manifest, manifest);
        if (!d.empty()) fail("manifest 24/2: " + d);
        const std::string text(facts.manifest.begin(), facts.manifest.end());
        if (text.find("level=\"asInvoker\"") == std::string::npos || text.find("uiAccess=\"false\"") == std::string::npos)
            fail("the manifest does not ask for asInvoker without uiAccess");
        std::printf("manifest 24/2/1033: %zu bytes\n", facts.manifest.size());
    }
    std::printf("TLS directory: %s\n", facts.hasTlsDirectory ? "yes" : "no");

    // Loaded again: a thread started and ended while the module is in the process must not upset
    // its load-time entry, and the module must unload cleanly afterwards.
    HMODULE module = LoadLibraryW(tressa::proof::Widen(modulePath).c_str());
    if (module == nullptr) {
        fail("second LoadLibraryW failed with error " + std::to_string(GetLastError()));
    } else {
        if (GetProcAddress(module, "MainEntry") == nullptr || GetProcAddress(module, "PluginDataEntryFunction2") == nullptr)
            fail("GetProcAddress does not find both entry points");
        HANDLE thread = CreateThread(nullptr, 0, IdleThread, nullptr, 0, nullptr);
        if (thread == nullptr) {
            fail("CreateThread failed");
        } else {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        if (!FreeLibrary(module)) fail("FreeLibrary failed");
    }
    return status;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    const DWORD code = info != nullptr && info->ExceptionRecord != nullptr ? info->ExceptionRecord->ExceptionCode : 0;
    std::fprintf(stderr, "tressa_module_proof: crashed with exception 0x%08lx\n", static_cast<unsigned long>(code));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kExitCrash);
    return EXCEPTION_EXECUTE_HANDLER;
}

int Crash() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return kExitProven;
}
#endif

int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    const std::string& mode = args[0];
    if (mode == "render" && args.size() == 3) return Render(args[1], args[2]);
    if (mode == "compare" && args.size() == 3) return Compare(args[1], args[2]);
#ifdef _WIN32
    if (mode == "resources" && args.size() == 4) return Resources(args[1], args[2], args[3]);
    if (mode == "crash" && args.size() == 1) return Crash();
#else
    if (mode == "resources" || mode == "crash") {
        std::fprintf(stderr, "tressa_module_proof: %s is for the Windows build\n", mode.c_str());
        return kExitUsage;
    }
#endif
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // No error dialogs: a headless run must end, with a code, whatever happens.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnUnhandledException);
#endif
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const FileError& e) {
        std::fprintf(stderr, "tressa_module_proof: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tressa_module_proof: %s\n", e.what());
        return kExitFailed;
    }
}
