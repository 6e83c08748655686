// Frame sequences: file-name patterns with a frame number, the range of frames to render and the
// frame rate that gives each frame its time in the host's records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tressa {

// Frame numbers and keyframe positions are at most this (and frames at least 0).
inline constexpr int64_t kMaxFrame = 9'999'999;

// A path with at most one frame number written printf-style: %d, or %0Nd for at least N digits
// with leading zeros (N 1 to 9); %% is a literal percent sign. Any other use of % is refused,
// so that a typing error does not become a file name.
class FramePattern {
public:
    FramePattern() = default;
    // `role` names the path in messages ("input", "-o", "--map-layer").
    static FramePattern Parse(const std::string& text, const std::string& role);
    // One file named as it is spelled, % and all (an output or layer given to the Python module).
    static FramePattern Literal(const std::string& path);

    const std::string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }
    // True when the path holds a frame number.
    bool IsSequence() const { return width_ >= 0; }
    // The path of `frame` (>= 0); a path without a number is the same for every frame.
    std::string At(int64_t frame) const;

private:
    std::string text_;
    std::string before_, after_;  // with %% already made %
    int width_ = -1;              // -1: no number; 0: %d; N: %0Nd
};

// --frames "A-B" or "A": every frame from A to B, 0 <= A <= B <= kMaxFrame.
struct FrameRange {
    int64_t first = 0, last = 0;
    int64_t Count() const { return last - first + 1; }
};
FrameRange ParseFrameRange(const std::string& text);

// --fps "25" or "30000/1001", reduced to lowest terms. A frame's time in the host's records:
// time scale = numerator, time step = denominator, current time = frame x denominator, so that
// time / time scale is the frame's start in seconds.
struct FrameRate {
    uint32_t numerator = 25;
    uint32_t denominator = 1;
};
FrameRate ParseFrameRate(const std::string& text);

struct FrameTime {
    int32_t time = 0;
    int32_t timeStep = 1;
    uint32_t timeScale = 25;
};
// Throws ToolError (exit 2) when the time does not fit the host's 32-bit time.
FrameTime TimeOfFrame(int64_t frame, const FrameRate& rate);
// The frame whose interval holds `time` (rounded down), for a check-out at any time.
int64_t FrameAtTime(int64_t time, const FrameRate& rate);

}  // namespace tressa
