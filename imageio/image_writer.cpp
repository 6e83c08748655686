#include "image_writer.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "atomic_file.h"
#include "file_screening.h"
#include "png_io.h"

namespace tressa::imageio {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string OneLine(std::string message) {
    for (char& c : message) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return message.empty() ? std::string("the image library gave no reason") : message;
}

const char* PluginName(OutputFormat format) {
    switch (format) {
        case OutputFormat::kPng: return "png";
        case OutputFormat::kTiff: return "tiff";
        case OutputFormat::kOpenExr: return "openexr";
        case OutputFormat::kDpx: return "dpx";
        case OutputFormat::kJpeg: return "jpeg";
    }
    return "";
}

// RGBA rows of one strip, in the type OpenImageIO is given.
template <typename In, typename Out>
void Interleave(const In* argb, size_t count, int channels, Out* out) {
    for (size_t i = 0; i < count; ++i) {
        const In& p = argb[i];
        Out* o = out + i * static_cast<size_t>(channels);
        o[0] = p.red;
        o[1] = p.green;
        o[2] = p.blue;
        if (channels == 4) o[3] = p.alpha;
    }
}

void WriteThroughLibrary(const std::string& path, OutputFormat format, const OutputPixels& px, const ColorInfo& color) {
    const int channels = HoldsAlpha(format) ? 4 : 3;
    OIIO::TypeDesc stored = px.bitDepth == 8    ? OIIO::TypeDesc::UINT8
                            : px.bitDepth == 16 ? OIIO::TypeDesc::UINT16
                            : px.halfFloat      ? OIIO::TypeDesc::HALF
                                                : OIIO::TypeDesc::FLOAT;
    OIIO::ImageSpec spec(px.width, px.height, channels, stored);
    if (channels == 4) spec.alpha_channel = 3;
    if (px.bitDepth != 32 && channels == 4) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (!color.icc.empty()) {
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(color.icc.size())),
                       color.icc.data());
    }
    if (format == OutputFormat::kOpenExr) {
        spec.attribute("compression", "zip");
        if (color.chromaticities) {
            float c[8];
            for (size_t i = 0; i < 8; ++i) c[i] = static_cast<float>((*color.chromaticities)[i]);
            spec.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), c);
        }
    }
    if (format == OutputFormat::kTiff) spec.attribute("compression", "zip");
    if (format == OutputFormat::kJpeg) spec.attribute("Compression", "jpeg:95");

    AtomicFile file(path);
    OIIO::Filesystem::IOFile proxy(file.Stream(), OIIO::Filesystem::IOProxy::Write);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(PluginName(format));
    if (!out) Fail(path, std::string("cannot write ") + FormatName(format) + ": " + OneLine(OIIO::geterror()));
    if (!out->set_ioproxy(&proxy) || !out->open(path, spec)) {
        Fail(path, std::string("cannot write ") + FormatName(format) + ": " + OneLine(out->geterror()));
    }
    const OIIO::TypeDesc given = px.bitDepth == 8 ? OIIO::TypeDesc::UINT8
                                 : px.bitDepth == 16 ? OIIO::TypeDesc::UINT16
                                                     : OIIO::TypeDesc::FLOAT;
    const int stripRows = 256;
    const size_t width = static_cast<size_t>(px.width);
    std::vector<unsigned char> strip(width * stripRows * static_cast<size_t>(channels) * given.size());
    for (int y = 0; y < px.height; y += stripRows) {
        const int rows = std::min(stripRows, px.height - y);
        const size_t first = static_cast<size_t>(y) * width, count = static_cast<size_t>(rows) * width;
        if (px.bitDepth == 8) {
            Interleave(static_cast<const Pixel8*>(px.argb) + first, count, channels, strip.data());
        } else if (px.bitDepth == 16) {
            Interleave(static_cast<const FilePixel16*>(px.argb) + first, count, channels,
                       reinterpret_cast<uint16_t*>(strip.data()));
        } else {
            Interleave(static_cast<const FloatPixel*>(px.argb) + first, count, channels,
                       reinterpret_cast<float*>(strip.data()));
        }
        if (!out->write_scanlines(y, y + rows, 0, given, strip.data())) {
            Fail(path, std::string("cannot write ") + FormatName(format) + ": " + OneLine(out->geterror()));
        }
    }
    if (!out->close()) Fail(path, std::string("cannot write ") + FormatName(format) + ": " + OneLine(out->geterror()));
    file.Commit();
}

void WriteFile(const std::string& path, OutputFormat format, const OutputPixels& px, const ColorInfo& color) {
    if (px.width <= 0 || px.height <= 0) Fail(path, "cannot write an image of zero size");
    if (format == OutputFormat::kPng && px.bitDepth == 8) {
        WritePng8(path, static_cast<const Pixel8*>(px.argb), px.width, px.height, color);
    } else if (format == OutputFormat::kPng && px.bitDepth == 16) {
        WritePng16(path, static_cast<const FilePixel16*>(px.argb), px.width, px.height, color);
    } else if (format == OutputFormat::kPng) {
        Fail(path, "PNG holds no float samples");
    } else {
        WriteThroughLibrary(path, format, px, color);
    }
}

}  // namespace

std::optional<OutputFormat> ParseOutputFormat(const std::string& text) {
    const std::string t = Lower(text);
    if (t == "png") return OutputFormat::kPng;
    if (t == "tif" || t == "tiff") return OutputFormat::kTiff;
    if (t == "exr" || t == "openexr") return OutputFormat::kOpenExr;
    if (t == "dpx") return OutputFormat::kDpx;
    if (t == "jpg" || t == "jpeg") return OutputFormat::kJpeg;
    return std::nullopt;
}

std::optional<OutputFormat> FormatOfName(const std::string& path) {
    const size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    return ParseOutputFormat(path.substr(dot + 1));
}

const char* FormatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::kPng: return "PNG";
        case OutputFormat::kTiff: return "TIFF";
        case OutputFormat::kOpenExr: return "OpenEXR";
        case OutputFormat::kDpx: return "DPX";
        case OutputFormat::kJpeg: return "JPEG";
    }
    return "";
}

bool HoldsFloat(OutputFormat format) { return format == OutputFormat::kOpenExr || format == OutputFormat::kTiff; }
bool HoldsAlpha(OutputFormat format) { return format != OutputFormat::kJpeg; }

void WriteImage(const std::string& path, OutputFormat format, const OutputPixels& pixels, const ColorInfo& color) {
    if (path != "-") {
        WriteFile(path, format, pixels, color);
        return;
    }
    // Encoders may seek, and a pipe cannot: the file is made whole in the temporary folder first.
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tressa-stdout-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) Fail("standard output", "cannot make a temporary file in " + name.substr(0, name.rfind('/')));
    close(fd);
    struct Remove {
        std::string path;
        ~Remove() { unlink(path.c_str()); }
    } remove{name};
    WriteFile(name, format, pixels, color);
    CopyToStandardOutput(name);
}

}  // namespace tressa::imageio
