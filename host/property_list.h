// The property list resource ("PIPL" 16000): the facts of the registration call plus the effect's
// version and global flags, in the host's little-endian layout.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tressa::host {

inline constexpr int32_t kPropertyListResourceId = 16000;
inline constexpr int32_t kPropertyCount = 13;

// The resource's bytes. `supportUrl` (at most 255 characters, since it is stored behind one length
// byte) changes only the last property; throws std::length_error when it is longer.
std::vector<uint8_t> BuildPropertyList(std::string_view supportUrl);
std::vector<uint8_t> BuildPropertyList();  // with the effect's own support address

}  // namespace tressa::host
