#include "property_list.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "effect_identity.h"

namespace tressa::host {
namespace {

constexpr uint32_t kVendor = FourCharCode("8BIM");

class ListWriter {
public:
    void Put16(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Put32(uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
    }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

    // One property. The data is padded with zeros to a multiple of 4; the length counts the
    // padding unless countPadding is false (the info flags).
    void Property(uint32_t key, const std::vector<uint8_t>& data, bool countPadding = true) {
        const std::size_t padded = (data.size() + 3) / 4 * 4;
        Put32(kVendor);  // codes are 32-bit values, so little-endian stores their characters backwards
        Put32(key);
        Put32(0);        // property id
        Put32(static_cast<uint32_t>(countPadding ? padded : data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        bytes_.resize(bytes_.size() + (padded - data.size()), 0);
    }

private:
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Word32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> TwoWords16(uint16_t first, uint16_t second) {
    return {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(second),
            static_cast<uint8_t>(second >> 8)};
}

// One length byte, then the characters, no terminator.
std::vector<uint8_t> LengthPrefixed(std::string_view text) {
    if (text.size() > 255) throw std::length_error("a length-prefixed text holds at most 255 characters");
    std::vector<uint8_t> data(text.size() + 1);
    data[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), data.begin() + 1);
    return data;
}

std::vector<uint8_t> ZeroTerminated(std::string_view text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

}  // namespace

std::vector<uint8_t> BuildPropertyList(std::string_view supportUrl) {
    ListWriter list;
    list.Put16(1);  // reserved
    list.Put32(0);  // list version
    list.Put32(kPropertyCount);
    list.Property(FourCharCode("kind"), Word32(kEffectKind));
    list.Property(FourCharCode("name"), LengthPrefixed(kEffectName));
    list.Property(FourCharCode("catg"), LengthPrefixed(kCategory));
    list.Property(FourCharCode("8664"), ZeroTerminated(kEntryPointName));  // entry point, 64-bit Windows
    list.Property(FourCharCode("ePVR"), TwoWords16(2, 0));                  // property list version 2.0
    list.Property(FourCharCode("eSVR"), TwoWords16(kInterfaceMajor, kInterfaceMinor));
    list.Property(FourCharCode("eVER"), Word32(kEffectVersion));
    list.Property(FourCharCode("eINF"), {0, 0}, false);  // info flags: length 2, two uncounted zeros follow
    list.Property(FourCharCode("eGLO"), Word32(static_cast<uint32_t>(kGlobalFlags)));
    list.Property(FourCharCode("eGL2"), Word32(static_cast<uint32_t>(kGlobalFlags2)));
    list.Property(FourCharCode("eMNA"), LengthPrefixed(kMatchName));
    list.Property(FourCharCode("aeFL"), Word32(0));  // reserved info (the registration call passes 8)
    list.Property(FourCharCode("eURL"), LengthPrefixed(supportUrl));
    return list.Take();
}

std::vector<uint8_t> BuildPropertyList() { return BuildPropertyList(kSupportUrl); }

}  // namespace tressa::host
