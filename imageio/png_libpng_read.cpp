// The PNG decoder's libpng path: every colour type, depth and interlacing libpng decodes, and the
// message for a stream that is wrong.
#include <png.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "format_table.h"
#include "image_reader.h"
#include "png_decoder.h"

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

// ---- reading ----

// The screened stream's runs read one after the other.
struct ByteSource {
    const std::vector<ByteSpan>* spans = nullptr;
    size_t index = 0;
    size_t position = 0;  // in spans[index]
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
    const std::vector<ByteSpan>& spans = *source->spans;
    while (count > 0) {
        if (source->index == spans.size()) png_error(png, "the file ends early (truncated)");
        const ByteSpan& span = spans[source->index];
        const size_t got = std::min(count, span.size - source->position);
        std::memcpy(out, span.data + source->position, got);
        out += got;
        count -= got;
        source->position += got;
        if (source->position == span.size) {
            ++source->index;
            source->position = 0;
        }
    }
}

struct Header {
    uint32_t width, height;
    int bitDepth, colorType;
};

// Stage 1: the chunks up to the image data. No pixel memory is taken here.
bool ReadHeaderStage(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &header->colorType, nullptr, nullptr,
                 nullptr);
    return true;
}

// Stage 2: transforms to ARGB at 8 or 16 bits, then every row into `rows`.
bool ReadPixelsStage(png_structp png, png_infop info, const Header* header, png_bytepp rows, size_t rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (header->colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((header->colorType & PNG_COLOR_MASK_COLOR) == 0 && header->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    bool alpha = (header->colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
        alpha = true;
    }
    if ((header->colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if (alpha) {
        png_set_swap_alpha(png);                            // RGBA -> ARGB
    } else {
        png_set_filler(png, 0xffff, PNG_FILLER_BEFORE);     // opaque; libpng takes the low byte at 8 bits
    }
    if (header->bitDepth == 16 && kLittleEndian) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row layout after conversion");
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

std::string Describe(const PngReport& report) {
    // libpng says why an IHDR is invalid in a warning, then fails with a general message.
    if (std::strcmp(report.error, "Invalid IHDR data") == 0 && report.warning[0] != '\0') {
        return std::string("invalid PNG header: ") + report.warning;
    }
    if (std::strstr(report.error, "truncated") != nullptr) return EndsEarly("PNG");
    return std::string("corrupt PNG: ") + report.error;
}

}  // namespace

FileImage DecodePngWithLibpng(const std::vector<ByteSpan>& stream, const std::string& name) {
    if (stream.empty() || stream[0].size < 8 || png_sig_cmp(stream[0].data, 0, 8) != 0) Fail(name, "not a PNG image");
    ByteSource source{&stream, 0, 8};

    PngReport report;
    ReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &report, OnPngError, OnPngWarning);
    if (structs.png == nullptr) throw std::bad_alloc();
    structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) throw std::bad_alloc();
    png_set_read_fn(structs.png, &source, ReadBytes);
    // Sizes are bounded below with a message of our own; libpng's own limit would come first.
    png_set_user_limits(structs.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Ancillary chunks are not used; a CRC error in one is skipped, in a critical chunk it is fatal.
    png_set_crc_action(structs.png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);

    Header header{};
    if (!ReadHeaderStage(structs.png, structs.info, &header)) Fail(name, Describe(report));
    if (header.width == 0 || header.height == 0) Fail(name, kZeroSize);
    const int64_t pixels = int64_t{header.width} * int64_t{header.height};
    CheckImageSize(header.width, header.height, name, kMaxPixels, kMaxSide);

    FileImage image;
    image.format = "png";
    image.fileBits = header.bitDepth;
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    image.bitDepth = header.bitDepth == 16 ? 16 : 8;
    std::vector<png_bytep> rows(header.height);
    size_t rowBytes = 0;
    if (image.bitDepth == 16) {
        image.pixels16.resize(static_cast<size_t>(pixels));
        rowBytes = size_t{header.width} * sizeof(FilePixel16);
        for (uint32_t y = 0; y < header.height; ++y) {
            rows[y] = reinterpret_cast<png_bytep>(image.pixels16.data() + size_t{y} * header.width);
        }
    } else {
        image.pixels8.resize(static_cast<size_t>(pixels));
        rowBytes = size_t{header.width} * sizeof(Pixel8);
        for (uint32_t y = 0; y < header.height; ++y) {
            rows[y] = reinterpret_cast<png_bytep>(image.pixels8.data() + size_t{y} * header.width);
        }
    }
    if (!ReadPixelsStage(structs.png, structs.info, &header, rows.data(), rowBytes)) Fail(name, Describe(report));
    return image;
}


}  // namespace tressa::imageio
