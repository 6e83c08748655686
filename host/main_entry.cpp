/*
 * Turns the host's command number into a call of About, GlobalSetup, DeclareParams or
 * RenderHostFrame. Every command runs inside RunGuarded, so a thrown error reaches the host as a
 * result code. The two setup commands and About have their records checked for null before the
 * call, while a render's pointers go on to RenderHostFrame as they came. Nothing is kept here
 * between calls.
 */
#include "main_entry.h"

#include <algorithm>
#include <cstring>

#include "effect_identity.h"
#include "param_set.h"
#include "render_binding.h"

namespace tressa::host {
namespace {

constexpr std::size_t kMessageLimit = sizeof(HostOutData::message) - 1;  // 255 characters

// The About text without the host's part; the host's part adds at most kMessageLimit characters.
constexpr std::size_t kAboutFixedLength = std::char_traits<char>::length(kAboutFormat) +
                                          std::char_traits<char>::length(kProductBanner) +
                                          std::char_traits<char>::length(kEffectName) + 2 +
                                          std::char_traits<char>::length(kPlatformLabel) +
                                          std::char_traits<char>::length(kAboutDescription);
// The sum also counts the format's placeholders, so it slightly overstates the printed text. Below
// 200, at least 56 of the 255 characters remain for the host's part.
static_assert(kAboutFixedLength < 200, "keep the About text short enough to leave room for the host's part");

}  // namespace

HostError About(const HostInData& in, HostOutData& out) {
    if (in.utils == nullptr || in.utils->ansi.sprintf == nullptr) return kErrInternal;
    // The host's buffer need not be terminated: take at most its 255 characters.
    char hostText[kMessageLimit + 1];
    // With no terminator among the first 255 characters, the search ends at the limit and the
    // length is 255.
    const std::size_t hostLength =
        static_cast<std::size_t>(std::find(out.message, out.message + kMessageLimit, '\0') - out.message);
    // The host's text is copied out because the result is written over the same buffer.
    std::memcpy(hostText, out.message, hostLength);
    hostText[hostLength] = '\0';

    // The host's sprintf takes no size, so this buffer holds the longest possible text. Cutting it
    // to 255 characters afterwards makes the second call fit `message`.
    char text[kAboutFixedLength + kMessageLimit + 1];
    in.utils->ansi.sprintf(text, kAboutFormat, kProductBanner, kEffectName, kMajorVersion, kMinorVersion,
                           kPlatformLabel, kAboutDescription, hostText);
    text[kMessageLimit] = '\0';
    in.utils->ansi.sprintf(out.message, "%s", text);
    return kErrNone;
}

HostError GlobalSetup(HostOutData& out) {
    out.version = kEffectVersion;
    out.flags2 |= kGlobalFlags2;
    out.flags |= kGlobalFlags;
    return kErrNone;
}

HostError DispatchCommand(int32_t command, HostInData* in, HostOutData* out, HostParamDef* params[],
                          HostWorld* output, void* /*extra: read by no handled command*/) noexcept {
    return RunGuarded([&]() -> HostError {
        switch (command) {
            case kCmdAbout:
                return in != nullptr && out != nullptr ? About(*in, *out) : kErrInternal;
            case kCmdGlobalSetup:
                return out != nullptr ? GlobalSetup(*out) : kErrInternal;
            case kCmdParamsSetup:
                // DeclareParams calls addParam without a check of its own, so the whole chain of
                // pointers is tested here.
                return in != nullptr && out != nullptr && in->interact != nullptr && in->interact->addParam != nullptr
                           ? DeclareParams(*in, *out)
                           : kErrInternal;
            case kCmdRender:
                return RenderHostFrame(in, params, output);
            default:
                return kErrNone;
        }
    });
}

}  // namespace tressa::host
