/*
 * Checks the raw bytes of an image file before they are decoded. SniffFormat names the format from
 * the leading bytes, and a screening function for that format then walks the header structure. PNG
 * and JPEG streams are rebuilt without the parts to be dropped, PNG as spans into the caller's
 * bytes and JPEG as a copy; the other screeners change nothing and either return or throw. They
 * count on the signature having been matched beforehand, since several read the first bytes
 * without a size check. Failures go through Fail, which puts the file's name in front.
 */
#include "file_screening.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace tressa::imageio {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) { throw ImageError(name + ": " + what); }

uint32_t Big32(const unsigned char* p) {
    // Each byte is widened before the shift: a byte of 0x80 or more moved up by 24 as a plain int
    // would reach the sign bit. The caller must have checked that four bytes are there.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool StartsWith(const unsigned char* data, size_t size, std::string_view magic) {
    return size >= magic.size() && std::memcmp(data, magic.data(), magic.size()) == 0;
}

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, "a.b/c.TGA" gives
    // "tga".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The ICC profile of an iCCP chunk: a name, a zero, the method, then zlib data inflated to at
// most kMaxIccBytes.
std::vector<uint8_t> InflateProfile(const unsigned char* data, size_t size, const std::string& name) {
    // The name's zero must turn up within the first 80 bytes. The 2 added to its position steps
    // over the zero and the method byte: with a three-letter name the zero is at 3 and the zlib
    // data starts at 5.
    const void* zero = std::memchr(data, 0, std::min<size_t>(size, 80));
    if (zero == nullptr) return {};
    const size_t start = static_cast<size_t>(static_cast<const unsigned char*>(zero) - data) + 2;
    if (start > size) return {};
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    // Starts at 64 KiB and doubles as needed, up to one byte more than the limit. That extra byte
    // tells a profile of exactly kMaxIccBytes from a larger one, without inflating the rest.
    std::vector<uint8_t> out(std::min<size_t>(kMaxIccBytes + 1, size_t{64} << 10));
    z.next_in = const_cast<unsigned char*>(data + start);
    z.avail_in = static_cast<uInt>(size - start);
    int result = Z_OK;
    // Anything but Z_OK ends the loop, including Z_BUF_ERROR when the input runs out, so a cut
    // stream cannot keep it turning.
    while (result == Z_OK) {
        if (z.total_out == out.size()) {
            if (out.size() > kMaxIccBytes) break;
            out.resize(std::min(out.size() * 2, kMaxIccBytes + 1));
        }
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        result = inflate(&z, Z_NO_FLUSH);
    }
    const size_t got = z.total_out;
    inflateEnd(&z);
    // Tested before the result: the break at the limit leaves Z_OK behind, which the next line
    // would treat as a broken profile and drop quietly instead of refusing the file.
    if (got > kMaxIccBytes) Fail(name, "ICC profile larger than " + std::to_string(kMaxIccBytes >> 20) + " MiB");
    if (result != Z_STREAM_END) return {};  // a broken profile is not carried
    out.resize(got);
    return out;
}

// Text taken from a file, fit for a one-line message: printable ASCII kept, the rest as \xNN, at
// most 40 characters.
std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // The limit counts input characters; each may grow to four ("\n" becomes \x0a), so the text is
    // at most 163 characters with the dots.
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

std::string SniffFormat(const unsigned char* data, size_t size, const std::string& name) {
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n")) return "png";
    if (StartsWith(data, size, "\xFF\xD8\xFF")) return "jpeg";
    using namespace std::string_view_literals;  // the magic holds zero bytes
    // Classic TIFF ('*') and BigTIFF ('+'), each in both byte orders; ScreenTiff reads the same
    // bytes to tell them apart.
    if (StartsWith(data, size, "II*\0"sv) || StartsWith(data, size, "MM\0*"sv) || StartsWith(data, size, "II+\0"sv) ||
        StartsWith(data, size, "MM\0+"sv)) {
        return "tiff";
    }
    if (StartsWith(data, size, "\x76\x2F\x31\x01")) return "openexr";
    if (StartsWith(data, size, "SDPX") || StartsWith(data, size, "XPDS")) return "dpx";
    if (StartsWith(data, size, "BM")) return "bmp";
    // The name is looked at only when no signature matched, so a PNG called x.tga is still read as
    // a PNG.
    const std::string ext = LowerExtension(name);
    if (ext == "tga" || ext == "tpic" || ext == "icb" || ext == "vda" || ext == "vst") return "targa";
    return {};
}

std::vector<ByteSpan> ScreenPng(const unsigned char* data, size_t size, const std::string& name, ColorInfo* color) {
    // The first run is the signature, which must have been matched already: with fewer than 8
    // bytes the size - at below would wrap.
    std::vector<ByteSpan> out{{data, 8}};
    size_t at = 8;
    bool end = false, sawIcc = false;
    // A kept chunk right after the last kept one lengthens its run.
    auto keep = [&](bool kept) {
        if (!kept) return;
        // The 12 bytes are the length, type and CRC fields around the body. As an example, a
        // 13-byte IHDR makes 25 bytes and stretches the signature's run to 33; if a tEXt chunk
        // follows and is dropped, the next kept chunk opens a new run.
        const size_t whole = size_t{Big32(data + at)} + 12;
        ByteSpan& last = out.back();
        if (last.data + last.size == data + at) {
            last.size += whole;
        } else {
            out.push_back({data + at, whole});
        }
    };
    while (!end) {
        // The checks here keep at from passing size, so the subtraction cannot wrap. Only IEND
        // ends the loop, so a stream without one fails here once the bytes run out.
        if (size - at < 12) Fail(name, "truncated PNG: the file ends early");
        const uint32_t length = Big32(data + at);
        // The PNG limit on lengths; it also keeps length + 4 within the 32-bit count passed to
        // crc32.
        if (length > 0x7FFFFFFFu) Fail(name, "corrupt PNG: a chunk length is out of range");
        if (size - at - 12 < length) Fail(name, "truncated PNG: the file ends early");
        const unsigned char* type = data + at + 4;
        const unsigned char* body = type + 4;
        const std::string_view kind(reinterpret_cast<const char*>(type), 4);
        // Bit 0x20 makes an ASCII letter lower case, and PNG marks ancillary chunks by a
        // lower-case first letter: IDAT is critical, tEXt is not.
        const bool critical = (type[0] & 0x20) == 0;
        const size_t whole = size_t{length} + 12;
        const bool colour = kind == "iCCP" || kind == "sRGB" || kind == "gAMA" || kind == "cHRM";
        // The CRC covers type and body, hence length + 4. It is worked out for colour chunks only;
        // one that does not match leaves color as it was and does not fail the file.
        const bool crcRight =
            colour && static_cast<uint32_t>(crc32(0, type, static_cast<uInt>(length) + 4)) == Big32(body + length);
        keep(critical || kind == "tRNS");
        if (crcRight) {
            // The first iCCP with a right CRC is the one used, even if its profile turns out
            // broken, so a file full of them costs one inflation. Of the other colour chunks the
            // last valid one wins.
            if (kind == "iCCP" && !sawIcc) {
                sawIcc = true;
                color->icc = InflateProfile(body, length, name);
            } else if (kind == "sRGB" && length == 1) {
                color->srgbIntent = body[0];
            } else if (kind == "gAMA" && length == 4 && Big32(body) != 0) {
                color->gamma = Big32(body) / 100000.0;
            } else if (kind == "cHRM" && length == 32) {
                std::array<double, 8> c{};
                for (size_t i = 0; i < 8; ++i) c[i] = Big32(body + 4 * i) / 100000.0;
                color->chromaticities = c;
            }
        }
        // IEND is critical and was kept above, so the last run ends with it; bytes after it are
        // left out.
        end = kind == "IEND";
        at += whole;
    }
    return out;
}

std::vector<unsigned char> ScreenJpeg(const unsigned char* data, size_t size, const std::string& name) {
    // The two bytes of the start marker, which must be present; the walk over the segments begins
    // behind them.
    std::vector<unsigned char> out(data, data + 2);
    size_t at = 2, segments = 0, icc = 0;
    while (at < size) {
        if (data[at] != 0xFF) Fail(name, "corrupt JPEG: no marker where one belongs");
        size_t m = at + 1;
        while (m < size && data[m] == 0xFF) ++m;  // fill bytes
        if (m >= size) break;
        const unsigned char marker = data[m];
        // These markers stand alone, with no length field to read. After the end marker D9 nothing
        // more is copied.
        if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            out.insert(out.end(), {0xFF, marker});
            at = m + 1;
            if (marker == 0xD9) break;
            continue;
        }
        if (size - m < 3) Fail(name, "truncated JPEG: the file ends early");
        // The length counts its own two bytes but not the marker. FF FE 00 05 is a comment with a
        // 3-byte body, and the next marker is looked for at m + 6.
        const size_t length = (size_t{data[m + 1]} << 8) | data[m + 2];
        if (length < 2) Fail(name, "corrupt JPEG: a segment length is out of range");
        if (marker == 0xDA) {  // start of scan: the coded data and everything after it as it is
            // Coded data never holds FF D9 (a coded FF is followed by 00): without it the file was
            // cut short, which the decoder would only warn of, filling the rest with grey.
            static constexpr unsigned char kEnd[2] = {0xFF, 0xD9};
            if (std::search(data + m, data + size, kEnd, kEnd + 2) == data + size) {
                Fail(name, "truncated JPEG: the file ends early");
            }
            // m stands past any fill bytes, so one FF is written anew in front of the scan marker.
            out.push_back(0xFF);
            out.insert(out.end(), data + m, data + size);
            break;
        }
        if (size - m - 1 < length) Fail(name, "truncated JPEG: the file ends early");
        if (++segments > kMaxMetadataEntries) Fail(name, "JPEG with too many segments");
        const unsigned char* body = data + m + 3;
        const size_t bodySize = length - 2;
        // Tables, frame headers and other segments outside the two cases below stay as they are,
        // since decoding needs them.
        bool keep = true;
        if (marker == 0xFE) keep = false;  // comment
        if (marker >= 0xE0 && marker <= 0xEF) {
            const bool iccSegment = marker == 0xE2 && bodySize >= 12 && std::memcmp(body, "ICC_PROFILE\0", 12) == 0;
            keep = marker == 0xE0 || marker == 0xEE || iccSegment;
            // A profile may be split over several segments, so the bodies are added up. Each body
            // includes its identifying text, so the limit is met slightly before the profile
            // itself reaches it.
            if (iccSegment && (icc += bodySize) > kMaxIccBytes) {
                Fail(name, "ICC profile larger than " + std::to_string(kMaxIccBytes >> 20) + " MiB");
            }
        }
        if (keep) {
            out.insert(out.end(), {0xFF, marker});
            out.insert(out.end(), data + m + 1, data + m + 1 + length);
        }
        at = m + 1 + length;
    }
    return out;
}

void ScreenExr(const unsigned char* data, size_t size, const std::string& name, int64_t maxPixels, int32_t maxSide) {
    // Reads without a bounds check; each use must first make sure that four bytes are there.
    auto little32 = [&](size_t at) -> uint32_t {
        return uint32_t{data[at]} | (uint32_t{data[at + 1]} << 8) | (uint32_t{data[at + 2]} << 16) |
               (uint32_t{data[at + 3]} << 24);
    };
    if (size < 8) Fail(name, "truncated OpenEXR: the file ends early");
    const uint32_t flags = little32(4);
    // Multi-part files hold several headers in a row, which the single loop below would not
    // follow, so they are turned away before any attribute is read.
    if ((flags & 0x1000) != 0) Fail(name, "multi-part OpenEXR images are not read");
    if ((flags & 0x800) != 0) Fail(name, "deep OpenEXR images are not read");
    const bool tiled = (flags & 0x200) != 0;
    size_t at = 8, attributes = 0;
    int64_t width = 0, height = 0;
    uint32_t tileX = 0, tileY = 0, linesPerChunk = 1, levelMode = 0;
    bool roundUp = false;
    bool window = false;
    auto text = [&](const char* what) {
        // Names and types are limited to 255 characters by the 256-byte search. The zero found is
        // what lets the string be built from a bare pointer, and at moves past it.
        const void* zero = at < size ? std::memchr(data + at, 0, std::min<size_t>(size - at, 256)) : nullptr;
        if (zero == nullptr) Fail(name, std::string("truncated OpenEXR: the header ends inside an attribute's ") + what);
        const std::string s(reinterpret_cast<const char*>(data + at));
        at += s.size() + 1;
        return s;
    };
    for (;;) {
        const std::string attribute = text("name");
        // An empty name is the single zero byte that closes the header, so at now stands at the
        // start of the offset table.
        if (attribute.empty()) break;
        if (++attributes > kMaxMetadataEntries) Fail(name, "OpenEXR header with too many attributes");
        const std::string type = text("type");
        if (size - at < 4) Fail(name, "truncated OpenEXR: the header ends early");
        const uint32_t length = little32(at);
        at += 4;
        // Everything below reads value up to length and then adds length to at, so both must stay
        // inside the file.
        if (length > size - at) Fail(name, "corrupt OpenEXR: attribute \"" + Printable(attribute) + "\" is longer than the file");
        const unsigned char* value = data + at;
        // Values the decoder parses by their own contents rather than by their length must end
        // where their length says, or it would read the rest of the header out of step.
        bool consistent = true;
        if (type == "chlist") {
            // A channel is a zero-terminated name and 16 bytes, and one more zero closes the list.
            // A lone channel "R" takes 2 + 16 bytes, its closing zero is at 18 and the length must
            // be 19. A last channel running over the end leaves i too large and fails the
            // comparison.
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
                // The room for the 4-byte count is tested first; without that, length - i - 4
                // could wrap and let a bad count through.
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
        // Rows with another type's name pass, so only the matching row can fail. A type not in the
        // table, such as "string", is not checked for size.
        for (const auto& [fixed, bytes] : kFixed) consistent = consistent && (type != fixed || length == bytes);
        if (type == "floatvector") consistent = consistent && length % 4 == 0;
        if (!consistent) Fail(name, "corrupt OpenEXR: attribute \"" + Printable(attribute) + "\" does not hold together");
        if (attribute == "dataWindow" && type == "box2i" && length == 16) {
            auto s32 = [&](size_t i) { return static_cast<int64_t>(static_cast<int32_t>(little32(at + i))); };
            // The window holds its corners inclusive, so 0, 0 to 1919, 1079 is 1920 x 1080. The
            // 64-bit values matter: corners at both ends of the int32_t range would overflow 32
            // bits.
            width = s32(8) - s32(0) + 1;
            height = s32(12) - s32(4) + 1;
            window = true;
        } else if (attribute == "compression" && type == "compression" && length == 1) {
            // Lines held by one chunk, by compression value. At 16 lines, 1080 rows make 68
            // chunks, the last one partly filled. A value past the table counts as one line, which
            // asks for the longest offset table.
            static constexpr uint32_t kLines[10] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
            linesPerChunk = value[0] < 10 ? kLines[value[0]] : 1;
        } else if (attribute == "tiles" && type == "tiledesc" && length == 9) {
            tileX = little32(at);
            tileY = little32(at + 4);
            // One byte holds two settings: the level mode in the low four bits and the rounding of
            // level sizes above them.
            levelMode = value[8] & 15u;
            roundUp = (value[8] >> 4) != 0;
        }
        at += length;
    }
    // Required: without it the library takes a default window of its own and reads the file by it.
    if (!window) Fail(name, "corrupt OpenEXR: the header has no data window");
    if (width <= 0 || height <= 0) Fail(name, "image has zero size");
    // The sides are compared first, so the product is formed only from values that fit in int32_t
    // and cannot overflow int64_t.
    if (width > maxSide || height > maxSide || width * height > maxPixels) {
        Fail(name, "image of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels is too large (the limit is " + std::to_string(maxPixels) + " pixels, " +
                       std::to_string(maxSide) + " on a side)");
    }
    // Every chunk has an 8-byte offset in the table that follows the header; a tiled file has a
    // table for each level of detail, one after the other.
    int64_t chunks = (height + linesPerChunk - 1) / linesPerChunk;
    if (tiled) {
        // Counts the halvings down to a side of 1. For n = 5, rounding down gives 5, 2, 1 and a
        // count of 3; rounding up gives 5, 3, 2, 1 and a count of 4.
        auto levels = [&](int64_t n) {
            int64_t count = 1;
            while ((int64_t{1} << (count - 1)) < n && (roundUp || (int64_t{2} << (count - 1)) <= n)) ++count;
            return count;
        };
        auto side = [&](int64_t n, int64_t level) {
            return std::max<int64_t>(1, roundUp ? (n + (int64_t{1} << level) - 1) >> level : n >> level);
        };
        // Tiles cut by the right or bottom edge count as whole ones: a side of 100 with 64-pixel
        // tiles needs two. Both tile sides must be nonzero here, which the branch below sees to.
        auto tiles = [&](int64_t lx, int64_t ly) {
            return ((side(width, lx) + tileX - 1) / tileX) * ((side(height, ly) + tileY - 1) / tileY);
        };
        chunks = 0;
        if (tileX == 0 || tileY == 0 || levelMode > 2) {
            // A count no file can hold, so the size check below refuses a zero tile side or an
            // unknown level mode without any division by it.
            chunks = INT64_MAX / 16;
        } else if (levelMode == 0) {
            chunks = tiles(0, 0);
        } else if (levelMode == 1) {
            // Both sides shrink together in this mode, so the longer one sets the number of levels
            // and the shorter stays at 1 once it gets there.
            for (int64_t l = 0, n = levels(std::max(width, height)); l < n; ++l) chunks += tiles(l, l);
        } else {
            // Here each width level is paired with each height level, so the tables multiply
            // instead of forming one chain.
            for (int64_t ly = 0, ny = levels(height); ly < ny; ++ly) {
                for (int64_t lx = 0, nx = levels(width); lx < nx; ++lx) chunks += tiles(lx, ly);
            }
        }
    }
    // Dividing the bytes left avoids multiplying an unchecked count; once this has passed, chunks
    // * 8 fits in the file.
    if (chunks > static_cast<int64_t>((size - at) / 8)) {
        Fail(name, "truncated OpenEXR: the file is too short for its table of " + std::to_string(chunks) + " chunks");
    }
    // The decoder seeks to each offset as it stands (one outside the file made it read before
    // the start of the buffer), and rebuilds a table holding zeros by walking chunk sizes that
    // are as unchecked. A chunk must start after the table, with its header inside the file.
    const size_t tableEnd = at + static_cast<size_t>(chunks) * 8;
    // A tile's chunk starts with four coordinates and a size, a scan-line chunk with its row and a
    // size, all of 4 bytes.
    const size_t chunkHeader = tiled ? 20 : 8;
    for (int64_t i = 0; i < chunks; ++i) {
        const size_t entry = at + static_cast<size_t>(i) * 8;
        const uint64_t offset = uint64_t{little32(entry)} | (uint64_t{little32(entry + 4)} << 32);
        // The offset is compared with size before the subtraction, which would wrap otherwise. A
        // zero entry is refused too, as it lies before the end of the table.
        if (offset < tableEnd || offset > size || size - offset < chunkHeader) {
            Fail(name, "corrupt OpenEXR: chunk " + std::to_string(i) + " of " + std::to_string(chunks) +
                           " starts outside the file");
        }
    }
}

void ScreenHeader(const std::string& format, const unsigned char* data, size_t size, const std::string& name,
                  int64_t maxPixels, int32_t maxSide) {
    const char* title = format == "dpx" ? "DPX" : format == "targa" ? "TGA" : "BMP";
    // read below has no bounds check, so each branch calls need with the end of its farthest field
    // first.
    auto need = [&](size_t bytes) {
        if (size < bytes) Fail(name, std::string("truncated ") + title + ": the header ends early");
    };
    auto read = [&](size_t at, size_t bytes, bool big) {
        uint64_t v = 0;
        // Byte i of the value, lowest first, comes from the far end when big is set: the bytes 01
        // 02 give 0x0102 big-endian and 0x0201 little-endian.
        for (size_t i = 0; i < bytes; ++i) v |= uint64_t{data[at + (big ? bytes - 1 - i : i)]} << (8 * i);
        return v;
    };
    int64_t width = 0, height = 0;
    if (format == "dpx") {
        // The first image element's description starts at 780 and takes 72 bytes; the fields read
        // at 780 and beyond belong to that element.
        need(780 + 72);
        const bool big = data[0] == 'S';
        width = static_cast<int64_t>(read(772, 4, big));
        height = static_cast<int64_t>(read(776, 4, big));
        // The user data block is taken whole by its length.
        const uint64_t user = read(32, 4, big);
        if (user != 0xFFFFFFFFu && user > size) Fail(name, "corrupt DPX: user data longer than the file");
        const uint64_t elements = read(770, 2, big);
        if (elements == 0 || elements > 8) Fail(name, "corrupt DPX: " + std::to_string(elements) + " image elements");
        const uint8_t descriptor = data[780 + 20], bits = data[780 + 23];
        // Samples a pixel by descriptor; the range from 150 to 156 maps to 2 to 8, and a value not
        // listed counts as one.
        const int64_t components = descriptor == 50 || descriptor == 102 || descriptor == 101 ? 3
                                   : descriptor == 51 || descriptor == 52 || descriptor == 103 ? 4
                                   : descriptor == 100 ? 2
                                   : descriptor >= 150 && descriptor <= 156 ? descriptor - 148
                                                                            : 1;
        const int64_t sampleBytes = bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
        // Sizes that are empty or over a side limit skip this and are left to the common check at
        // the end. With 4 samples of 2 bytes, 8192 x 8192 comes to exactly 512 MiB and still
        // passes.
        if (width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
            width * height * components * sampleBytes > kMaxDecodedBytes) {
            Fail(name, "DPX image of " + std::to_string(width) + " x " + std::to_string(height) + " with " +
                           std::to_string(components) + " samples a pixel is too large");
        }
        // The library decodes none of these, and only after taking the memory the header claims.
        if (read(780 + 26, 2, big) == 1) Fail(name, "DPX with run-length encoding is not supported");
        if (bits != 1 && bits != 8 && bits != 10 && bits != 12 && bits != 16 && bits != 32 && bits != 64) {
            Fail(name, "corrupt DPX: " + std::to_string(bits) + " bits a sample");
        }
        // Uncompressed samples fill at least their bits: a file too short for them is cut, and
        // refusing it here keeps a few bytes from costing the work of the size they claim.
        if (width > 0 && height > 0 && width <= maxSide && height <= maxSide) {
            uint64_t start = read(780 + 28, 4, big);
            // Zero or all ones means the element gives no offset of its own, so the one in the
            // file's general header is used.
            if (start == 0 || start == 0xFFFFFFFFu) start = read(4, 4, big);
            const uint64_t samples = static_cast<uint64_t>(width) * static_cast<uint64_t>(components);
            const bool filled = read(780 + 24, 2, big) != 0;  // samples padded to 32-bit words
            // Filled 10-bit samples go three to a 4-byte word: 1920 pixels of 3 samples are 5760
            // samples and 7680 bytes. Filled 12-bit samples take two bytes each. The packed case
            // rounds down, so it asks for no more than the row's bits.
            const uint64_t row = bits == 10 && filled ? (samples + 2) / 3 * 4
                                 : bits == 12 && filled ? samples * 2
                                                        : samples * bits / 8;
            if (start > size || row * static_cast<uint64_t>(height) > size - start) {
                Fail(name, "truncated DPX: the file ends before the image data of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels");
            }
        }
    } else if (format == "targa") {
        need(18);
        // Both sides are unsigned 16-bit fields, so they cannot be negative or exceed 65535.
        width = static_cast<int64_t>(read(12, 2, false));
        height = static_cast<int64_t>(read(14, 2, false));
    } else {
        need(26);
        const uint64_t header = read(14, 4, false);
        // The 12-byte header has 16-bit sides and ends at 26, which the first need covers. The
        // longer headers have 32-bit sides and a palette count that ends at 50.
        if (header == 12) {
            width = static_cast<int64_t>(read(18, 2, false));
            height = static_cast<int64_t>(read(20, 2, false));
        } else {
            need(50);
            // The sides are signed, and a negative height marks rows stored top to bottom, so the
            // size is the absolute value. Negating in 64 bits keeps the lowest int32_t value from
            // overflowing.
            width = static_cast<int32_t>(read(18, 4, false));
            height = static_cast<int32_t>(read(22, 4, false));
            width = width < 0 ? -width : width;
            height = height < 0 ? -height : height;
            const uint64_t colours = read(46, 4, false);
            if (colours > 256) Fail(name, "corrupt BMP: a palette of " + std::to_string(colours) + " colours");
            // The library's reader trusts this pairing: run lengths at 32 bits read past its rows.
            const uint64_t bits = read(28, 2, false), compression = read(30, 4, false);
            const bool paired = compression == 0 || (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
                                (compression == 3 && (bits == 16 || bits == 32));
            if (!paired) {
                Fail(name, "BMP with compression " + std::to_string(compression) + " at " + std::to_string(bits) +
                               " bits a pixel is not supported");
            }
        }
    }
    if (width <= 0 || height <= 0) return;  // the decoder says what is wrong
    if (width > maxSide || height > maxSide || width * height > maxPixels) {
        Fail(name, "image of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels is too large (the limit is " + std::to_string(maxPixels) + " pixels, " +
                       std::to_string(maxSide) + " on a side)");
    }
}

void ScreenTiff(const unsigned char* data, size_t size, const std::string& name) {
    const bool little = data[0] == 'I';
    // The version number is two bytes in the file's own order, so its low byte is at 2 or at 3; 43
    // is BigTIFF, with 8-byte counts and offsets.
    const bool big = (little ? data[2] : data[3]) == 43;
    auto read = [&](size_t at, size_t bytes) -> uint64_t {
        // Offsets come from the file and may be anything, so at is compared with size before the
        // subtraction.
        if (at > size || size - at < bytes) Fail(name, "truncated TIFF: a directory lies past the end of the file");
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) {
            const uint64_t b = data[at + (little ? i : bytes - 1 - i)];
            v |= b << (8 * i);
        }
        return v;
    };
    const size_t word = big ? 8 : 4;
    // Offsets of directories still to be read, beginning with the first, whose position is at byte
    // 4 or, in BigTIFF, at 8.
    std::vector<uint64_t> pending{read(big ? 8 : 4, word)};
    std::set<uint64_t> seen;
    uint64_t entries = 0, valueBytes = 0;
    while (!pending.empty()) {
        const uint64_t ifd = pending.back();
        pending.pop_back();
        // Zero stands for no directory, and an offset met before is skipped, so directories that
        // point at each other cannot loop.
        if (ifd == 0 || !seen.insert(ifd).second) continue;
        const uint64_t count = read(ifd, big ? 8 : 2);
        const size_t entrySize = big ? 20 : 12;
        // The count runs over all directories visited, not each one alone. The link to a following
        // directory, stored after the entries, is not taken.
        if ((entries += count) > kMaxMetadataEntries) Fail(name, "TIFF with too many tags");
        for (uint64_t i = 0; i < count; ++i) {
            const size_t e = ifd + (big ? 8 : 2) + i * entrySize;
            const uint64_t tag = read(e, 2), type = read(e + 2, 2), n = read(e + 4, word);
            static constexpr uint8_t kTypeSize[19] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
            const uint64_t unit = type < 19 ? kTypeSize[type] : 1;
            // With this cap and units of at most 8 bytes, the product below stays within 2^43 and
            // cannot wrap.
            if (n > (uint64_t{1} << 40)) Fail(name, "corrupt TIFF: a tag of " + std::to_string(n) + " values");
            const uint64_t bytes = n * unit;
            // Values that fit in the entry's own value field take no other room and are not
            // counted. In a classic file two 2-byte values fit in its 4 bytes, while three add 6
            // to the sum.
            if (bytes > word && (valueBytes += bytes) > size) {
                Fail(name, "corrupt TIFF: its tags' values add up to more than the file holds");
            }
            // The EXIF, GPS and interoperability directories are read by the library too.
            if ((tag == 34665 || tag == 34853 || tag == 40965) && n == 1) pending.push_back(read(e + 4 + word, word));
        }
    }
}

}  // namespace tressa::imageio
