#include "image_reader.h"

#include "codec.h"
#include "png_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tressa::imageio {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

// "not a PNG image" for a *.png, and so on; the formats read for any other name.
std::string NotAnImage(const std::string& name) {
    const std::string byName = SniffFormat(reinterpret_cast<const unsigned char*>(""), 0, name);
    std::string ext;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string format = !byName.empty() ? byName
                               : ext == "png"  ? "png"
                               : ext == "tif" || ext == "tiff" ? "tiff"
                               : ext == "exr"  ? "openexr"
                               : ext == "jpg" || ext == "jpeg" ? "jpeg"
                               : ext == "dpx"  ? "dpx"
                               : ext == "bmp"  ? "bmp"
                                               : "";
    if (format.empty()) return "not an image tressa reads (PNG, TIFF, OpenEXR, JPEG, DPX, TGA, BMP)";
    return std::string("not a") + (format == "openexr" ? "n " : " ") + FormatTitle(format) + " image";
}

FileImage Decode(const unsigned char* data, size_t size, const std::string& name) {
    if (size == 0) Fail(name, "empty file, " + NotAnImage(name));
    FileImage image;
    image.format = SniffFormat(data, size, name);
    if (image.format.empty()) Fail(name, NotAnImage(name));
    if (image.format == "png") {
        const std::vector<ByteSpan> stream = ScreenPng(data, size, name, &image.color);
        ColorInfo color = std::move(image.color);
        image = DecodePng(stream, name);
        image.color = std::move(color);
        return image;
    }
    std::vector<unsigned char> screened;
    const unsigned char* bytes = data;
    size_t count = size;
    if (image.format == "jpeg") {
        screened = ScreenJpeg(data, size, name);
    } else if (image.format == "tiff") {
        ScreenTiff(data, size, name);
    } else if (image.format == "openexr") {
        ScreenExr(data, size, name, kMaxPixels, kMaxSide);
    } else {
        ScreenHeader(image.format, data, size, name, kMaxPixels, kMaxSide);
    }
    if (!screened.empty()) {
        bytes = screened.data();
        count = screened.size();
    }
    std::string error;
    if (!Codec().read(bytes, count, &name, &image, &error)) throw ImageError(error);
    return image;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd > 0) close(fd);
    }
};

std::vector<unsigned char> ReadWhole(int fd, const std::string& name, int64_t sizeHint) {
    std::vector<unsigned char> bytes;
    if (sizeHint > 0) bytes.reserve(static_cast<size_t>(sizeHint));
    unsigned char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(name, std::string("cannot read: ") + std::strerror(errno));
        }
        if (static_cast<int64_t>(bytes.size()) + got > kMaxFileBytes) {
            Fail(name, "file larger than " + std::to_string(kMaxFileBytes >> 30) + " GiB");
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

}  // namespace

FileImage ReadImage(const std::string& path) {
    if (path == "-") {
        const std::vector<unsigned char> bytes = ReadWhole(STDIN_FILENO, "standard input", 0);
        return Decode(bytes.data(), bytes.size(), "standard input");
    }
    Descriptor file;
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) Fail(path, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(file.fd, &st) != 0) Fail(path, std::string("cannot open: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) Fail(path, "is a directory, not an image");
    if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes) {
        Fail(path, "file larger than " + std::to_string(kMaxFileBytes >> 30) + " GiB");
    }
    const std::vector<unsigned char> bytes = ReadWhole(file.fd, path, S_ISREG(st.st_mode) ? st.st_size : 0);
    return Decode(bytes.data(), bytes.size(), path);
}

FileImage ReadImageMemory(const unsigned char* data, size_t size, const std::string& name) {
    return Decode(data, size, name);
}

}  // namespace tressa::imageio
