/*
 * Builds the texts that messages and front ends share from the rows of kFormats, so that a title
 * or an extension is changed in the table alone. The lists of output formats go through
 * ListWritten, which walks kOutputFormats and passes the chosen words to Listed, while the list of
 * formats read walks kFormats itself. LowerExtension stands apart: it prepares a file name for
 * FormatOfExtension, which compares with lower-case extensions.
 */
#include "format_table.h"

#include <cctype>
#include <vector>

namespace tressa::imageio {
namespace {

// "a, b or c" (`last` between the last two).
std::string Listed(const std::vector<std::string>& items, const char* last) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        // One item gets no separator, and two get `last` alone.
        if (i > 0) out += i + 1 == items.size() ? last : ", ";
        out += items[i];
    }
    return out;
}

template <typename Text>
std::string ListWritten(Text text, bool alphaOnly) {
    std::vector<std::string> items;
    // The order is that of kOutputFormats, not of the table, where JPEG stands before DPX.
    for (const OutputFormat format : kOutputFormats) {
        const FormatRow& row = Row(format);
        if (!alphaOnly || row.holdsAlpha) items.push_back(text(row));
    }
    return Listed(items, " or ");
}

}  // namespace

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a directory: "shots.v2/frame" has no extension, while
    // "shots.v2/frame.EXR" gives "exr".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string NotRead(std::string_view kind, std::string_view title) {
    return std::string(kind) + " " + std::string(title) + " images are not read";
}

std::string IntegerSamplesOnly(OutputFormat format) {
    // The float formats, the one that keeps float pixels best first.
    return std::string(FormatName(format)) + " holds integer samples only; write " +
           std::string(Row(OutputFormat::kOpenExr).title) + " (." + std::string(Row(OutputFormat::kOpenExr).extensions[0]) +
           ") or " + std::string(Row(OutputFormat::kTiff).title) + " (." +
           std::string(Row(OutputFormat::kTiff).extensions[0]) + ")";
}

std::string TooLarge(int64_t width, int64_t height, int64_t maxPixels, int32_t maxSide) {
    return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large (the limit is " +
           std::to_string(maxPixels) + " pixels, " + std::to_string(maxSide) + " on a side)";
}

std::string EndsEarly(std::string_view title) { return "truncated " + std::string(title) + ": the file ends early"; }

std::string AlphaFormatTitles() {
    return ListWritten([](const FormatRow& row) { return std::string(row.title); }, true);
}

std::string OutputFormatWords() {
    return ListWritten([](const FormatRow& row) { return std::string(row.option); }, false);
}

std::string OutputFormatPatterns() {
    return ListWritten([](const FormatRow& row) { return "*." + std::string(row.extensions[0]); }, false);
}

std::string ReadFormatTitles() {
    std::vector<std::string> titles;
    for (const FormatRow& row : kFormats) {
        // TGA and BMP are listed here though they have no writer.
        if (row.reader.path != CodecPath::kNone) titles.emplace_back(row.title);
    }
    return Listed(titles, ", ");
}

}  // namespace tressa::imageio
