// The numeric options of `tressa render`: --downsample and --pixel-aspect.
#include <cstdint>
#include <string>
#include <string_view>

#include "render_options.h"
#include "tool_error.h"

namespace tressa {
namespace {

// A positive integer of at most 10 digits.
bool ParsePositive(std::string_view text, uint64_t* out) {
    // Ten digits reach at most 9999999999, so the sum below cannot overflow 64 bits.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return v > 0;
}

// "N/D" with D a whole multiple of N, D / N from 1 to 8; returns D / N or 0.
int32_t ParseFactor(std::string_view text) {
    const size_t slash = text.find('/');
    uint64_t n = 0, d = 0;
    // The order matters: n is known to be above zero before d % n is evaluated. "2/8" gives 4;
    // "3/4" leaves a remainder and "2/1" gives 1 % 2 = 1, so both are refused.
    if (slash == std::string_view::npos || !ParsePositive(text.substr(0, slash), &n) ||
        !ParsePositive(text.substr(slash + 1), &d) || d % n != 0 || d / n > 8) {
        return 0;
    }
    return static_cast<int32_t>(d / n);
}

}  // namespace

Downsample ParseDownsample(const std::string& text) {
    const size_t comma = text.find(',');
    Downsample d;
    // Without a comma, substr takes the whole text and the one factor serves both axes; "1/2,1/4"
    // gives x 2 and y 4. A second comma fails the digit check.
    d.x = ParseFactor(std::string_view(text).substr(0, comma));
    d.y = comma == std::string::npos ? d.x : ParseFactor(std::string_view(text).substr(comma + 1));
    if (d.x == 0 || d.y == 0) {
        throw BadInput("--downsample \"" + text + "\": expected N/D or N/D,N/D with factors 1/1 to 1/8, e.g. 1/2");
    }
    return d;
}

ScaleRational ParsePixelAspect(const std::string& text) {
    const size_t slash = text.find('/');
    uint64_t n = 0, d = 1;
    const bool ok = ParsePositive(std::string_view(text).substr(0, slash), &n) &&
                    (slash == std::string::npos || ParsePositive(std::string_view(text).substr(slash + 1), &d));
    // Ten digits can still exceed 2147483647, so the bound is checked before narrowing. The ratio
    // is kept as written, not reduced: "20/22" stays 20/22, and "2" becomes 2/1.
    if (!ok || n > INT32_MAX || d > INT32_MAX) {
        throw BadInput("--pixel-aspect \"" + text + "\": expected a positive ratio N/D, e.g. 10/11");
    }
    return {static_cast<int32_t>(n), static_cast<uint32_t>(d)};
}

}  // namespace tressa
