// Every format the reader and the writer know, as one table: the names, extensions and magic bytes
// they recognise a file by, what the format holds, and which code reads and writes it. The
// reader's and writer's maps, the titles in messages and the texts several callers share come
// from here. Header only, so that the codec module names formats as the reader does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tressa::imageio {

enum class OutputFormat { kPng, kTiff, kOpenExr, kDpx, kJpeg };
inline constexpr std::array<OutputFormat, 5> kOutputFormats = {OutputFormat::kPng, OutputFormat::kTiff,
                                                               OutputFormat::kOpenExr, OutputFormat::kDpx,
                                                               OutputFormat::kJpeg};

// Which code reads or writes a format: our PNG decoder or encoder, or the OpenImageIO codec module.
enum class CodecPath : uint8_t { kNone, kOurPng, kOpenImageIO };

struct CodecUse {
    CodecPath path = CodecPath::kNone;
    std::string_view library;  // the libraries it runs on, as messages name them
};
inline constexpr std::string_view kOpenImageIO = "OpenImageIO";
inline constexpr CodecUse kByOpenImageIO{CodecPath::kOpenImageIO, kOpenImageIO};

// The colour metadata a format carries from the input to the output.
struct ColorHeld {
    bool icc = false;             // an ICC profile
    bool srgbAndGamma = false;    // PNG's sRGB intent and gAMA
    bool chromaticities = false;  // white and primaries
    bool fixedPoint = false;      // gAMA and cHRM as PNG's: unsigned, 100000 times the value
};

// Magic bytes that hold a zero, taken at their whole length.
template <size_t N>
constexpr std::string_view Magic(const char (&bytes)[N]) {
    return std::string_view(bytes, N - 1);
}

struct FormatRow {
    std::string_view name;   // the image library's plug-in name, FileImage::format
    std::string_view title;  // as messages write it
    std::string_view option;  // the --format word messages suggest
    std::array<std::string_view, 5> extensions;  // lower case, the usual one first
    std::array<std::string_view, 4> magic;        // the file starts with one of these; none: known by name only
    bool holdsFloat;
    bool holdsAlpha;
    ColorHeld color;
    CodecUse reader, writer;
    std::optional<OutputFormat> output;  // written when set
};

inline constexpr std::array<FormatRow, 7> kFormats = {{
    {"png", "PNG", "png", {"png"}, {"\x89PNG\r\n\x1a\n"}, false, true, {true, true, true, true},
     {CodecPath::kOurPng, "ISA-L and libpng"}, {CodecPath::kOurPng, "ISA-L and zlib"}, OutputFormat::kPng},
    {"tiff", "TIFF", "tiff", {"tif", "tiff"}, {Magic("II*\0"), Magic("MM\0*"), Magic("II+\0"), Magic("MM\0+")}, true, true,
     {true, false, false}, kByOpenImageIO, kByOpenImageIO, OutputFormat::kTiff},
    {"openexr", "OpenEXR", "exr", {"exr"}, {"\x76\x2F\x31\x01"}, true, true, {false, false, true},
     kByOpenImageIO, kByOpenImageIO, OutputFormat::kOpenExr},
    {"jpeg", "JPEG", "jpeg", {"jpg", "jpeg"}, {"\xFF\xD8\xFF"}, false, false, {true, false, false},
     kByOpenImageIO, kByOpenImageIO, OutputFormat::kJpeg},
    {"dpx", "DPX", "dpx", {"dpx"}, {"SDPX", "XPDS"}, false, true, {}, kByOpenImageIO,
     kByOpenImageIO, OutputFormat::kDpx},
    {"targa", "TGA", "tga", {"tga", "tpic", "icb", "vda", "vst"}, {}, false, true, {}, kByOpenImageIO,
     {}, std::nullopt},
    {"bmp", "BMP", "bmp", {"bmp"}, {"BM"}, false, true, {}, kByOpenImageIO, {},
     std::nullopt},
}};

// The row of a plug-in name; null for none.
constexpr const FormatRow* FindFormat(std::string_view name) {
    for (const FormatRow& row : kFormats) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

constexpr const FormatRow& Row(OutputFormat format) {
    for (const FormatRow& row : kFormats) {
        if (row.output == format) return row;
    }
    return kFormats[0];
}

// The row whose extensions hold `ext` (lower case); null for none.
constexpr const FormatRow* FormatOfExtension(std::string_view ext) {
    for (const FormatRow& row : kFormats) {
        for (const std::string_view e : row.extensions) {
            if (!e.empty() && e == ext) return &row;
        }
    }
    return nullptr;
}

// The row whose magic starts these bytes; null for none.
inline const FormatRow* FormatOfMagic(const unsigned char* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const FormatRow& row : kFormats) {
        for (const std::string_view m : row.magic) {
            if (!m.empty() && bytes.substr(0, m.size()) == m) return &row;
        }
    }
    return nullptr;
}

// A format's name as the reader's and the codec module's messages write it ("image" for none).
inline const char* FormatTitle(const std::string& format) {
    const FormatRow* row = FindFormat(format);
    return row != nullptr ? row->title.data() : "image";
}
// "PNG", "TIFF", ...
inline const char* FormatName(OutputFormat format) { return Row(format).title.data(); }
inline bool HoldsFloat(OutputFormat format) { return Row(format).holdsFloat; }
inline bool HoldsAlpha(OutputFormat format) { return Row(format).holdsAlpha; }

// The extension of a file name, lower case; "" when the last part of the path has none.
std::string LowerExtension(const std::string& name);

// The texts more than one reader, writer or front end gives.
// "multi-part OpenEXR images are not read", ...
std::string NotRead(std::string_view kind, std::string_view title);
// "TIFF holds integer samples only; write OpenEXR (.exr) or TIFF (.tif)"
std::string IntegerSamplesOnly(OutputFormat format);
inline constexpr const char* kZeroSize = "image has zero size";
// "image of W x H pixels is too large (the limit is N pixels, S on a side)"
std::string TooLarge(int64_t width, int64_t height, int64_t maxPixels, int32_t maxSide);
// "truncated PNG: the file ends early"
std::string EndsEarly(std::string_view title);
// The titles of the formats written with alpha, "PNG, TIFF, OpenEXR or DPX".
std::string AlphaFormatTitles();
// "png, tiff, exr, dpx or jpeg" and "*.png, *.tif, *.exr, *.dpx or *.jpg".
std::string OutputFormatWords();
std::string OutputFormatPatterns();
// "PNG, TIFF, OpenEXR, JPEG, DPX, TGA, BMP"
std::string ReadFormatTitles();

}  // namespace tressa::imageio
