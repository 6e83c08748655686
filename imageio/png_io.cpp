#include "png_io.h"

#include "atomic_file.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tressa::imageio {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// What libpng reports, kept in plain storage: libpng leaves its callers by longjmp, so the frames it
// crosses hold nothing with a destructor.
struct PngReport {
    char error[160] = {};
    char warning[160] = {};
    int systemError = 0;  // errno of a failed write
};

void CopyMessage(char (&to)[160], const char* from) {
    std::snprintf(to, sizeof to, "%s", from != nullptr ? from : "");
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    CopyMessage(static_cast<PngReport*>(png_get_error_ptr(png))->error, message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message) {
    CopyMessage(static_cast<PngReport*>(png_get_error_ptr(png))->warning, message);
}

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

std::string SystemMessage(int error) { return std::strerror(error); }

struct ByteSink {
    std::FILE* file;
};

void WriteBytes(png_structp png, png_bytep data, size_t count) {
    auto* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, count, sink->file) != count) {
        static_cast<PngReport*>(png_get_error_ptr(png))->systemError = errno;
        png_error(png, "write failed");
    }
}

void FlushBytes(png_structp png) {
    auto* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0) {
        static_cast<PngReport*>(png_get_error_ptr(png))->systemError = errno;
        png_error(png, "write failed");
    }
}

void WriteColor(png_structp png, png_infop info, const ColorInfo& color);

bool WriteStage(png_structp png, png_infop info, uint32_t width, uint32_t height, int bitDepth,
                const ColorInfo& color, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    WriteColor(png, info, color);
    png_write_info(png, info);
    png_set_swap_alpha(png);  // ARGB in memory -> RGBA in the file
    if (bitDepth == 16 && kLittleEndian) png_set_swap(png);
    png_write_image(png, rows);  // libpng transforms a copy of each row; ours stay as they are
    png_write_end(png, nullptr);
    return true;
}

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

void WriteColor(png_structp png, png_infop info, const ColorInfo& color) {
    if (!color.icc.empty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, color.icc.data(),
                     static_cast<png_uint_32>(color.icc.size()));
    } else if (color.srgbIntent) {
        png_set_sRGB(png, info, *color.srgbIntent);
    }
    if (color.gamma) png_set_gAMA(png, info, *color.gamma);
    if (color.chromaticities) {
        const std::array<double, 8>& c = *color.chromaticities;
        png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
}

void WriteAtomically(const std::string& path, const void* pixels, int32_t width, int32_t height, int bitDepth,
                     const ColorInfo& color) {
    if (width <= 0 || height <= 0) Fail(path, "cannot write an image of zero size");
    AtomicFile out(path);
    const size_t pixelBytes = bitDepth == 16 ? 8 : 4;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (size_t y = 0; y < rows.size(); ++y) {
        // libpng's row type is not const, but writing only reads the rows.
        rows[y] = const_cast<png_bytep>(static_cast<const unsigned char*>(pixels) + y * size_t(width) * pixelBytes);
    }
    PngReport report;
    ByteSink sink{out.Stream()};
    {
        WriteStructs structs;
        structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &report, OnPngError, OnPngWarning);
        if (structs.png == nullptr) throw std::bad_alloc();
        structs.info = png_create_info_struct(structs.png);
        if (structs.info == nullptr) throw std::bad_alloc();
        png_set_write_fn(structs.png, &sink, WriteBytes, FlushBytes);
        if (!WriteStage(structs.png, structs.info, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                        bitDepth, color, rows.data())) {
            Fail(path, report.systemError != 0 ? "cannot write: " + SystemMessage(report.systemError)
                                               : std::string("cannot encode PNG: ") + report.error);
        }
    }
    out.Commit();
}

}  // namespace

void WritePng8(const std::string& path, const Pixel8* pixels, int32_t width, int32_t height, const ColorInfo& color) {
    WriteAtomically(path, pixels, width, height, 8, color);
}

void WritePng16(const std::string& path, const FilePixel16* pixels, int32_t width, int32_t height,
                const ColorInfo& color) {
    WriteAtomically(path, pixels, width, height, 16, color);
}

}  // namespace tressa::imageio
