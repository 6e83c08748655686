/*
 * Answers the map check-outs of one frame's render. A still map wins over the pattern; otherwise
 * the time is turned into a frame, whose file is read once and kept in frames_, a std::map, so
 * that later reads do not move images already handed out. Each answer also adds one entry to
 * files_.
 */
#include "map_source.h"

#include "layer_files.h"

namespace tressa::cli {

void MapSource::Preload(int64_t frame, const std::string& path) {
    frames_.emplace(frame, ReadLayerFile(context_, path, "map layer", prefix_));
}

ImageWorld MapSource::At(int32_t time) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const RunContext& c = context_;
    if (c.stillMap != nullptr) {
        files_.push_back(c.mapPattern.Text());
        return c.stillMap->World();
    }
    if (c.mapPattern.Empty()) {
        files_.emplace_back();
        return {};
    }
    const int64_t frame = FrameAtTime(time, c.rate);
    const std::string path = frame >= 0 ? c.mapPattern.At(frame) : std::string();
    auto found = frames_.find(frame);
    if (found == frames_.end()) {
        try {
            if (frame < 0) throw FrameInputError("map layer: no frame at time " + std::to_string(time));
            found = frames_.emplace(frame, ReadLayerFile(c, path, "map layer"))
                        .first;
        } catch (const ToolError& e) {
            // Only the first failure is kept. Nothing is stored for the frame, so its next
            // check-out tries again.
            if (!error_) error_ = prefix_ + e.what();
            files_.emplace_back();
            return {};
        }
    }
    files_.push_back(path);
    return found->second.World();
}

}  // namespace tressa::cli
