// DPX: the header's size, elements and sample layout checked against the limits and the file.
#include "file_screening.h"

#include "format_table.h"
#include "screening/screen_bytes.h"

namespace tressa::imageio {

using screening::Fail;

void ScreenDpx(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide) {
    screening::NeedHeader(size, 780 + 72, name, "DPX");
    const bool big = data[0] == 'S';
    auto read = [&](size_t at, size_t bytes) { return screening::ReadNumber(data, at, bytes, big); };
    const auto width = static_cast<int64_t>(read(772, 4));
    const auto height = static_cast<int64_t>(read(776, 4));
    // The user data block is taken whole by its length.
    const uint64_t user = read(32, 4);
    if (user != 0xFFFFFFFFu && user > size) Fail(name, "corrupt DPX: user data longer than the file");
    const uint64_t elements = read(770, 2);
    if (elements == 0 || elements > 8) Fail(name, "corrupt DPX: " + std::to_string(elements) + " image elements");
    const uint8_t descriptor = data[780 + 20], bits = data[780 + 23];
    const int64_t components = descriptor == 50 || descriptor == 102 || descriptor == 101 ? 3
                               : descriptor == 51 || descriptor == 52 || descriptor == 103 ? 4
                               : descriptor == 100 ? 2
                               : descriptor >= 150 && descriptor <= 156 ? descriptor - 148
                                                                        : 1;
    const int64_t sampleBytes = bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
    if (width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
        width * height * components * sampleBytes > kMaxDecodedBytes) {
        Fail(name, "DPX image of " + std::to_string(width) + " x " + std::to_string(height) + " with " +
                       std::to_string(components) + " samples a pixel is too large");
    }
    // The library decodes none of these, and only after taking the memory the header claims.
    if (read(780 + 26, 2) == 1) Fail(name, "DPX with run-length encoding is not supported");
    if (bits != 1 && bits != 8 && bits != 10 && bits != 12 && bits != 16 && bits != 32 && bits != 64) {
        Fail(name, "corrupt DPX: " + std::to_string(bits) + " bits a sample");
    }
    // Uncompressed samples fill at least their bits: a file too short for them is cut, and
    // refusing it here keeps a few bytes from costing the work of the size they claim.
    if (width > 0 && height > 0 && width <= maxSide && height <= maxSide) {
        uint64_t start = read(780 + 28, 4);
        if (start == 0 || start == 0xFFFFFFFFu) start = read(4, 4);
        const uint64_t samples = static_cast<uint64_t>(width) * static_cast<uint64_t>(components);
        const bool filled = read(780 + 24, 2) != 0;  // samples padded to 32-bit words
        const uint64_t row = bits == 10 && filled ? (samples + 2) / 3 * 4
                             : bits == 12 && filled ? samples * 2
                                                    : samples * bits / 8;
        if (start > size || row * static_cast<uint64_t>(height) > size - start) {
            Fail(name, "truncated DPX: the file ends before the image data of " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels");
        }
    }
    screening::CheckHeaderSize(width, height, name, maxPixels, maxSide);
}

}  // namespace tressa::imageio
