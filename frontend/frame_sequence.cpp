/*
 * Parses the texts that describe a frame sequence and does the arithmetic between frame numbers
 * and times. A FramePattern is split once at its frame number, and At then joins the pieces around
 * the digits. Text that does not parse ends in BadInput, so callers get only complete values.
 */
#include "frame_sequence.h"

#include <cstdio>
#include <numeric>

#include "tool_error.h"

namespace tressa {
namespace {

// Decimal digits only, at most `maxDigits` of them.
bool ParseDigits(const std::string& text, size_t maxDigits, uint64_t* out) {
    // The digit limit also rules out overflow: the callers here pass at most 10 digits, far below
    // what 64 bits hold.
    if (text.empty() || text.size() > maxDigits) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

}  // namespace

// Literal text goes to `before_` until a number is found and to `after_` from then on:
// "a_%04d.png" gives "a_", width 4 and ".png".
FramePattern FramePattern::Parse(const std::string& text, const std::string& role) {
    FramePattern p;
    p.text_ = text;
    std::string* part = &p.before_;
    const auto refuse = [&](const std::string& cause) -> FramePattern {
        throw BadInput(role + " \"" + text + "\": " + cause +
                       "; a frame number is written %d or %04d, a literal percent sign %%");
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        size_t j = i + 1;
        if (j < text.size() && text[j] == '%') {
            *part += '%';
            // Skips the second percent sign, so "%%d" yields the literal text "%d" and no frame
            // number.
            i = j;
            continue;
        }
        int width = 0;
        if (j < text.size() && text[j] == '0') {
            ++j;
            // A zero needs a width digit after it, so "%0d" is refused; "%4d" fails the test for
            // 'd' below.
            if (j >= text.size() || text[j] < '1' || text[j] > '9') return refuse("bad frame number format");
            width = text[j++] - '0';
        }
        if (j >= text.size() || text[j] != 'd') return refuse("bad frame number format at \"" + text.substr(i) + "\"");
        if (p.width_ >= 0) return refuse("more than one frame number");
        p.width_ = width;
        part = &p.after_;
        i = j;
    }
    return p;
}

FramePattern FramePattern::Literal(const std::string& path) {
    FramePattern p;
    p.text_ = p.before_ = path;
    return p;
}

// The width is a minimum: at width 4, frame 7 gives "0007" and 12345 stays "12345". Width 0, from
// a plain %d, adds no zeros.
std::string FramePattern::At(int64_t frame) const {
    if (width_ < 0) return before_;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", width_, static_cast<long long>(frame));
    return before_ + digits + after_;
}

FrameRange ParseFrameRange(const std::string& text) {
    const size_t dash = text.find('-');
    uint64_t first = 0, last = 0;
    bool ok = ParseDigits(text.substr(0, dash), 7, &first);
    // Seven digits reach exactly kMaxFrame, so the digit count is the range check and has to
    // change with it. Only the first dash splits, so "1-2-3" fails on "2-3".
    if (ok) ok = dash == std::string::npos ? (last = first, true) : ParseDigits(text.substr(dash + 1), 7, &last);
    if (!ok || last < first) {
        throw BadInput("--frames \"" + text + "\": expected FIRST-LAST or one FRAME, whole numbers 0 to " +
                       std::to_string(kMaxFrame) + " with FIRST <= LAST, e.g. 1-120");
    }
    return {static_cast<int64_t>(first), static_cast<int64_t>(last)};
}

FrameRate ParseFrameRate(const std::string& text) {
    const size_t slash = text.find('/');
    uint64_t n = 0, d = 1;
    bool ok = ParseDigits(text.substr(0, slash), 10, &n);
    if (ok && slash != std::string::npos) ok = ParseDigits(text.substr(slash + 1), 10, &d);
    // The limits apply before reduction, so a ratio with a part above UINT32_MAX is refused even
    // if it would reduce to a small one.
    if (!ok || n == 0 || d == 0 || n > UINT32_MAX || d > UINT32_MAX) {
        throw BadInput("--fps \"" + text + "\": expected frames per second as a whole number or a ratio N/D, "
                       "e.g. 25 or 30000/1001");
    }
    const uint64_t g = std::gcd(n, d);
    return {static_cast<uint32_t>(n / g), static_cast<uint32_t>(d / g)};
}

FrameTime TimeOfFrame(int64_t frame, const FrameRate& rate) {
    const int64_t time = frame * static_cast<int64_t>(rate.denominator);
    // The denominator is tested by itself because frame 0 has time 0 whatever the step. Frame 10
    // at 30000/1001 gives time 10010, step 1001 and scale 30000.
    if (rate.denominator > INT32_MAX || time > INT32_MAX) {
        throw BadInput("frame " + std::to_string(frame) + " at --fps " + std::to_string(rate.numerator) + "/" +
                       std::to_string(rate.denominator) + ": its time " + std::to_string(time) +
                       " does not fit the host's 32-bit time");
    }
    return {static_cast<int32_t>(time), static_cast<int32_t>(rate.denominator), rate.numerator};
}

int64_t FrameAtTime(int64_t time, const FrameRate& rate) {
    const int64_t d = rate.denominator;
    // Integer division truncates towards zero, so negative times are rounded down by hand: with d
    // = 1001, both -1 and -1001 give frame -1, and -1002 gives -2.
    return time >= 0 ? time / d : -((-time + d - 1) / d);
}

}  // namespace tressa
