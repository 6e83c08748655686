// tressa_ofx_proof: the bundle on OFX_PLUGIN_PATH in our HostSupport host. The same program is
// built for Linux and for Windows, so the two binaries of the bundle render one frame set through
// one host and their outputs can be compared byte for byte (the Linux bundle's frames equal the
// tool's: ctest -L ofx).
//
//   tressa_ofx_proof render OUTDIR
//       The description (describe.txt), every frame of the set (<case>.raw, the output's bytes as
//       the host holds them, and a line of facts each in frames.txt), a cancelled render and a
//       failed one's message.
//   tressa_ofx_proof compare REFERENCE_DIR OTHER_DIR
//       The same files with the same bytes; on a mismatch names the first differing byte.
//
// Exit codes: 0 proven, 1 a check failed, 2 bad usage or an unreadable/unwritable file, 3 the
// bundle was not found.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel_params.h"
#include "proof_frames.h"
#include "sample_image.h"

namespace {

namespace fs = std::filesystem;
using namespace tressa::ofxtest;

constexpr int kExitProven = 0, kExitFailed = 1, kExitUsage = 2, kExitNoBundle = 3;

struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<unsigned char> ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw FileError("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Whole or not at all: written beside the target, then renamed over it.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::path temporary = path;
    temporary += ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    std::error_code ec;
    if (!file) {
        fs::remove(temporary, ec);
        throw FileError("cannot write " + path.string());
    }
    fs::rename(temporary, path, ec);
    if (ec) throw FileError("cannot write " + path.string() + ": " + ec.message());
}

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The plug-in as a host sees it: its properties and every parameter of the general context.
std::string Describe(OFX::Host::ImageEffect::ImageEffectPlugin& plugin) {
    std::ostringstream out;
    const OFX::Host::Property::Set& props = plugin.getDescriptor().getProps();
    out << "id " << plugin.getIdentifier() << " " << plugin.getVersionMajor() << "." << plugin.getVersionMinor()
        << "\nlabel " << props.getStringProperty(kOfxPropLabel) << "\ngrouping "
        << props.getStringProperty(kOfxImageEffectPluginPropGrouping) << "\ntiles "
        << props.getIntProperty(kOfxImageEffectPropSupportsTiles) << "\nhost frame threading "
        << props.getIntProperty(kOfxImageEffectPluginPropHostFrameThreading) << "\n";
    auto general = Make(kOfxImageEffectContextGeneral);
    if (general == nullptr) return out.str() + "no general context\n";
    for (OFX::Host::Param::Instance* p : general->getParamList()) {
        const OFX::Host::Property::Set& ps = p->getProperties();
        out << p->getName() << " " << p->getType() << " parent=" << ps.getStringProperty(kOfxParamPropParent);
        const std::string& type = p->getType();
        if (type == kOfxParamTypeDouble || type == kOfxParamTypeRGB) {
            out << " default=";
            for (int i = 0; i < ps.getDimension(kOfxParamPropDefault); ++i)
                out << (i ? "," : "") << Number(ps.getDoubleProperty(kOfxParamPropDefault, i));
        }
        if (type == kOfxParamTypeDouble) {
            out << " min=" << Number(ps.getDoubleProperty(kOfxParamPropMin))
                << " max=" << Number(ps.getDoubleProperty(kOfxParamPropMax))
                << " kind=" << ps.getStringProperty(kOfxParamPropDoubleType);
        }
        if (type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice)
            out << " default=" << ps.getIntProperty(kOfxParamPropDefault);
        if (type == kOfxParamTypeChoice) {
            for (int i = 0; i < ps.getDimension(kOfxParamPropChoiceOption); ++i)
                out << (i ? "," : " options=") << ps.getStringProperty(kOfxParamPropChoiceOption, i);
        }
        if (type != kOfxParamTypeGroup) out << " animates=" << ps.getIntProperty(kOfxParamPropAnimates);
        out << "\n";
    }
    return out.str();
}

int Render(const fs::path& outDir) {
    OFX::Host::ImageEffect::ImageEffectPlugin* plugin = Plugin();
    if (plugin == nullptr) {
        std::fprintf(stderr, "tressa_ofx_proof: org.tressa.TressaHair not found on OFX_PLUGIN_PATH\n");
        return kExitNoBundle;
    }
    fs::create_directories(outDir);
    std::vector<std::string> problems;
    WriteFile(outDir / "describe.txt", Describe(*plugin));

    std::ostringstream frames;
    for (const RenderCase& c : FrameCases()) {
        const CaseRender r = RenderInHost(c, LayersOf(c));
        frames << c.name << " status=" << r.status << " " << r.output.width << "x" << r.output.height << " "
               << r.output.depth << " " << r.output.premult << "\n";
        if (r.status != kOfxStatOK) problems.push_back(c.name + ": status " + std::to_string(r.status));
        if (r.progressUpdates == 0 || r.progressStarts != r.progressEnds)
            problems.push_back(c.name + ": progress not reported, or not ended");
        for (const std::string& v : r.orderViolations) problems.push_back(c.name + ": " + v);
        for (const std::string& m : r.messages) problems.push_back(c.name + ": message " + m);
        WriteFile(outDir / (c.name + ".raw"), std::string(r.output.bytes.begin(), r.output.bytes.end()));
    }

    // Stopped at the third abort check, with nothing to show; then a render that cannot be done.
    auto cancelled = Make(kOfxImageEffectContextFilter);
    Connect(*cancelled, HostLayer(tressa::sample::Sample8(2 * kBaseW, 2 * kBaseH), 2 * kBaseW, 2 * kBaseH, Depth::k8));
    cancelled->createInstanceAction();
    cancelled->abortAfter = 2;
    const OfxStatus cancelStatus = cancelled->RenderFrame(1.0);
    frames << "cancel status=" << cancelStatus << " abort checks=" << cancelled->abortChecks
           << " messages=" << cancelled->messages.size() << "\n";
    if (cancelStatus != kOfxStatFailed || cancelled->abortChecks != 3 || !cancelled->messages.empty())
        problems.push_back("the cancelled render did not stop at its third abort check, silently");
    auto failing = Make(kOfxImageEffectContextGeneral);
    Connect(*failing, HostLayer(tressa::sample::Sample8(kBaseW, kBaseH), kBaseW, kBaseH, Depth::k8));
    failing->createInstanceAction();
    failing->SetInt(tressa::ofx::kGrowFromName, 6);  // Map Red, with nothing on the Map input
    const OfxStatus failStatus = failing->RenderFrame(1.0);
    frames << "failure status=" << failStatus;
    for (const std::string& m : failing->messages) frames << " | " << m;
    frames << "\n";
    if (failStatus != kOfxStatFailed || failing->messages.size() != 1) problems.push_back("the failed render's message");

    for (const std::string& call : RefusedPropertyCalls()) problems.push_back("refused property call " + call);
    WriteFile(outDir / "frames.txt", frames.str());
    for (const std::string& p : problems) std::fprintf(stderr, "tressa_ofx_proof: %s\n", p.c_str());
    std::printf("tressa_ofx_proof: %zu frames, cancel and failure rendered into %s%s\n", FrameCases().size(),
                outDir.string().c_str(), problems.empty() ? "" : " with problems");
    return problems.empty() ? kExitProven : kExitFailed;
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int Compare(const fs::path& reference, const fs::path& other) {
    const std::vector<std::string> names = Names(reference);
    if (names != Names(other)) {
        std::fprintf(stderr, "tressa_ofx_proof: %s and %s hold different files\n", reference.string().c_str(),
                     other.string().c_str());
        return kExitFailed;
    }
    int differing = 0;
    for (const std::string& name : names) {
        const std::vector<unsigned char> a = ReadFile(reference / name), b = ReadFile(other / name);
        if (a == b) continue;
        ++differing;
        const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        std::fprintf(stderr, "tressa_ofx_proof: %s differs (%zu and %zu bytes), first at byte %td\n", name.c_str(),
                     a.size(), b.size(), at.first - a.begin());
    }
    if (differing != 0) return kExitFailed;
    std::printf("tressa_ofx_proof: %zu files equal byte for byte\n", names.size());
    return kExitProven;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "render" && argc == 3) return Render(argv[2]);
        if (command == "compare" && argc == 4) return Compare(argv[2], argv[3]);
        std::fprintf(stderr, "usage: tressa_ofx_proof render OUTDIR | compare REFERENCE_DIR OTHER_DIR\n");
        return kExitUsage;
    } catch (const FileError& e) {
        std::fprintf(stderr, "tressa_ofx_proof: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tressa_ofx_proof: %s\n", e.what());
        return kExitFailed;
    }
}
