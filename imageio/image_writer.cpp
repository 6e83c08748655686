#include "image_writer.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "codec.h"
#include "file_screening.h"
#include "png_io.h"

namespace tressa::imageio {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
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


bool HoldsFloat(OutputFormat format) { return format == OutputFormat::kOpenExr || format == OutputFormat::kTiff; }
bool HoldsAlpha(OutputFormat format) { return format != OutputFormat::kJpeg; }

void WriteImage(const std::string& path, OutputFormat format, const OutputPixels& px, const ColorInfo& color,
                const PngWriteOptions& png) {
    if (px.width <= 0 || px.height <= 0) Fail(path == "-" ? "standard output" : path, "cannot write an image of zero size");
    if (format == OutputFormat::kPng && px.bitDepth == 8) {
        WritePng8(path, static_cast<const Pixel8*>(px.argb), px.width, px.height, png, color);
    } else if (format == OutputFormat::kPng && px.bitDepth == 16) {
        WritePng16(path, static_cast<const FilePixel16*>(px.argb), px.width, px.height, png, color);
    } else if (format == OutputFormat::kPng) {
        Fail(path, "PNG holds no float samples");
    } else {
        std::string error;
        if (!Codec().write(&path, static_cast<int>(format), &px, &color, &error)) throw ImageError(error);
    }
}

}  // namespace tressa::imageio
