// The map layer handed out at each check-out of one frame's render: the check-out's time picks the
// frame of a map sequence, read on first use and kept for the rest of the frame.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "render_run.h"

namespace tressa::cli {

class MapSource {
public:
    // prefix: "frame N: " for the messages of a sequence's frame.
    MapSource(const RunContext& context, std::string prefix) : context_(context), prefix_(std::move(prefix)) {}

    // The frame's own map layer file, read before the render starts.
    void Preload(int64_t frame, const std::string& path);
    // The layer for a check-out at `time`; an empty view for none, or when its file cannot be read
    // (Error() then tells why).
    ImageWorld At(int32_t time);

    // The map layer file handed out at each check-out so far ("" for none).
    const std::vector<std::string>& Files() const { return files_; }
    const std::optional<std::string>& Error() const { return error_; }

private:
    const RunContext& context_;
    std::string prefix_;
    std::mutex mutex_;
    std::map<int64_t, OwnedImage> frames_;
    std::vector<std::string> files_;
    std::optional<std::string> error_;
};

}  // namespace tressa::cli
