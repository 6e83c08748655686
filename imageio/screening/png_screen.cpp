// PNG: the ancillary chunks taken out, the colour chunks read first.
#include "file_screening.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "color_limits.h"
#include "format_table.h"
#include "screening/screen_bytes.h"

namespace tressa::imageio {

using screening::Big32;
using screening::Fail;

namespace {

// The ICC profile of an iCCP chunk: a name, a zero, the method, then zlib data inflated to at
// most kMaxIccBytes; a larger one is dropped, and said so in `color`.
std::vector<uint8_t> InflateProfile(const unsigned char* data, size_t size, ColorInfo* color) {
    // The profile name must end in a zero within the first 80 bytes. The 2 added steps over that
    // zero and the method byte: with the zero at index 4, the zlib data starts at 6.
    const void* zero = std::memchr(data, 0, std::min<size_t>(size, 80));
    if (zero == nullptr) return {};
    const size_t start = static_cast<size_t>(static_cast<const unsigned char*>(zero) - data) + 2;
    if (start > size) return {};
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    // Starts at 64 KiB, or at the limit plus one if that is less, and doubles when full. The one
    // byte beyond the limit tells a profile that is too large from one that just fits.
    std::vector<uint8_t> out(std::min<size_t>(kMaxIccBytes + 1, size_t{64} << 10));
    z.next_in = const_cast<unsigned char*>(data + start);
    z.avail_in = static_cast<uInt>(size - start);
    int result = Z_OK;
    // Ends at the stream's end, on an error, or once the limit is passed. Input that runs out
    // early makes inflate return something other than Z_OK, so a cut stream cannot loop forever.
    while (result == Z_OK) {
        if (z.total_out == out.size()) {
            if (out.size() > kMaxIccBytes) break;
            out.resize(std::min(out.size() * 2, kMaxIccBytes + 1));
        }
        // Set anew on each pass, since a resize may have moved the buffer.
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        result = inflate(&z, Z_NO_FLUSH);
    }
    const size_t got = z.total_out;
    inflateEnd(&z);
    // Tested before the result, because a stream stopped at the limit has not reached Z_STREAM_END
    // and would otherwise be dropped without a word in `color`.
    if (got > kMaxIccBytes) {
        color->dropped.push_back("ICC profile " + IccFault(got));
        return {};
    }
    if (result != Z_STREAM_END) return {};  // a broken profile is not carried
    out.resize(got);
    return out;
}

}  // namespace

// Walks the chunks up to IEND and returns the parts to keep as spans into `data`, not copies, so
// `data` must outlive them. The caller must have made sure of the 8 signature bytes, which open
// the first span.
std::vector<ByteSpan> ScreenPng(const unsigned char* data, size_t size, const std::string& name, ColorInfo* color) {
    std::vector<ByteSpan> out{{data, 8}};
    size_t at = 8;
    bool end = false, sawIcc = false;
    // A kept chunk right after the last kept one lengthens its run.
    auto keep = [&](bool kept) {
        if (!kept) return;
        const size_t whole = size_t{Big32(data + at)} + 12;
        ByteSpan& last = out.back();
        // An IHDR of 13 data bytes is 25 bytes whole and follows the signature at 8, so the first
        // span grows from 8 to 33. A chunk left out makes a gap, and the next kept one opens a new
        // span.
        if (last.data + last.size == data + at) {
            last.size += whole;
        } else {
            out.push_back({data + at, whole});
        }
    };
    while (!end) {
        // Length, type and CRC take 4 bytes each. `at` never passes `size`, as each chunk is
        // checked to fit before it is stepped over, so the subtraction cannot wrap.
        if (size - at < 12) Fail(name, EndsEarly("PNG"));
        const uint32_t length = Big32(data + at);
        if (length > 0x7FFFFFFFu) Fail(name, "corrupt PNG: a chunk length is out of range");
        if (size - at - 12 < length) Fail(name, EndsEarly("PNG"));
        const unsigned char* type = data + at + 4;
        const unsigned char* body = type + 4;
        const std::string_view kind(reinterpret_cast<const char*>(type), 4);
        // Bit 5 of the first letter is its case: a capital, as in IHDR, marks a critical chunk.
        const bool critical = (type[0] & 0x20) == 0;
        const size_t whole = size_t{length} + 12;
        const bool colour = kind == "iCCP" || kind == "sRGB" || kind == "gAMA" || kind == "cHRM";
        // The CRC covers the type as well as the data, hence the 4 added, and is stored right
        // behind the data.
        const bool crcRight =
            colour && static_cast<uint32_t>(crc32(0, type, static_cast<uInt>(length) + 4)) == Big32(body + length);
        // tRNS is ancillary by its letter but changes the pixels' transparency, so it stays.
        keep(critical || kind == "tRNS");
        if (crcRight) {
            // The first iCCP with a right CRC counts, even if its profile turns out unusable; for
            // the other colour chunks a later one overwrites an earlier.
            if (kind == "iCCP" && !sawIcc) {
                sawIcc = true;
                color->icc = InflateProfile(body, length, color);
            } else if (kind == "sRGB" && length == 1) {
                color->srgbIntent = body[0];
            } else if (kind == "gAMA" && length == 4 && Big32(body) != 0) {
                color->gamma = Big32(body) / kPngFixedScale;
            } else if (kind == "cHRM" && length == 32) {
                std::array<double, 8> c{};
                for (size_t i = 0; i < 8; ++i) c[i] = Big32(body + 4 * i) / kPngFixedScale;
                color->chromaticities = c;
            }
        }
        // Bytes after IEND are in no span; a file without IEND fails at the size checks above.
        end = kind == "IEND";
        at += whole;
    }
    return out;
}

}  // namespace tressa::imageio
