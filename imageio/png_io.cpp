#include "png_io.h"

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

// ---- reading ----

struct ByteSource {
    std::FILE* file = nullptr;           // either a file
    const unsigned char* data = nullptr; // or bytes in memory
    size_t size = 0;
    size_t position = 0;
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
    size_t got = 0;
    if (source->file != nullptr) {
        got = std::fread(out, 1, count, source->file);
    } else {
        got = std::min(count, source->size - source->position);
        std::memcpy(out, source->data + source->position, got);
        source->position += got;
    }
    if (got != count) png_error(png, "the file ends early (truncated)");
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

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw PngError(name + ": " + what); }

std::string Describe(const PngReport& report) {
    // libpng says why an IHDR is invalid in a warning, then fails with a general message.
    if (std::strcmp(report.error, "Invalid IHDR data") == 0 && report.warning[0] != '\0') {
        return std::string("invalid PNG header: ") + report.warning;
    }
    if (std::strstr(report.error, "truncated") != nullptr) return "truncated PNG: the file ends early";
    return std::string("corrupt PNG: ") + report.error;
}

PngImage Decode(ByteSource& source, const std::string& name) {
    unsigned char signature[8] = {};
    size_t got = 0;
    if (source.file != nullptr) {
        got = std::fread(signature, 1, sizeof signature, source.file);
    } else {
        got = std::min(sizeof signature, source.size);
        std::memcpy(signature, source.data, got);
        source.position = got;
    }
    if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        Fail(name, got == 0 ? "empty file, not a PNG image" : "not a PNG image");
    }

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
    if (header.width == 0 || header.height == 0) Fail(name, "image has zero size");
    const int64_t pixels = int64_t{header.width} * int64_t{header.height};
    if (header.width > static_cast<uint32_t>(kMaxSide) || header.height > static_cast<uint32_t>(kMaxSide) ||
        pixels > kMaxPixels) {
        Fail(name, "image of " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                       " pixels is too large (the limit is " + std::to_string(kMaxPixels) + " pixels, " +
                       std::to_string(kMaxSide) + " on a side)");
    }

    PngImage image;
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    image.bitDepth = header.bitDepth == 16 ? 16 : 8;
    std::vector<png_bytep> rows(header.height);
    size_t rowBytes = 0;
    if (image.bitDepth == 16) {
        image.pixels16.resize(static_cast<size_t>(pixels));
        rowBytes = size_t{header.width} * sizeof(PngPixel16);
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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// ---- writing ----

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

bool WriteStage(png_structp png, png_infop info, uint32_t width, uint32_t height, int bitDepth, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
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

// The permission bits a new file gets from open(..., 0666).
mode_t NewFileMode() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
        const mode_t current = umask(022);
        umask(current);
        return current;
    }();
    return 0666 & ~mask;
}

std::string SystemMessage(int error) { return std::strerror(error); }

// The temporary file: removed on every exit unless handed over by rename.
class TempFile {
public:
    explicit TempFile(const std::string& target) : path_(target + ".tmpXXXXXX") {
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) {
            const int error = errno;
            path_.clear();
            const std::filesystem::path parent = std::filesystem::path(target).parent_path();
            Fail(target, "cannot create the output in " + (parent.empty() ? std::string(".") : parent.string()) +
                             ": " + SystemMessage(error));
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (file_ != nullptr) std::fclose(file_);
        else if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    int Descriptor() const { return fd_; }
    std::FILE* Open() {
        file_ = fdopen(fd_, "wb");
        return file_;
    }
    // Closes the file; 0 or errno.
    int Close() {
        std::FILE* file = file_;
        file_ = nullptr;
        fd_ = -1;
        return std::fclose(file) == 0 ? 0 : errno;
    }
    // Moves the file over `target`; 0 or errno. Afterwards nothing is removed.
    int RenameTo(const std::string& target) {
        if (std::rename(path_.c_str(), target.c_str()) != 0) return errno;
        path_.clear();
        return 0;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::FILE* file_ = nullptr;
};

void WriteAtomically(const std::string& path, const void* pixels, int32_t width, int32_t height, int bitDepth) {
    if (width <= 0 || height <= 0) Fail(path, "cannot write an image of zero size");
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) Fail(path, "is a directory");

    TempFile temp(path);
    const mode_t mode = exists && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777) : NewFileMode();
    if (fchmod(temp.Descriptor(), mode) != 0) Fail(path, "cannot set permissions: " + SystemMessage(errno));
    std::FILE* file = temp.Open();
    if (file == nullptr) Fail(path, "cannot write: " + SystemMessage(errno));

    const size_t pixelBytes = bitDepth == 16 ? 8 : 4;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (size_t y = 0; y < rows.size(); ++y) {
        // libpng's row type is not const, but writing only reads the rows.
        rows[y] = const_cast<png_bytep>(static_cast<const unsigned char*>(pixels) + y * size_t(width) * pixelBytes);
    }
    PngReport report;
    ByteSink sink{file};
    {
        WriteStructs structs;
        structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &report, OnPngError, OnPngWarning);
        if (structs.png == nullptr) throw std::bad_alloc();
        structs.info = png_create_info_struct(structs.png);
        if (structs.info == nullptr) throw std::bad_alloc();
        png_set_write_fn(structs.png, &sink, WriteBytes, FlushBytes);
        if (!WriteStage(structs.png, structs.info, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                        bitDepth, rows.data())) {
            Fail(path, report.systemError != 0 ? "cannot write: " + SystemMessage(report.systemError)
                                               : std::string("cannot encode PNG: ") + report.error);
        }
    }
    if (std::fflush(file) != 0 || fsync(temp.Descriptor()) != 0) Fail(path, "cannot write: " + SystemMessage(errno));
    if (const int error = temp.Close(); error != 0) Fail(path, "cannot write: " + SystemMessage(error));
    if (const int error = temp.RenameTo(path); error != 0) Fail(path, "cannot replace the file: " + SystemMessage(error));
}

}  // namespace

PngImage ReadPng(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) Fail(path, "is a directory, not a PNG image");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) Fail(path, "cannot open: " + SystemMessage(errno));
    ByteSource source;
    source.file = file.get();
    return Decode(source, path);
}

PngImage ReadPngMemory(const unsigned char* data, size_t size, const std::string& name) {
    ByteSource source;
    source.data = data;
    source.size = size;
    return Decode(source, name);
}

void WritePng8(const std::string& path, const Pixel8* pixels, int32_t width, int32_t height) {
    WriteAtomically(path, pixels, width, height, 8);
}

void WritePng16(const std::string& path, const PngPixel16* pixels, int32_t width, int32_t height) {
    WriteAtomically(path, pixels, width, height, 16);
}

}  // namespace tressa::imageio
