/*
 * Keeps an image's bytes together with the view that describes them. The constructors and
 * assignments uphold one rule: world_.pixels points into this object's own bytes_, or is null when
 * there are none. The storage comes from AllocateZeroed and goes back through FreeZeroed, which on
 * Linux choose between mapped pages and the heap by size.
 */
#include "owned_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tressa {

#if defined(__linux__)
namespace {
// A 512 x 512 image at 8 bits needs 1048576 bytes and the spare one, so it is just large enough to
// be mapped.
constexpr std::size_t kPagesFrom = std::size_t{1} << 20;
}

void* AllocateZeroed(std::size_t bytes) {
    if (bytes >= kPagesFrom) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return block;
    }
    // calloc may return null for zero bytes; asking for at least one keeps null meaning that
    // memory ran out.
    void* block = std::calloc(std::max<std::size_t>(bytes, 1), 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// The size is the sole record of where a block came from, so it must equal the one given to
// AllocateZeroed. Another value could send a mapped block to free.
void FreeZeroed(void* block, std::size_t bytes) noexcept {
    if (bytes >= kPagesFrom) {
        munmap(block, bytes);
    } else {
        std::free(block);
    }
}
#else
void* AllocateZeroed(std::size_t bytes) {
    void* block = std::calloc(std::max<std::size_t>(bytes, 1), 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void FreeZeroed(void* block, std::size_t) noexcept { std::free(block); }
#endif

OwnedImage::OwnedImage(int32_t width, int32_t height, bool sixteenBit, int32_t paddingBytes, unsigned char fill) {
    const int32_t pixelBytes = sixteenBit ? 8 : 4;
    world_.width = width;
    world_.height = height;
    world_.rowBytes = width * pixelBytes + paddingBytes;
    world_.worldFlags = sixteenBit ? kWorldFlag16Bit : 0u;
    // One byte more than the rows need, so that even an image without pixels has storage to point at.
    const std::size_t size = static_cast<std::size_t>(world_.rowBytes) * static_cast<std::size_t>(std::max(height, 0)) + 1;
    // Assigning zeros would write every byte and touch all the pages on this thread.
    if (fill == 0) {
        bytes_ = ImageBytes(size);
    } else {
        bytes_.assign(size, fill);
    }
    world_.pixels = bytes_.data();
}

OwnedImage::OwnedImage(const OwnedImage& other) : bytes_(other.bytes_), world_(other.world_) {
    // The copied view still points at the other image's storage, so it must be turned to the new
    // block.
    world_.pixels = bytes_.empty() ? nullptr : bytes_.data();
}

OwnedImage& OwnedImage::operator=(const OwnedImage& other) {
    if (this != &other) {
        bytes_ = other.bytes_;
        world_ = other.world_;
        world_.pixels = bytes_.empty() ? nullptr : bytes_.data();
    }
    return *this;
}

// The vector's storage moves with it, so the view stays valid; the source is left empty.
OwnedImage::OwnedImage(OwnedImage&& other) noexcept
    : bytes_(std::move(other.bytes_)), world_(std::exchange(other.world_, ImageWorld{})) {
    other.bytes_.clear();
}

OwnedImage& OwnedImage::operator=(OwnedImage&& other) noexcept {
    if (this != &other) {
        // The allocator has no state and always compares equal, so the vector takes over the block
        // itself and the pixel address in the view stays right.
        bytes_ = std::move(other.bytes_);
        world_ = std::exchange(other.world_, ImageWorld{});
        other.bytes_.clear();
    }
    return *this;
}

// Padding and the spare last byte are filled too.
void OwnedImage::Fill(unsigned char value) { std::fill(bytes_.begin(), bytes_.end(), value); }

// An image without storage matches no layout, not even one of zero size. Padding counts: equal
// pixels with longer rows do not match.
bool OwnedImage::Matches(const Layout& layout) const {
    const int32_t pixelBytes = layout.sixteenBit ? 8 : 4;
    return !bytes_.empty() && world_.width == layout.width && world_.height == layout.height &&
           SixteenBit() == layout.sixteenBit && world_.rowBytes == layout.width * pixelBytes + layout.paddingBytes;
}

bool OwnedImage::SamePixels(const OwnedImage& other) const {
    if (world_.width != other.world_.width || world_.height != other.world_.height ||
        world_.worldFlags != other.world_.worldFlags)
        return false;
    // Rows are compared one by one without their padding, so a padded and an unpadded image can be
    // equal.
    const std::size_t rowBytes = static_cast<std::size_t>(world_.width) * PixelBytes();
    for (int32_t y = 0; y < world_.height; ++y) {
        if (std::memcmp(Row<unsigned char>(y), other.Row<unsigned char>(y), rowBytes) != 0) return false;
    }
    return true;
}

OwnedImage BlankLike(const OwnedImage& image) { return OwnedImage(image.Width(), image.Height(), image.SixteenBit()); }

}  // namespace tressa
