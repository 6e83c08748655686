// The numeric options of a render: --downsample and --pixel-aspect, as the tool and the Python
// module's farm take them. Both throw ToolError (exit 2) with the option's one-line message.
#pragma once

#include <cstdint>
#include <string>

#include "render_settings.h"

namespace tressa {

// Whole factors of --downsample "1/2" or "1/2,1/4": 1 to 8 each way.
struct Downsample {
    int32_t x = 1, y = 1;
};
Downsample ParseDownsample(const std::string& text);
// A positive ratio N/D (or N).
ScaleRational ParsePixelAspect(const std::string& text);

}  // namespace tressa
