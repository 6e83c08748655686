// Reads the module's property list resource ("PIPL") field by field, for `tressa info`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tressa::cli {

struct PropertyEntry {
    std::string vendor;     // four characters as the host reads them, e.g. "8BIM"
    std::string key;        // e.g. "kind"
    uint32_t id = 0;
    uint32_t length = 0;    // data bytes as recorded
    std::string meaning;    // the data decoded for a reader
};

struct PropertyList {
    uint16_t reserved = 0;
    uint32_t version = 0;
    uint32_t count = 0;
    std::vector<PropertyEntry> properties;
    size_t size = 0;        // bytes read
};

// Throws std::runtime_error naming the offset when the bytes are not a well-formed list.
PropertyList ReadPropertyList(const std::vector<uint8_t>& bytes);

// "1.7, patch 0, release, build 0" for the host's packed version.
std::string DescribeVersion(uint32_t packed);
// The named bits of the first and second global flag words.
std::string DescribeGlobalFlags(uint32_t flags);
std::string DescribeGlobalFlags2(uint32_t flags);

}  // namespace tressa::cli
