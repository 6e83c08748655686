// Utility callbacks: copy, text formatting and the math functions.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "callback_tables.h"
#include "command_state.h"
#include "memory_services.h"

namespace tressa::minihost::detail {
namespace {

using host::HostWorld;

constexpr int32_t kTextBound = 1024;  // bytes written at most by text formatting into a buffer
// Taken from the field itself, so the bound follows when the message array changes size.
constexpr int32_t kMessageBytes = static_cast<int32_t>(sizeof(host::HostOutData::message));

// A pixel has four channels: 4 bytes at 8 bits each, 8 bytes when the deep flag is set.
int32_t PixelBytes(const HostWorld& w) { return (w.worldFlags & host::kWorldFlagDeep) ? 8 : 4; }

// Checks a world the module hands back; empty when it can be read and written safely.
std::string WorldProblem(const HostWorld* w, const char* role) {
    // The null test comes first because the later ones read through the pointer.
    if (w == nullptr) return std::string(role) + " is null";
    if (w->data == nullptr) return std::string(role) + " has no pixels";
    if (w->width <= 0 || w->height <= 0) return std::string(role) + " has no area";
    // Compared in 64 bits, since width times pixel size can pass the 32-bit range. A deep world
    // 100 wide needs at least 800 bytes a row; padding above that is accepted, a negative stride
    // is not.
    if (static_cast<int64_t>(w->rowBytes) < static_cast<int64_t>(w->width) * PixelBytes(*w))
        return std::string(role) + " has a row stride below its width";
    return {};
}

HostError Copy(void* effectRef, HostWorld* source, HostWorld* destination, const host::HostRect* sourceRect,
               const host::HostRect* destinationRect) {
    // CommandFor has already reported a foreign or wrong-thread reference, so a refusal here adds
    // neither a second problem nor a call record.
    CommandState* s = CommandFor(effectRef, "copy");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::Copy);
    // Sizes are noted before the fault and validity checks, so an injected or refused copy still
    // shows what was asked. The worlds are unchecked at this point, hence the null tests.
    if (source != nullptr) {
        r.sourceWidth = source->width;
        r.sourceHeight = source->height;
    }
    if (destination != nullptr) {
        r.width = destination->width;
        r.height = destination->height;
    }
    if (s->faults.Answers(CallKind::Copy, r)) return r.result;
    std::string problem = WorldProblem(source, "copy source");
    if (problem.empty()) problem = WorldProblem(destination, "copy destination");
    // Both pointers are known to be non-null here, because an empty problem means both worlds
    // passed.
    if (problem.empty() && PixelBytes(*source) != PixelBytes(*destination))
        problem = "copy between images of different depths";
    // A rectangle is refused even if it covers the whole image.
    if (problem.empty() && (sourceRect != nullptr || destinationRect != nullptr))
        problem = "copy with rectangles (only whole images are copied)";
    if (!problem.empty()) {
        s->Problem(problem);
        return r.result = kErrBadCall;
    }
    // Depths match by now, but sizes may differ: no check above compares them.
    CopyImageNearest(ToImageWorld(*source), ToImageWorld(*destination));
    return 0;
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int32_t Sprintf(char* buffer, const char* format, ...) {
    // There is no effect reference to check; on a thread without an active command the text is
    // still formatted, just not recorded.
    CommandState* s = ActiveCommand();
    CallRecord* r = nullptr;
    if (s != nullptr) {
        r = &s->Record(CallKind::Sprintf);
        if (s->faults.Answers(CallKind::Sprintf, *r)) {
            // A failed call still leaves a terminated, empty string for a module that reads the
            // buffer regardless.
            if (buffer != nullptr) buffer[0] = '\0';
            return r->result;
        }
    }
    if (buffer == nullptr || format == nullptr) {
        if (s != nullptr) s->Problem("text formatting with a null buffer or format");
        return r != nullptr ? (r->result = -1) : -1;
    }
    // The host cannot know the size of the module's own buffers; the message buffer it does know.
    const int32_t bound = (s != nullptr && buffer == s->result.out.message) ? kMessageBytes : kTextBound;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, static_cast<size_t>(bound), format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, without its terminator. With a bound of
    // 1024, 1023 characters just fit, while 1500 are cut and reported as 1023 written.
    int32_t written = n < 0 ? -1 : (n >= bound ? bound - 1 : n);
    if (s != nullptr) {
        if (n >= bound)
            s->Problem("formatted text of " + std::to_string(n) + " characters cut at the bound of " +
                       std::to_string(bound - 1));
        if (written >= 0) r->text.assign(buffer, static_cast<size_t>(written));
        r->result = written;
    }
    return written;
}

// The math callbacks are counted, not recorded: a render makes millions of calls.
double Sin(double v) {
    // Without an active command the value is still computed, only not counted.
    if (CommandState* s = ActiveCommand()) ++s->result.math.sin;
    return std::sin(v);
}
double Cos(double v) {
    if (CommandState* s = ActiveCommand()) ++s->result.math.cos;
    return std::cos(v);
}
double Sqrt(double v) {
    if (CommandState* s = ActiveCommand()) ++s->result.math.sqrt;
    return std::sqrt(v);
}
double Pow(double b, double e) {
    if (CommandState* s = ActiveCommand()) ++s->result.math.pow;
    return std::pow(b, e);
}

}  // namespace

// Filled by position: Sin, Cos and Sqrt share one signature, so swapping them would compile and
// give wrong results.
const host::HostUtilCallbacks kUtilCallbacks{&Copy, {&Sprintf, &Sin, &Cos, &Sqrt, &Pow}};

}  // namespace tressa::minihost::detail
