#include "owned_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tressa {
namespace {

// The view must follow the pixels: a copy points at its own storage, a moved-to image at the
// storage it took, and the moved-from image at nothing.
TEST(OwnedImage, ViewFollowsTheStorageThroughCopiesAndMoves) {
    OwnedImage a(3, 2, true, 4, 0x11);
    a.Row<Pixel16>(1)[2] = {1, 2, 3, 4};
    const OwnedImage copy = a;
    EXPECT_NE(copy.World().pixels, a.World().pixels);
    EXPECT_EQ(copy.World().pixels, copy.Bytes().data());
    EXPECT_TRUE(copy.SamePixels(a));

    const void* storage = a.World().pixels;
    OwnedImage moved = std::move(a);
    EXPECT_EQ(moved.World().pixels, storage);
    EXPECT_EQ(moved.Row<Pixel16>(1)[2].blue, 4);
    EXPECT_TRUE(a.Empty());                  // NOLINT(bugprone-use-after-move): the state is the point
    EXPECT_EQ(a.World().pixels, nullptr);    // NOLINT(bugprone-use-after-move)

    OwnedImage assigned;
    assigned = moved;
    EXPECT_EQ(assigned.World().pixels, assigned.Bytes().data());
    EXPECT_TRUE(assigned.SamePixels(moved));
}

TEST(OwnedImage, PaddingIsLeftOutOfPixelComparisons) {
    OwnedImage a(2, 2, false, 8, 0x00), b(2, 2, false, 8, 0xFF);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 2; ++x) a.Row<Pixel8>(y)[x] = b.Row<Pixel8>(y)[x] = {255, 1, 2, 3};
    }
    EXPECT_TRUE(a.SamePixels(b));
    b.Row<Pixel8>(1)[1].green = 9;
    EXPECT_FALSE(a.SamePixels(b));
    EXPECT_FALSE(a.SamePixels(OwnedImage(2, 2, true, 0)));
}

// Every byte of a new image is its fill, also where the storage of a dirtied image of the same size
// was just given back: small images on either fill, and large ones, whose zeros are fresh pages.
TEST(OwnedImage, ANewImageIsItsFillWhateverCameBefore) {
    for (const int32_t height : {1, 32767, 32768, 40000}) {  // 32 bytes a row: around 1 MiB
        for (const unsigned char fill : {0x00, 0x5A}) {
            SCOPED_TRACE(testing::Message() << height << " rows, fill " << int{fill});
            {
                OwnedImage dirty(8, height, false, 0, fill);
                for (int32_t y = 0; y < height; ++y) std::memset(dirty.Row<unsigned char>(y), 0xEE, 32);
            }
            const OwnedImage image(8, height, false, 0, fill);
            const ImageBytes& bytes = image.Bytes();
            ASSERT_EQ(std::count(bytes.begin(), bytes.end(), fill), static_cast<std::ptrdiff_t>(bytes.size()));
            const OwnedImage copy = image;
            EXPECT_TRUE(copy.Bytes() == bytes);
        }
    }
}

TEST(OwnedImage, AnImageWithoutPixelsStillHasAView) {
    const OwnedImage empty(0, 5, false);
    EXPECT_FALSE(empty.Empty());
    EXPECT_NE(empty.World().pixels, nullptr);
    EXPECT_EQ(empty.RowBytes(), 0);
}

}  // namespace
}  // namespace tressa
