// Text files the tool reads whole (presets, the module's property list), each with a size limit,
// so that /dev/zero or a huge file is refused rather than read until memory runs out.
#pragma once

#include <cstddef>
#include <string>

namespace tressa {

inline constexpr size_t kMaxPresetBytes = size_t{16} << 20;
inline constexpr size_t kMaxPropertyListBytes = size_t{1} << 20;

// The bytes of `path`, at most `limit` of them; `what` names the file in messages ("preset").
// Throws ToolError (exit 2) for a folder, a file that cannot be opened or read, or one longer
// than `limit`. A signal that interrupts the open or a read (a FIFO nobody writes) ends it with
// an error too, so that the caller's cancel is not held up; the caller says it was a cancel.
std::string ReadTextFile(const std::string& path, const char* what, size_t limit);

}  // namespace tressa
