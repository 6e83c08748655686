/*
 * Maps a format word or a file name to an output format and sends the pixels to the encoder that
 * the format's table row names. PNG goes straight to our writer at 8 or 16 bits, and the other
 * formats go through the codec module. An error from the module already names the file and is
 * thrown as it came.
 */
#include "image_writer.h"

#include <algorithm>
#include <cctype>
#include <string_view>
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
    for (const FormatRow& row : kFormats) {
        // TGA and BMP are read only, so their names give no output format.
        if (!row.output) continue;
        // The plug-in name and the extensions together cover each --format word: "openexr" matches
        // here and "exr" below.
        if (row.name == t) return row.output;
        for (const std::string_view e : row.extensions) {
            if (!e.empty() && e == t) return row.output;
        }
    }
    return std::nullopt;
}

std::optional<OutputFormat> FormatOfName(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext.empty()) return std::nullopt;
    return ParseOutputFormat(ext);
}

void WriteImage(const std::string& path, OutputFormat format, const OutputPixels& px, const ColorInfo& color,
                const PngWriteOptions& png) {
    if (px.width <= 0 || px.height <= 0) Fail(path == "-" ? "standard output" : path, "cannot write an image of zero size");
    const FormatRow& row = Row(format);
    if (row.writer.path == CodecPath::kOurPng && px.bitDepth == 8) {
        // The PNG writers take their pixels from argb; the `rows` callback is not consulted on
        // this path.
        WritePng8(path, static_cast<const Pixel8*>(px.argb), px.width, px.height, png, color);
    } else if (row.writer.path == CodecPath::kOurPng && px.bitDepth == 16) {
        WritePng16(path, static_cast<const FilePixel16*>(px.argb), px.width, px.height, png, color);
    } else if (row.writer.path == CodecPath::kOurPng) {
        Fail(path, std::string(row.title) + " holds no float samples");
    } else {
        std::string error;
        if (!Codec().write(&path, static_cast<int>(format), &px, &color, &error)) throw ImageError(error);
    }
}

}  // namespace tressa::imageio
