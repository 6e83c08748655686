// The one image the front ends own: width x height pixels at 8 or 16 bits, rows optionally padded,
// with the view the renderer takes (ImageWorld) kept pointing at its own storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "pixel.h"

namespace tressa {

// Storage that is zero without the zeros being written: large blocks are fresh pages from the
// system, zero until first touched, so that an image's pages are faulted in by whichever threads
// first fill them rather than all on one thread by a memset; smaller ones come from calloc.
// Value-initialised elements are left as the zeros already there, so only a vector's first growth
// from empty may rely on it (OwnedImage's only use).
void* AllocateZeroed(std::size_t bytes);
void FreeZeroed(void* block, std::size_t bytes) noexcept;

template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateZeroed(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeZeroed(p, n * sizeof(T)); }
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

using ImageBytes = std::vector<unsigned char, ZeroedAllocator<unsigned char>>;

class OwnedImage {
public:
    OwnedImage() = default;
    // paddingBytes: bytes past width * pixel size at the end of every row; every byte starts as fill.
    OwnedImage(int32_t width, int32_t height, bool sixteenBit, int32_t paddingBytes = 0, unsigned char fill = 0);
    OwnedImage(const OwnedImage& other);
    OwnedImage& operator=(const OwnedImage& other);
    OwnedImage(OwnedImage&& other) noexcept;
    OwnedImage& operator=(OwnedImage&& other) noexcept;

    // The renderer's view. It is writable: only an output's view may be written through.
    const ImageWorld& World() const { return world_; }
    int32_t Width() const { return world_.width; }
    int32_t Height() const { return world_.height; }
    int32_t RowBytes() const { return world_.rowBytes; }
    bool SixteenBit() const { return Is16Bit(world_); }
    int32_t PixelBytes() const { return SixteenBit() ? 8 : 4; }
    bool Empty() const { return bytes_.empty(); }

    template <typename T>
    T* Row(int32_t y) { return RowOf<T>(world_, y); }
    template <typename T>
    const T* Row(int32_t y) const { return RowOf<const T>(world_, y); }
    // Every byte, the padding included.
    const ImageBytes& Bytes() const { return bytes_; }
    void Fill(unsigned char value);

    struct Layout {
        int32_t width, height;
        bool sixteenBit;
        int32_t paddingBytes;
    };
    bool Matches(const Layout& layout) const;
    // True when the pixels (not the padding) of both images are equal.
    bool SamePixels(const OwnedImage& other) const;

private:
    ImageBytes bytes_;
    ImageWorld world_;
};

// An image of the same size and depth with every pixel zero (transparent), unpadded.
OwnedImage BlankLike(const OwnedImage& image);

}  // namespace tressa
