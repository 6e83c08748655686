// Failures inside an action: thrown by the helpers, turned into the action's status at the one
// place an action returns to the host (nothing may cross the C boundary).
#pragma once

#include <string>

#include "ofxCore.h"

namespace tressa::ofx {

struct OfxFailure {
    OfxStatus status = kOfxStatFailed;
    std::string message;  // one line for the user; empty when the host needs no message (an abort)
};

}  // namespace tressa::ofx
