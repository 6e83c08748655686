/*
 * Reads a whole image file into memory, finds its format and decodes it to a FileImage. ReadImage
 * gets the bytes from a path or standard input through WholeFile, ReadImageMemory takes them from
 * the caller, and both end in Decode. There a PNG goes to our own decoder and the other formats to
 * the codec module, each after its screening. Both ways finish with KeepHeldColor, which looks the
 * format up in the table, so the image must carry a known format name by then.
 */
#include "image_reader.h"

#include "codec.h"
#include "color_limits.h"
#include "format_table.h"
#include "png_decoder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace tressa::imageio {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

// "not a PNG image" for a *.png, and so on; the formats read for any other name.
std::string NotAnImage(const std::string& name) {
    const FormatRow* row = FormatOfExtension(LowerExtension(name));
    if (row == nullptr) return "not an image tressa reads (" + ReadFormatTitles() + ")";
    // The article goes by the title's first letter: "not an OpenEXR image", but "not a TIFF
    // image".
    const bool vowel = std::string_view("AEIOU").find(row->title[0]) != std::string_view::npos;
    return std::string("not a") + (vowel ? "n " : " ") + std::string(row->title) + " image";
}

// The file's colour metadata within the tool's limits; the rest dropped, said so in `dropped`.
void KeepHeldColor(FileImage& image) {
    ColorInfo held = HeldColor(image.color, FindFormat(image.format)->color);
    held.colorSpace = std::move(image.color.colorSpace);
    // What the reader left out earlier is listed ahead of what HeldColor left out.
    held.dropped.insert(held.dropped.begin(), image.color.dropped.begin(), image.color.dropped.end());
    image.color = std::move(held);
}

FileImage Decode(const unsigned char* data, size_t size, const std::string& name, int32_t threads,
                 const RenderDepthTarget* target) {
    if (size == 0) Fail(name, "empty file, " + NotAnImage(name));
    FileImage image;
    image.format = SniffFormat(data, size, name);
    if (image.format.empty()) Fail(name, NotAnImage(name));
    if (FindFormat(image.format)->reader.path == CodecPath::kOurPng) {
        const std::vector<ByteSpan> stream = ScreenPng(data, size, name, &image.color);
        // DecodePng's result replaces the whole image, so the colour read by ScreenPng is set
        // aside and put back afterwards.
        ColorInfo color = std::move(image.color);
        image = DecodePng(stream, name, threads, target);
        image.color = std::move(color);
        KeepHeldColor(image);
        return image;
    }
    const std::vector<unsigned char> screened = ScreenForLibrary(image.format, data, size, name, kMaxPixels, kMaxSide);
    // `bytes` may point into `screened`, which therefore has to live until the codec has returned.
    const unsigned char* bytes = screened.empty() ? data : screened.data();
    const size_t count = screened.empty() ? size : screened.size();
    std::string error;
    // The codec opens the plug-in named by image.format, so the format is set before this call.
    // Its Fail has already put the file's name in the message. The target is not passed on: these
    // formats give the file's samples.
    if (!Codec().read(bytes, count, &name, &image, threads, &error)) throw ImageError(error);
    KeepHeldColor(image);
    return image;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd > 0) close(fd);
    }
};

// A block for a file's bytes, its pages taken from the system at once: faulted in one by one as
// read() filled them, they took twice as long as the copying (a 38 MB file: 55 ms against 25).
class FileBlock {
public:
    explicit FileBlock(size_t size) : size_(size) {
        // The size must be above zero, as mmap refuses an empty mapping; WholeFile asks for at
        // least two bytes.
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<unsigned char*>(block);
    }
    // A copy would unmap the same pages a second time.
    FileBlock(const FileBlock&) = delete;
    FileBlock& operator=(const FileBlock&) = delete;
    ~FileBlock() { munmap(data_, size_); }
    unsigned char* Data() const { return data_; }

private:
    unsigned char* data_;
    size_t size_;
};

// A file's bytes. A regular file is read straight into one block of its size (nothing zeroed or
// copied twice); a pipe, or a file that grows while it is read, in pieces.
class WholeFile {
public:
    WholeFile(int fd, const std::string& name, int64_t sizeHint) {
        if (sizeHint > 0) {
            capacity_ = static_cast<size_t>(sizeHint) + 1;  // one more: a file that grew shows
            block_ = std::make_unique<FileBlock>(capacity_);
            while (size_ < capacity_) {
                const ssize_t got = read(fd, block_->Data() + size_, capacity_ - size_);
                // The end of the file came before the block was full, the usual way out: a file of
                // 1000 bytes has a block of 1001, and size_ stops at 1000. A file that shrank
                // meanwhile ends here too, with fewer bytes.
                if (got == 0) return;
                if (got < 0) {
                    if (errno == EINTR) continue;
                    Fail(name, std::string("cannot read: ") + std::strerror(errno));
                }
                size_ += static_cast<size_t>(got);
            }
            // The block is full to its extra byte, so the file has grown. What was read moves to
            // grown_ and the loop below goes on from there; dropping the block makes Data() turn
            // to grown_.
            grown_.assign(block_->Data(), block_->Data() + size_);
            block_.reset();
        }
        unsigned char buffer[1 << 16];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                Fail(name, std::string("cannot read: ") + std::strerror(errno));
            }
            // A pipe gives no size beforehand, so the limit is tested on each piece before it is
            // stored.
            if (static_cast<int64_t>(grown_.size()) + got > kMaxFileBytes) {
                Fail(name, "file larger than " + std::to_string(kMaxFileBytes >> 30) + " GiB");
            }
            grown_.insert(grown_.end(), buffer, buffer + got);
        }
        size_ = grown_.size();
    }
    const unsigned char* Data() const { return block_ ? block_->Data() : grown_.data(); }
    size_t Size() const { return size_; }

private:
    std::unique_ptr<FileBlock> block_;
    size_t capacity_ = 0, size_ = 0;
    std::vector<unsigned char> grown_;
};

}  // namespace

FileImage ReadImage(const std::string& path, int32_t threads, const RenderDepthTarget* target) {
    if (path == "-") {
        const WholeFile bytes(STDIN_FILENO, "standard input", 0);
        return Decode(bytes.Data(), bytes.Size(), "standard input", threads, target);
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
    // A regular file that reports size 0, as those under /proc do, is read in pieces like a pipe;
    // if it really is empty, Decode refuses it.
    const WholeFile bytes(file.fd, path, S_ISREG(st.st_mode) ? st.st_size : 0);
    return Decode(bytes.Data(), bytes.Size(), path, threads, target);
}

FileImage ReadImageMemory(const unsigned char* data, size_t size, const std::string& name, int32_t threads,
                          const RenderDepthTarget* target) {
    return Decode(data, size, name, threads, target);
}

}  // namespace tressa::imageio
