/*
 * Stores a frame as an RGBA PNG file and loads it back with the same sample values. Writing puts
 * the rows in file order, encodes them under a temporary name and renames that at the end; reading
 * decodes into a new image. A libpng error jumps back into the encode or decode step, which frees
 * its structs and returns false, and the public functions turn that into an error text.
 */
#include "golden_png.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace tressa {
namespace {

// Closes the stream on each return path; code that closes it earlier must null f, or it would be
// closed twice.
struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f != nullptr) std::fclose(f);
    }
};

// Renderer order (A, R, G, B) to the file's (R, G, B, A); 16-bit samples big-endian as PNG wants.
std::vector<unsigned char> FileRow(const OwnedImage& frame, int32_t y) {
    const bool deep = frame.SixteenBit();
    std::vector<unsigned char> row(static_cast<std::size_t>(frame.Width()) * (deep ? 8 : 4));
    unsigned char* out = row.data();
    for (int32_t x = 0; x < frame.Width(); ++x) {
        if (deep) {
            const Pixel16 p = frame.Row<Pixel16>(y)[x];
            // High byte first: full scale 32768 is 0x8000 and goes out as 0x80, 0x00.
            for (const uint16_t v : {p.red, p.green, p.blue, p.alpha}) *out++ = v >> 8, *out++ = v & 0xff;
        } else {
            const Pixel8 p = frame.Row<Pixel8>(y)[x];
            for (const uint8_t v : {p.red, p.green, p.blue, p.alpha}) *out++ = v;
        }
    }
    return row;
}

// The libpng steps apart, so that nothing the caller owns is changed between setjmp and longjmp.
bool Encode(std::FILE* file, const OwnedImage& frame, const std::vector<std::vector<unsigned char>>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A null png stops the test before setjmp, which needs its jump buffer. A later libpng error
    // returns here with a non-zero value; png and info are not reassigned in between, so the
    // cleanup can still use them.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, frame.Width(), frame.Height(), frame.SixteenBit() ? 16 : 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (const auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The image and row buffer belong to the caller, because a longjmp out of libpng would skip the
// destructors of locals here. fault changes only when the PNG has another format; after a libpng
// error the caller's text stands.
bool Decode(std::FILE* file, OwnedImage* frame, std::vector<unsigned char>* row, const char** fault) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    // The loop below relies on this: no libpng transforms are set, so it needs four samples a
    // pixel and a single pass over the rows.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || (depth != 8 && depth != 16) ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        *fault = "is not an 8- or 16-bit RGBA frame";
        return false;
    }
    const int32_t width = static_cast<int32_t>(png_get_image_width(png, info));
    const int32_t height = static_cast<int32_t>(png_get_image_height(png, info));
    *frame = OwnedImage(width, height, depth == 16);
    row->resize(png_get_rowbytes(png, info));
    for (int32_t y = 0; y < height; ++y) {
        png_read_row(png, row->data(), nullptr);
        const unsigned char* in = row->data();
        for (int32_t x = 0; x < width; ++x) {
            if (depth == 16) {
                uint16_t v[4];
                for (uint16_t& c : v) c = static_cast<uint16_t>(in[0] << 8 | in[1]), in += 2;
                frame->Row<Pixel16>(y)[x] = {v[3], v[0], v[1], v[2]};
            } else {
                frame->Row<Pixel8>(y)[x] = {in[3], in[0], in[1], in[2]};
                in += 4;
            }
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::string WriteGoldenPng(const std::string& path, const OwnedImage& frame) {
    const std::string partial = path + ".partial";
    File file{std::fopen(partial.c_str(), "wb")};
    if (file.f == nullptr) return "cannot create " + partial;
    std::vector<std::vector<unsigned char>> rows;
    for (int32_t y = 0; y < frame.Height(); ++y) rows.push_back(FileRow(frame, y));
    const bool encoded = Encode(file.f, frame, rows);
    // fclose flushes what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose(file.f) == 0;
    file.f = nullptr;
    // Tested in order: the rename is tried only after a good encode and close, so a failed encode
    // leaves an earlier file at path untouched.
    if (!encoded || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return "cannot write " + path;
    }
    return {};
}

OwnedImage ReadGoldenPng(const std::string& path, std::string* error) {
    File file{std::fopen(path.c_str(), "rb")};
    if (file.f == nullptr) {
        *error = "cannot open " + path;
        return {};
    }
    OwnedImage frame;
    std::vector<unsigned char> row;
    const char* fault = "is not a readable PNG file";
    if (!Decode(file.f, &frame, &row, &fault)) {
        *error = path + " " + fault;
        return {};
    }
    error->clear();
    return frame;
}

}  // namespace tressa
