// The frames that prove the Windows module renders what the Linux module renders: one fixed set,
// rendered through our host by whichever module it is given, written as raw pixels plus a line of
// facts per frame, so two runs can be compared byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostaudit.h"

namespace tressa::proof {

struct FrameOutcome {
    std::string name;
    hostaudit::RenderResult result;
    std::vector<unsigned char> pixels;  // the output's rows without their padding, top to bottom
    int32_t width = 0, height = 0;
    bool sixteenBit = false;
    std::string problem;  // empty when the frame came out as the set expects (code and audit)
};

// Renders every frame of the set through `module`.
std::vector<FrameOutcome> RenderFrameSet(const hostaudit::Module& module);

// The same frame as frame 0 of the set, rendered on `threads` threads at once; returns an empty
// string when every copy equals `reference`, else what differed.
std::string RenderConcurrently(const hostaudit::Module& module, const FrameOutcome& reference, int32_t threads);

// Empty when two raw frames of one shape (rows of alpha, red, green, blue, 8 or 16 bits, native
// order) are equal; else the first differing pixel with both pixels' values, how many channel values
// differ and the largest difference. The tests share tests/support's report; this program is built
// without them.
std::string DiffFrame(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int32_t width,
                      bool sixteenBit);

// One line of facts per frame: result code, audit, call and math counts, pixel checksum.
std::string DescribeFrame(const FrameOutcome& frame);

// The module's answers to the set-up commands, as text: registration, Global Setup, the declared
// parameters and the About text.
std::string DescribeSetup(const hostaudit::Module& module);

// The host's math callbacks (the C library's sin, cos, sqrt and pow) over a fixed grid of
// arguments, one line per call with argument and result as hexadecimal bit patterns.
std::string ProbeMath();

// 64-bit FNV-1a, for the checksum column.
uint64_t Fnv1a64(const std::vector<unsigned char>& bytes);

}  // namespace tressa::proof
