/*
 * Parses a binary property list into entries that each carry a readable description of their data.
 * ReadPropertyList walks the bytes once, front to back, through a Reader that checks bounds before
 * each read and throws when the data runs out. Each entry's key, turned into text by CodeText,
 * selects in Decode how its data is described. Damaged data inside an entry does not throw: the
 * helpers return a zero or a note in parentheses, so the remaining entries are still listed.
 */
#include "property_list_reader.h"

#include <cstdio>
#include <stdexcept>

#include "host_api.h"

namespace tressa::cli {
namespace {

// A forward cursor over little-endian data. It keeps a reference to the vector, which must outlive
// it. Every read calls Need first and advances only afterwards, so offset_ never passes the end.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t Offset() const { return offset_; }
    uint16_t Get16() {
        Need(2);
        const uint16_t v = static_cast<uint16_t>(bytes_[offset_] | bytes_[offset_ + 1] << 8);
        offset_ += 2;
        return v;
    }
    uint32_t Get32() {
        Need(4);
        uint32_t v = 0;
        // Starts at the last byte, which is the most significant: 64 6E 69 6B becomes 0x6B696E64,
        // which CodeText shows as "kind".
        for (int i = 3; i >= 0; --i) v = v << 8 | bytes_[offset_ + static_cast<size_t>(i)];
        offset_ += 4;
        return v;
    }
    std::vector<uint8_t> Take(size_t n) {
        Need(n);
        std::vector<uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
        offset_ += n;
        return out;
    }

private:
    void Need(size_t n) const {
        // Comparing with the bytes left cannot wrap, because offset_ is never beyond the size;
        // offset_ + n could overflow for a huge n.
        if (bytes_.size() - offset_ < n) {
            throw std::runtime_error("property list ends at byte " + std::to_string(bytes_.size()) + ", " +
                                     std::to_string(n) + " more needed at byte " + std::to_string(offset_));
        }
    }
    const std::vector<uint8_t>& bytes_;
    size_t offset_ = 0;
};

// Codes are 32-bit values whose first character is the most significant byte.
std::string CodeText(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Unprintable bytes become '?', so different codes can yield the same text.
        const char c = static_cast<char>(code >> shift);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Little-endian like Reader::Get32, but data too short for four bytes gives 0 instead of an
// exception, so Decode needs no length checks of its own.
uint32_t Word(const std::vector<uint8_t>& d, size_t at = 0) {
    return d.size() < at + 4 ? 0
                             : static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
                                   static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string LengthPrefixed(const std::vector<uint8_t>& d) {
    // The first byte counts the characters after it: 03 41 42 43 reads as "ABC". A count reaching
    // past the data is rejected, while bytes after the counted ones are ignored.
    if (d.empty() || d[0] + 1u > d.size()) return "(malformed text)";
    std::string s(1, '"');
    s.append(d.begin() + 1, d.begin() + 1 + d[0]);
    return s + "\" (" + std::to_string(d[0]) + " characters, length-prefixed)";
}

std::string ZeroTerminated(const std::vector<uint8_t>& d) {
    size_t n = 0;
    while (n < d.size() && d[n] != 0) ++n;
    // Reaching the end means no zero byte was found, which includes empty data.
    if (n == d.size()) return "(text without terminator)";
    std::string s(1, '"');
    s.append(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n));
    return s + '"';
}

// Chooses by key alone, without regard to the entry's vendor. A key not listed here falls through
// to a hex dump of its bytes.
std::string Decode(const std::string& key, const std::vector<uint8_t>& d) {
    if (key == "kind") {
        const std::string code = CodeText(Word(d));
        return "'" + code + "'" + (code == "eFKT" ? " (an effect)" : "");
    }
    if (key == "name") return LengthPrefixed(d) + ", the name";
    if (key == "catg") return LengthPrefixed(d) + ", the category";
    if (key == "eMNA") return LengthPrefixed(d) + ", the match name";
    if (key == "eURL") return LengthPrefixed(d) + ", the support address";
    if (key == "8664") return ZeroTerminated(d) + ", the entry point on 64-bit Windows";
    if (key == "ePVR" || key == "eSVR") {
        const uint32_t w = Word(d);
        // The low half is the major number: 0x00010002 prints as "2.1".
        return std::to_string(w & 0xffff) + "." + std::to_string(w >> 16) +
               (key == "ePVR" ? ", property list version" : ", host interface version built for");
    }
    if (key == "eVER") return std::to_string(Word(d)) + " = " + DescribeVersion(Word(d)) + ", the effect's version";
    if (key == "eINF") {
        // Reads just two bytes, since Word would return 0 for data of that length.
        const uint32_t v = d.size() >= 2 ? (d[0] | d[1] << 8) : 0;
        return std::to_string(v) + ", info flags";
    }
    if (key == "eGLO") return Hex(Word(d)) + " " + DescribeGlobalFlags(Word(d)) + ", global flags";
    if (key == "eGL2") return Hex(Word(d)) + " " + DescribeGlobalFlags2(Word(d)) + ", global flags 2";
    if (key == "aeFL") return std::to_string(Word(d)) + ", reserved info";
    std::string hex;
    for (uint8_t b : d) {
        char t[4];
        std::snprintf(t, sizeof t, "%02X ", b);
        hex += t;
    }
    return hex;
}

}  // namespace

PropertyList ReadPropertyList(const std::vector<uint8_t>& bytes) {
    Reader in(bytes);
    PropertyList list;
    // These reads follow the layout, so their order matters: a 16-bit field and two 32-bit fields,
    // then for each property four 32-bit fields and its data.
    list.reserved = in.Get16();
    list.version = in.Get32();
    list.count = in.Get32();
    // Stops an implausible count before any entry is read; 1000 is still accepted.
    if (list.count > 1000) throw std::runtime_error("property list claims " + std::to_string(list.count) + " properties");
    for (uint32_t i = 0; i < list.count; ++i) {
        PropertyEntry e;
        e.vendor = CodeText(in.Get32());
        e.key = CodeText(in.Get32());
        e.id = in.Get32();
        // The length is rounded up to find the next entry: 5 takes (5 + 3) / 4 * 4 = 8 bytes.
        // Widening to size_t before adding keeps a length near the 32-bit limit from wrapping to a
        // small number where size_t is 64 bits.
        e.length = in.Get32();
        // The data ends on a multiple of 4 bytes even where the length does not count the padding.
        const std::vector<uint8_t> data = in.Take((size_t{e.length} + 3) / 4 * 4);
        // Only the stated length is decoded, so padding never shows up in a hex dump.
        e.meaning = Decode(e.key, std::vector<uint8_t>(data.begin(), data.begin() + e.length));
        list.properties.push_back(std::move(e));
    }
    // Counts the bytes consumed, padding included. Bytes after the last property are neither
    // counted nor refused.
    list.size = in.Offset();
    return list;
}

std::string DescribeVersion(uint32_t packed) {
    static const char* const kStages[] = {"development", "alpha", "beta", "release"};
    // From the top: 3 bits major, 4 minor, 4 patch, 2 stage, 9 build; higher bits are ignored. For
    // example 597508 = 1<<19 | 2<<15 | 3<<11 | 3<<9 | 4 reads "1.2, patch 3, release, build 4".
    // The mask of 3 keeps the index within the four stage names.
    return std::to_string(packed >> 19 & 7) + "." + std::to_string(packed >> 15 & 15) + ", patch " +
           std::to_string(packed >> 11 & 15) + ", " + kStages[packed >> 9 & 3] + ", build " +
           std::to_string(packed & 511);
}

std::string DescribeGlobalFlags(uint32_t flags) {
    constexpr uint32_t kDeep = host::kOutFlagDeepColor;
    std::string s = "(";
    if (flags & kDeep) s += "16 bits per channel";
    // Bits without a name here are still shown in hex, so none is silently dropped. A size above 1
    // means a name already follows the parenthesis and needs a separator.
    if (flags & ~kDeep) s += std::string(s.size() > 1 ? "; " : "") + "other bits " + Hex(flags & ~kDeep);
    return s == "(" ? "(none)" : s + ")";
}

std::string DescribeGlobalFlags2(uint32_t flags) {
    constexpr uint32_t kThreaded = host::kOutFlag2ThreadedRender;
    std::string s = "(";
    if (flags & kThreaded) s += "threaded rendering";
    if (flags & ~kThreaded) s += std::string(s.size() > 1 ? "; " : "") + "other bits " + Hex(flags & ~kThreaded);
    return s == "(" ? "(none)" : s + ")";
}

}  // namespace tressa::cli
