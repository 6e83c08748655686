// TIFF: the directories' tags counted and their values summed.
#include "file_screening.h"

#include <set>
#include <vector>

#include "format_table.h"
#include "screening/screen_bytes.h"

namespace tressa::imageio {

using screening::Fail;

// Works through a stack of directory offsets, starting with the one in the header. The first four
// bytes are read unchecked, so the caller must have checked the signature.
void ScreenTiff(const unsigned char* data, size_t size, const std::string& name) {
    const bool little = data[0] == 'I';
    // Version 43 is BigTIFF, with 8-byte offsets and counts in place of 4-byte ones.
    const bool big = (little ? data[2] : data[3]) == 43;
    auto read = [&](size_t at, size_t bytes) -> uint64_t {
        if (at > size || size - at < bytes) Fail(name, "truncated TIFF: a directory lies past the end of the file");
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) {
            const uint64_t b = data[at + (little ? i : bytes - 1 - i)];
            v |= b << (8 * i);
        }
        return v;
    };
    const size_t word = big ? 8 : 4;
    std::vector<uint64_t> pending{read(big ? 8 : 4, word)};
    std::set<uint64_t> seen;
    uint64_t entries = 0, valueBytes = 0;
    while (!pending.empty()) {
        const uint64_t ifd = pending.back();
        pending.pop_back();
        // An offset of zero means no directory, and one already seen is skipped, so directories
        // that point at each other cannot loop.
        if (ifd == 0 || !seen.insert(ifd).second) continue;
        const uint64_t count = read(ifd, big ? 8 : 2);
        const size_t entrySize = big ? 20 : 12;
        // The sum runs over all directories visited, not each by itself.
        if ((entries += count) > kMaxMetadataEntries) Fail(name, "TIFF with too many tags");
        for (uint64_t i = 0; i < count; ++i) {
            const size_t e = ifd + (big ? 8 : 2) + i * entrySize;
            const uint64_t tag = read(e, 2), type = read(e + 2, 2), n = read(e + 4, word);
            static constexpr uint8_t kTypeSize[19] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
            const uint64_t unit = type < 19 ? kTypeSize[type] : 1;
            // With n at most 2^40 and a unit at most 8, the product below stays within 2^43 and
            // cannot overflow.
            if (n > (uint64_t{1} << 40)) Fail(name, "corrupt TIFF: a tag of " + std::to_string(n) + " values");
            const uint64_t bytes = n * unit;
            // Values that fit in the entry's own offset field take no further room and are not
            // counted. Three 2-byte values make 6 bytes: counted in a classic TIFF, where the
            // field holds 4, but not in BigTIFF, where it holds 8.
            if (bytes > word && (valueBytes += bytes) > size) {
                Fail(name, "corrupt TIFF: its tags' values add up to more than the file holds");
            }
            // The EXIF, GPS and interoperability directories are read by the library too.
            if ((tag == 34665 || tag == 34853 || tag == 40965) && n == 1) pending.push_back(read(e + 4 + word, word));
        }
    }
}

}  // namespace tressa::imageio
