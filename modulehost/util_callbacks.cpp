// Utility callbacks: copy, text formatting and the math functions.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <algorithm>

#include "callback_tables.h"
#include "command_state.h"
#include "nearest_stretch.h"
#include "render_session.h"

namespace tressa::modulehost::detail {
namespace {

using host::HostWorld;

constexpr int32_t kTextBound = 1024;  // bytes written at most by text formatting into a buffer
// Taken from the field itself, so the bound follows its declared size.
constexpr int32_t kMessageBytes = static_cast<int32_t>(sizeof(host::HostOutData::message));

// Four channels of one byte each, or of two when the world is deep.
int32_t PixelBytes(const HostWorld& w) { return (w.worldFlags & host::kWorldFlagDeep) ? 8 : 4; }

// Checks a world the module hands back; empty when it can be read and written safely.
std::string WorldProblem(const HostWorld* w, const char* role) {
    if (w == nullptr) return std::string(role) + " is null";
    if (w->data == nullptr) return std::string(role) + " has no pixels";
    if (w->width <= 0 || w->height <= 0) return std::string(role) + " has no area";
    // Computed in 64 bits so that a huge width cannot wrap. A deep world 100 pixels wide needs at
    // least 800 bytes per row; a negative stride is refused as well.
    if (static_cast<int64_t>(w->rowBytes) < static_cast<int64_t>(w->width) * PixelBytes(*w))
        return std::string(role) + " has a row stride below its width";
    return {};
}

// Copies a whole image for the module. With hooks present the call is first announced through
// Enter, and a code from there ends it before a pixel is touched. Both worlds are then checked,
// and a problem is reported and answered with kErrBadCall.
HostError Copy(void* effectRef, HostWorld* source, HostWorld* destination, const host::HostRect* sourceRect,
               const host::HostRect* destinationRect) {
    CommandState* command = CommandFor(effectRef, "copy");
    if (command == nullptr) return kErrBadCall;
    if (command->hooks != nullptr) {
        // The sizes are recorded before the worlds are checked, hence the null tests here.
        CallRecord call;
        call.kind = CallKind::Copy;
        if (source != nullptr) {
            call.sourceWidth = source->width;
            call.sourceHeight = source->height;
        }
        if (destination != nullptr) {
            call.width = destination->width;
            call.height = destination->height;
        }
        if (const auto code = command->Enter(std::move(call))) return *code;
    }
    // Each check runs only while problem is empty, so the first fault is the one reported and
    // PixelBytes never sees a null world.
    std::string problem = WorldProblem(source, "copy source");
    if (problem.empty()) problem = WorldProblem(destination, "copy destination");
    if (problem.empty() && PixelBytes(*source) != PixelBytes(*destination))
        problem = "copy between images of different depths";
    if (problem.empty() && (sourceRect != nullptr || destinationRect != nullptr))
        problem = "copy with rectangles (only whole images are copied)";
    if (!problem.empty()) {
        command->Problem(problem);
        return command->Leave(kErrBadCall);
    }
    const ImageWorld from = ToImageWorld(*source), to = ToImageWorld(*destination);
    // Equal sizes copy row for row, so bands of rows go to the threads the session lends.
    constexpr int32_t kBandRows = 64;
    const int32_t threads = command->HostThreads();
    // Bands need source row n to belong to destination row n, which holds only for equal sizes;
    // other sizes go through one call over the full images.
    if (command->session == nullptr || from.width != to.width || from.height != to.height || threads == 1) {
        CopyImageNearest(from, to);
        return command->Leave(0);
    }
    // Rounded up so the remainder gets a band: 130 rows make 3 bands, of 64, 64 and 2 rows.
    const int32_t bands = (to.height + kBandRows - 1) / kBandRows;
    command->session->ParallelFor(bands, threads, [&](int32_t band) {
        const int32_t first = band * kBandRows, rows = std::min(kBandRows, to.height - first);
        ImageWorld a = from, b = to;
        // Width and stride stay those of the full image; only the start and the height change.
        // Bands therefore write separate rows and need no lock.
        a.pixels = RowOf<unsigned char>(from, first);
        b.pixels = RowOf<unsigned char>(to, first);
        a.height = b.height = rows;
        CopyImageNearest(a, b);
    });
    return command->Leave(0);
}

#if defined(__GNUC__)
// Formats into the module's buffer and returns the characters written, without the terminator, or
// -1 on failure. Unlike the C function, it returns the shortened length when the text is cut. It
// also works with no active command, in which case nothing is recorded or reported.
__attribute__((format(printf, 2, 3)))
#endif
int32_t Sprintf(char* buffer, const char* format, ...) {
    CommandState* command = ActiveCommand();
    if (command != nullptr && command->hooks != nullptr) {
        CallRecord call;
        call.kind = CallKind::Sprintf;
        if (const auto code = command->Enter(std::move(call))) {
            // The buffer is ended even though nothing is formatted, so a module that ignores the
            // code reads an empty string.
            if (buffer != nullptr) buffer[0] = '\0';
            return *code;
        }
    }
    if (buffer == nullptr || format == nullptr) {
        if (command != nullptr) {
            command->Problem("text formatting with a null buffer or format");
            command->Leave(-1);
        }
        return -1;
    }
    // The host cannot know the size of the module's own buffers; the message buffer it does know.
    const int32_t bound = (command != nullptr && buffer == command->result.out.message) ? kMessageBytes : kTextBound;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, static_cast<size_t>(bound), format, args);
    va_end(args);
    // vsnprintf returns the length of the full text, not of what fitted: 1500 characters at a
    // bound of 1024 give n = 1500, with 1023 characters and the terminator in the buffer, so 1023
    // is returned.
    const int32_t written = n < 0 ? -1 : (n >= bound ? bound - 1 : n);
    if (command != nullptr && command->hooks != nullptr) {
        if (n >= bound)
            command->Problem("formatted text of " + std::to_string(n) + " characters cut at the bound of " +
                             std::to_string(bound - 1));
        // The recorded text is measured by written, not n, so a cut text is not read past its end.
        command->Leave(written, written >= 0 ? std::string_view(buffer, static_cast<size_t>(written)) : std::string_view());
    }
    return written;
}

// These serve the uncounted table directly and the counting wrappers below, so both tables give
// the same results.
double PlainSin(double v) { return std::sin(v); }
double PlainCos(double v) { return std::cos(v); }
double PlainSqrt(double v) { return std::sqrt(v); }
double PlainPow(double b, double e) { return std::pow(b, e); }

// The math callbacks of an observed command are counted, not recorded: a render makes millions of
// calls, also on the threads our host lends (each has the command active, with counts of its own).
void Count(int64_t MathCounts::*field) {
    // A thread without active counts still gets its result; the call is just not counted.
    if (MathCounts* counts = ActiveMathCounts()) ++(counts->*field);
}
double Sin(double v) {
    Count(&MathCounts::sin);
    return PlainSin(v);
}
double Cos(double v) {
    Count(&MathCounts::cos);
    return PlainCos(v);
}
double Sqrt(double v) {
    Count(&MathCounts::sqrt);
    return PlainSqrt(v);
}
double Pow(double b, double e) {
    Count(&MathCounts::pow);
    return PlainPow(b, e);
}

}  // namespace

// The two tables share Copy and Sprintf, which look for hooks themselves. Only the math entries
// differ, so the choice of table decides about counting and the plain functions carry no test for
// it. Entries are positional and must keep the record's order.
const host::HostUtilCallbacks kUtilCallbacks{&Copy, {&Sprintf, &PlainSin, &PlainCos, &PlainSqrt, &PlainPow}};
const host::HostUtilCallbacks kCountingUtilCallbacks{&Copy, {&Sprintf, &Sin, &Cos, &Sqrt, &Pow}};

}  // namespace tressa::modulehost::detail
