// JPEG: comments and application segments taken out.
#include "file_screening.h"

#include <algorithm>
#include <cstring>

#include "format_table.h"
#include "screening/screen_bytes.h"

namespace tressa::imageio {

using screening::Fail;

std::vector<unsigned char> ScreenJpeg(const unsigned char* data, size_t size, const std::string& name) {
    std::vector<unsigned char> out(data, data + 2);
    size_t at = 2, segments = 0;
    while (at < size) {
        if (data[at] != 0xFF) Fail(name, "corrupt JPEG: no marker where one belongs");
        size_t m = at + 1;
        while (m < size && data[m] == 0xFF) ++m;  // fill bytes
        if (m >= size) break;
        const unsigned char marker = data[m];
        if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            out.insert(out.end(), {0xFF, marker});
            at = m + 1;
            if (marker == 0xD9) break;
            continue;
        }
        if (size - m < 3) Fail(name, EndsEarly("JPEG"));
        const size_t length = (size_t{data[m + 1]} << 8) | data[m + 2];
        if (length < 2) Fail(name, "corrupt JPEG: a segment length is out of range");
        if (marker == 0xDA) {  // start of scan: the coded data and everything after it as it is
            // Coded data never holds FF D9 (a coded FF is followed by 00): without it the file was
            // cut short, which the decoder would only warn of, filling the rest with grey.
            static constexpr unsigned char kEnd[2] = {0xFF, 0xD9};
            if (std::search(data + m, data + size, kEnd, kEnd + 2) == data + size) {
                Fail(name, EndsEarly("JPEG"));
            }
            out.push_back(0xFF);
            out.insert(out.end(), data + m, data + size);
            break;
        }
        if (size - m - 1 < length) Fail(name, EndsEarly("JPEG"));
        if (++segments > kMaxMetadataEntries) Fail(name, "JPEG with too many segments");
        const unsigned char* body = data + m + 3;
        const size_t bodySize = length - 2;
        bool keep = true;
        if (marker == 0xFE) keep = false;  // comment
        if (marker >= 0xE0 && marker <= 0xEF) {
            const bool iccSegment = marker == 0xE2 && bodySize >= 12 && std::memcmp(body, "ICC_PROFILE\0", 12) == 0;
            // A profile over the limit costs no more than its bytes here; the reader drops it.
            keep = marker == 0xE0 || marker == 0xEE || iccSegment;
        }
        if (keep) {
            out.insert(out.end(), {0xFF, marker});
            out.insert(out.end(), data + m + 1, data + m + 1 + length);
        }
        at = m + 1 + length;
    }
    return out;
}

}  // namespace tressa::imageio
