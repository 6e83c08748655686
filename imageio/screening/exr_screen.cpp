// OpenEXR: the header walked, its numbers checked against the limits and the file.
#include "file_screening.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "format_table.h"
#include "screening/screen_bytes.h"

namespace tressa::imageio {

using screening::Fail;

namespace {

// Text taken from a file, fit for a one-line message: printable ASCII kept, the rest as \xNN, at
// most 40 characters.
std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text.substr(0, 40)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(ch);
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return text.size() > 40 ? out + "..." : out;
}

}  // namespace

void ScreenExr(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide) {
    auto little32 = [&](size_t at) -> uint32_t {
        return uint32_t{data[at]} | (uint32_t{data[at + 1]} << 8) | (uint32_t{data[at + 2]} << 16) |
               (uint32_t{data[at + 3]} << 24);
    };
    if (size < 8) Fail(name, EndsEarly("OpenEXR"));
    const uint32_t flags = little32(4);
    if ((flags & 0x1000) != 0) Fail(name, NotRead("multi-part", "OpenEXR"));
    if ((flags & 0x800) != 0) Fail(name, NotRead("deep", "OpenEXR"));
    const bool tiled = (flags & 0x200) != 0;
    size_t at = 8, attributes = 0;
    int64_t width = 0, height = 0;
    uint32_t tileX = 0, tileY = 0, linesPerChunk = 1, levelMode = 0;
    bool roundUp = false;
    bool window = false;
    auto text = [&](const char* what) {
        const void* zero = at < size ? std::memchr(data + at, 0, std::min<size_t>(size - at, 256)) : nullptr;
        if (zero == nullptr) Fail(name, std::string("truncated OpenEXR: the header ends inside an attribute's ") + what);
        const std::string s(reinterpret_cast<const char*>(data + at));
        at += s.size() + 1;
        return s;
    };
    for (;;) {
        const std::string attribute = text("name");
        if (attribute.empty()) break;
        if (++attributes > kMaxMetadataEntries) Fail(name, "OpenEXR header with too many attributes");
        const std::string type = text("type");
        if (size - at < 4) Fail(name, "truncated OpenEXR: the header ends early");
        const uint32_t length = little32(at);
        at += 4;
        if (length > size - at) Fail(name, "corrupt OpenEXR: attribute \"" + Printable(attribute) + "\" is longer than the file");
        const unsigned char* value = data + at;
        // Values the decoder parses by their own contents rather than by their length must end
        // where their length says, or it would read the rest of the header out of step.
        bool consistent = true;
        if (type == "chlist") {
            size_t i = 0;
            while (consistent && i < length && value[i] != 0) {
                const void* zero = std::memchr(value + i, 0, length - i);
                consistent = zero != nullptr;
                if (consistent) i = static_cast<size_t>(static_cast<const unsigned char*>(zero) - value) + 1 + 16;
            }
            consistent = consistent && i + 1 == length;
        } else if (type == "preview") {
            consistent = length >= 8 && uint64_t{little32(at)} * little32(at + 4) * 4 == length - 8;
        } else if (type == "stringvector") {
            size_t i = 0;
            while (consistent && i < length) {
                consistent = length - i >= 4 && little32(at + i) <= length - i - 4;
                if (consistent) i += 4 + little32(at + i);
            }
        }
        // Values of fixed size are read at that size whatever the length says.
        static const std::pair<std::string_view, uint32_t> kFixed[] = {
            {"box2i", 16}, {"box2f", 16}, {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12},
            {"v3d", 24}, {"int", 4}, {"float", 4}, {"double", 8}, {"compression", 1}, {"lineOrder", 1},
            {"envmap", 1}, {"deepImageState", 1}, {"tiledesc", 9}, {"chromaticities", 32}, {"m33f", 36},
            {"m44f", 64}, {"m33d", 72}, {"m44d", 128}, {"rational", 8}, {"timecode", 8}, {"keycode", 28}};
        for (const auto& [fixed, bytes] : kFixed) consistent = consistent && (type != fixed || length == bytes);
        if (type == "floatvector") consistent = consistent && length % 4 == 0;
        if (!consistent) Fail(name, "corrupt OpenEXR: attribute \"" + Printable(attribute) + "\" does not hold together");
        if (attribute == "dataWindow" && type == "box2i" && length == 16) {
            auto s32 = [&](size_t i) { return static_cast<int64_t>(static_cast<int32_t>(little32(at + i))); };
            width = s32(8) - s32(0) + 1;
            height = s32(12) - s32(4) + 1;
            window = true;
        } else if (attribute == "compression" && type == "compression" && length == 1) {
            static constexpr uint32_t kLines[10] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
            linesPerChunk = value[0] < 10 ? kLines[value[0]] : 1;
        } else if (attribute == "tiles" && type == "tiledesc" && length == 9) {
            tileX = little32(at);
            tileY = little32(at + 4);
            levelMode = value[8] & 15u;
            roundUp = (value[8] >> 4) != 0;
        }
        at += length;
    }
    // Required: without it the library takes a default window of its own and reads the file by it.
    if (!window) Fail(name, "corrupt OpenEXR: the header has no data window");
    if (width <= 0 || height <= 0) Fail(name, kZeroSize);
    CheckImageSize(width, height, name, maxPixels, maxSide);
    // Every chunk has an 8-byte offset in the table that follows the header; a tiled file has a
    // table for each level of detail, one after the other.
    int64_t chunks = (height + linesPerChunk - 1) / linesPerChunk;
    if (tiled) {
        auto levels = [&](int64_t n) {
            int64_t count = 1;
            while ((int64_t{1} << (count - 1)) < n && (roundUp || (int64_t{2} << (count - 1)) <= n)) ++count;
            return count;
        };
        auto side = [&](int64_t n, int64_t level) {
            return std::max<int64_t>(1, roundUp ? (n + (int64_t{1} << level) - 1) >> level : n >> level);
        };
        auto tiles = [&](int64_t lx, int64_t ly) {
            return ((side(width, lx) + tileX - 1) / tileX) * ((side(height, ly) + tileY - 1) / tileY);
        };
        chunks = 0;
        if (tileX == 0 || tileY == 0 || levelMode > 2) {
            chunks = INT64_MAX / 16;
        } else if (levelMode == 0) {
            chunks = tiles(0, 0);
        } else if (levelMode == 1) {
            for (int64_t l = 0, n = levels(std::max(width, height)); l < n; ++l) chunks += tiles(l, l);
        } else {
            for (int64_t ly = 0, ny = levels(height); ly < ny; ++ly) {
                for (int64_t lx = 0, nx = levels(width); lx < nx; ++lx) chunks += tiles(lx, ly);
            }
        }
    }
    if (chunks > static_cast<int64_t>((size - at) / 8)) {
        Fail(name, "truncated OpenEXR: the file is too short for its table of " + std::to_string(chunks) + " chunks");
    }
    // The decoder seeks to each offset as it stands (one outside the file made it read before
    // the start of the buffer), and rebuilds a table holding zeros by walking chunk sizes that
    // are as unchecked. A chunk must start after the table, with its header inside the file.
    const size_t tableEnd = at + static_cast<size_t>(chunks) * 8;
    const size_t chunkHeader = tiled ? 20 : 8;
    for (int64_t i = 0; i < chunks; ++i) {
        const size_t entry = at + static_cast<size_t>(i) * 8;
        const uint64_t offset = uint64_t{little32(entry)} | (uint64_t{little32(entry + 4)} << 32);
        if (offset < tableEnd || offset > size || size - offset < chunkHeader) {
            Fail(name, "corrupt OpenEXR: chunk " + std::to_string(i) + " of " + std::to_string(chunks) +
                           " starts outside the file");
        }
    }
}

}  // namespace tressa::imageio
