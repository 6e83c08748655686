/*
 * Loads a plug-in module from a shared library, plays the host towards it, and keeps a log and an
 * audit of what the module calls back. Loading registers the module, finds its entry point by the
 * registered name, then runs Global Setup and Params Setup; after that, About and Render can be
 * sent as often as needed. Send and Render each build a CallState on the stack, make it active for
 * the thread while the module runs, and audit it for unreturned parameters, worlds and suites. The
 * callbacks log into that state, so they do their work only on the thread that is running the
 * command. Faults in a request let a chosen call answer with a chosen code instead of doing its
 * work.
 */
#include "minihost.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "nearest_stretch.h"
#include "param_fields.h"
#include "parameter_table.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tressa::minihost {

using host::HostParamDef;
using host::HostWorld;

namespace {

constexpr HostError kErrBadCall = host::kErrInternal;  // what we answer a call we cannot honour
constexpr int32_t kTextBound = 1024;      // bytes written at most by text formatting into a buffer
constexpr int32_t kMessageBytes = static_cast<int32_t>(sizeof(host::HostOutData::message));
constexpr int32_t kLayerType = static_cast<int32_t>(ParamKind::Layer);
// Upper limit for one world, 2147483648 bytes. A world of exactly this size still passes, because
// CreateWorld refuses only larger ones.
constexpr int64_t kMaxWorldBytes = int64_t{1} << 31;

// A world the World Suite handed out. Its serial sits in the record's reserved bytes, so a
// dispose can be matched to its creation even when the pixel pointer is null.
struct LiveWorld {
    uint64_t serial;
    std::vector<unsigned char> bytes;
    // Points into bytes, or is null when the world was deliberately made without pixels. Moving
    // the struct into the list keeps the vector's storage, so the pointer stays valid.
    void* data;
    int32_t width, height;
    // Zero-based position of the creating call in the result's call list; the audit adds one when
    // it prints it.
    size_t createdAtCall;
};

// A parameter record that the module has borrowed. The address of the module's own record is the
// key, so check-in must pass the same address as check-out.
struct Checkout {
    const HostParamDef* record;
    int32_t index;
};

// Entries stay in the list after the last release with held at zero, so acquisitions keeps
// counting when the module acquires the same suite again.
struct SuiteHold {
    std::string name;
    int32_t version;
    int32_t held;          // acquisitions not yet released
    int32_t acquisitions;  // in this command
};

// Everything one command borrows and records. Lives on the stack of Send or Render.
struct CallState {
    Faults faults;
    // Calls so far by kind, advanced by Inject alone. A callback that returns before Inject, or
    // has no Inject, does not move its number.
    int32_t counts[kCallKindCount] = {};
    CommandResult* result = nullptr;
    host::HostOutData* out = nullptr;
    // True only while Params Setup runs; AddParam refuses to declare anything otherwise.
    bool paramsSetup = false;
    // Render only.
    const RenderRequest* render = nullptr;
    // The host's master records, with the input layer at 0. Render passes their addresses to the
    // module, so the vector must not grow once those are taken. Outside Render it is empty.
    std::vector<HostParamDef> paramRecords;
    std::vector<int32_t>* checkoutTimes = nullptr;
    int32_t* threadsTold = nullptr;
    std::vector<Checkout> checkouts;
    std::list<LiveWorld> worlds;
    // Starts at 1, so a world record whose reserved bytes are all zero can never match a live
    // world.
    uint64_t nextSerial = 1;
    std::vector<SuiteHold> suites;

    void Problem(std::string text) { result->audit.problems.push_back(std::move(text)); }

    // Appends a record of the call. Inject then tells whether a fault answers it.
    CallRecord& Record(CallKind kind) {
        result->calls.emplace_back();
        result->calls.back().kind = kind;
        return result->calls.back();
    }
    // Numbers calls of a kind from 1, so a fault with nth 3 answers the third one, and the first
    // matching entry wins. A fault code of 0 also returns true: the module is then told of success
    // although the callback did nothing.
    bool Inject(CallKind kind, CallRecord& record) {
        const int32_t n = ++counts[static_cast<int32_t>(kind)];
        for (const Faults::At& f : faults.failAt) {
            if (f.kind == kind && f.nth == n) {
                record.result = f.code;
                record.injected = true;
                return true;
            }
        }
        return false;
    }
    // The returned pointer goes into the suites vector, so it must not be kept across an
    // insertion.
    SuiteHold* Hold(const std::string& name, int32_t version) {
        for (SuiteHold& h : suites)
            if (h.name == name && h.version == version) return &h;
        return nullptr;
    }
    bool SuiteHeld(const char* name, int32_t version) {
        const SuiteHold* h = Hold(name, version);
        return h != nullptr && h->held > 0;
    }
    bool WorldSuiteHeld() { return SuiteHeld(host::kWorldSuiteName, host::kWorldSuiteVersion); }
    // Has to run after the module has returned, since whatever is still listed then counts as
    // leaked. Creation at index 4 is reported as call 5, which is also its line in CallLog.
    void FinalAudit() {
        for (const Checkout& c : checkouts)
            Problem("parameter " + std::to_string(c.index) + " checked out and never checked in");
        for (const LiveWorld& w : worlds)
            Problem("world " + std::to_string(w.width) + "x" + std::to_string(w.height) + " created at call " +
                    std::to_string(w.createdAtCall + 1) + " never disposed");
        for (const SuiteHold& h : suites)
            if (h.held > 0)
                Problem("suite \"" + h.name + "\" v" + std::to_string(h.version) + " acquired and never released");
    }
};

// The command running on this thread. The callbacks without an effect reference (text, math,
// basic suite) find their command here; the others check their effect reference against it.
thread_local CallState* tActive = nullptr;

// Makes a command current for the lifetime of the scope. Restoring the previous pointer rather
// than null lets a command started inside another one hand the thread back, also when an exception
// unwinds.
class ActiveScope {
public:
    explicit ActiveScope(CallState* state) : previous_(tActive) { tActive = state; }
    ~ActiveScope() { tActive = previous_; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    CallState* previous_;
};

// Turns the module's opaque reference into the running command, or null when the call must be
// refused. On a thread with no active command, such as a worker the module started itself, there
// is no state to log to, so the refusal leaves no trace.
CallState* Resolve(void* effectRef, const char* what) {
    CallState* state = tActive;
    if (state == nullptr) return nullptr;
    // The reference given out by MakeInData is the address of the CallState, so plain pointer
    // comparison is enough and a foreign pointer is never dereferenced.
    if (effectRef != state) {
        state->Problem(std::string(what) + " called with a foreign effect reference");
        return nullptr;
    }
    return state;
}

int32_t PixelBytes(const HostWorld& w) { return (w.worldFlags & host::kWorldFlagDeep) ? 8 : 4; }

// Checks a world the module hands back; empty when it can be read and written safely.
std::string WorldProblem(const HostWorld* w, const char* role) {
    if (w == nullptr) return std::string(role) + " is null";
    if (w->data == nullptr) return std::string(role) + " has no pixels";
    if (w->width <= 0 || w->height <= 0) return std::string(role) + " has no area";
    // Computed in 64 bits so a huge width cannot overflow. A deep world 100 pixels wide needs at
    // least 800 bytes a row, a shallow one 400; a negative stride fails here too.
    if (static_cast<int64_t>(w->rowBytes) < static_cast<int64_t>(w->width) * PixelBytes(*w))
        return std::string(role) + " has a row stride below its width";
    return {};
}

// --- Interaction callbacks -------------------------------------------------------------------

HostError AddParam(void* effectRef, int32_t index, HostParamDef* def) {
    CallState* s = Resolve(effectRef, "add parameter");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::AddParam);
    r.index = index;
    // The name may fill its whole field without a terminator, so the read is bounded by the field
    // size.
    if (def != nullptr) r.text.assign(def->name, strnlen(def->name, sizeof(def->name)));
    if (s->Inject(CallKind::AddParam, r)) return r.result;
    // Params Setup is the one command that may declare parameters, and appending with index -1 is
    // the one position accepted.
    if (def == nullptr || !s->paramsSetup || index != -1) {
        s->Problem(def == nullptr      ? "add parameter with a null record"
                   : !s->paramsSetup ? "add parameter outside Params Setup"
                                     : "add parameter at index " + std::to_string(index) + ", not -1 (append)");
        return r.result = kErrBadCall;
    }
    DeclaredParam p;
    // The record is copied, but text pointers inside it still lead into the module's memory. The
    // text is therefore copied separately below, and readers should use that copy.
    p.record = *def;
    p.indexPassed = index;
    p.label = r.text;
    // A length equal to the field size means no terminator was found. The parameter is still
    // declared, with the problem noted.
    if (p.label.size() == sizeof(def->name)) s->Problem("parameter " + std::to_string(def->id) + ": unterminated name");
    const char* text = nullptr;
    if (def->type == static_cast<int32_t>(ParamKind::Checkbox)) text = def->u.checkbox.text;
    if (def->type == static_cast<int32_t>(ParamKind::Popup)) text = def->u.popup.choices;
    if (text != nullptr) p.text = text;
    if (def->type == static_cast<int32_t>(ParamKind::Popup)) {
        // Splits at the bars: "A|B|C" gives three choices, "A||B" keeps an empty one in the
        // middle, and "A|B|" gives two because nothing follows the last bar. Empty text gives
        // none.
        std::string choice;
        std::istringstream in(p.text);
        while (std::getline(in, choice, '|')) p.choices.push_back(choice);
    }
    s->result->declared.push_back(std::move(p));
    return 0;
}

HostError CheckoutParam(void* effectRef, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                        HostParamDef* def) {
    CallState* s = Resolve(effectRef, "check-out");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::CheckoutParam);
    r.index = index;
    r.time = time;
    r.timeStep = timeStep;
    r.timeScale = timeScale;
    // An injected failure returns before anything is lent, so the module owes no check-in for it.
    if (s->Inject(CallKind::CheckoutParam, r)) return r.result;
    const bool inRange = index >= 0 && index < static_cast<int32_t>(s->paramRecords.size());
    if (def == nullptr || s->render == nullptr || !inRange) {
        s->Problem(def == nullptr         ? "check-out into a null record"
                   : s->render == nullptr ? "check-out outside Render"
                                          : "check-out of parameter " + std::to_string(index) + ", which is not there");
        return r.result = kErrBadCall;
    }
    // Noted but not refused: a second entry for the same address is added below, and it takes two
    // check-ins to clear both.
    for (const Checkout& c : s->checkouts)
        if (c.record == def) s->Problem("check-out into a record that is still checked out");
    *def = s->paramRecords[static_cast<size_t>(index)];
    // Index 0 is the input layer, whose image Render has already filled in. Other layers get their
    // image only here, because it can depend on the time asked for; without pixels the module
    // receives an empty world.
    if (index > 0 && def->type == kLayerType) {
        const RenderRequest& q = *s->render;
        const ImageWorld layer = q.mapLayerAt ? q.mapLayerAt(time, timeStep, timeScale) : q.mapLayer;
        def->u.layer.image = layer.pixels != nullptr ? ToHostWorld(layer, q.pixelAspect) : HostWorld{};
        // Logged for layers past the input only, so the list shows at which times the module
        // sampled them, including times that had no image.
        s->checkoutTimes->push_back(time);
    }
    s->checkouts.push_back({def, index});
    return 0;
}

HostError CheckinParam(void* effectRef, HostParamDef* def) {
    CallState* s = Resolve(effectRef, "check-in");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::CheckinParam);
    // The record is taken off the list by address before any fault is considered. One check-in
    // removes one entry, even if the address is listed twice.
    bool found = false;
    for (auto it = s->checkouts.begin(); it != s->checkouts.end(); ++it) {
        if (it->record == def) {
            r.index = it->index;
            s->checkouts.erase(it);
            found = true;
            break;
        }
    }
    // A failing check-in still takes the record back: the module counts it as returned.
    if (s->Inject(CallKind::CheckinParam, r)) return r.result;
    if (!found) {
        s->Problem("check-in of a record that is not checked out");
        return r.result = kErrBadCall;
    }
    return 0;
}

HostError Progress(void* effectRef, int32_t current, int32_t total) {
    CallState* s = Resolve(effectRef, "progress");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::Progress);
    r.current = current;
    r.total = total;
    if (s->Inject(CallKind::Progress, r)) return r.result;
    // Inject has already counted this call, so a value of 3 cancels the third progress call. The
    // count is at least 1 here, so 0 never cancels.
    if (s->faults.cancelAtProgress == s->counts[static_cast<int32_t>(CallKind::Progress)]) {
        r.injected = true;
        return r.result = s->faults.cancelCode;
    }
    // With no injected answer, the request's own progress function decides, and its return value
    // goes to the module unchanged.
    if (s->render != nullptr && s->render->progress) r.result = s->render->progress(current, total);
    return r.result;
}

const host::HostInteractCallbacks kInteract{&AddParam, &CheckoutParam, &CheckinParam, &Progress};

// --- Utility callbacks -----------------------------------------------------------------------

HostError Copy(void* effectRef, HostWorld* source, HostWorld* destination, const host::HostRect* sourceRect,
               const host::HostRect* destinationRect) {
    CallState* s = Resolve(effectRef, "copy");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::Copy);
    // Sizes are logged before any fault or check, so a refused copy still shows what was asked
    // for.
    if (source != nullptr) {
        r.sourceWidth = source->width;
        r.sourceHeight = source->height;
    }
    if (destination != nullptr) {
        r.width = destination->width;
        r.height = destination->height;
    }
    if (s->Inject(CallKind::Copy, r)) return r.result;
    // Each test runs only while no problem has been found, which is why the depth comparison may
    // dereference both worlds: null ones were caught before it.
    std::string problem = WorldProblem(source, "copy source");
    if (problem.empty()) problem = WorldProblem(destination, "copy destination");
    if (problem.empty() && PixelBytes(*source) != PixelBytes(*destination))
        problem = "copy between images of different depths";
    if (problem.empty() && (sourceRect != nullptr || destinationRect != nullptr))
        problem = "copy with rectangles (only whole images are copied)";
    if (!problem.empty()) {
        s->Problem(problem);
        return r.result = kErrBadCall;
    }
    // The two images may differ in size, but not in depth; the nearest-pixel copy stretches the
    // source over the whole destination.
    CopyImageNearest(ToImageWorld(*source), ToImageWorld(*destination));
    return 0;
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int32_t Sprintf(char* buffer, const char* format, ...) {
    // There is no effect reference to check, so formatting also works with no command active; it
    // is then simply not logged.
    CallState* s = tActive;
    CallRecord* r = nullptr;
    if (s != nullptr) {
        r = &s->Record(CallKind::Sprintf);
        if (s->Inject(CallKind::Sprintf, *r)) {
            // Leaves a valid empty string behind, so a module that ignores the failure does not
            // read stale or uninitialised text.
            if (buffer != nullptr) buffer[0] = '\0';
            return r->result;
        }
    }
    if (buffer == nullptr || format == nullptr) {
        if (s != nullptr) s->Problem("text formatting with a null buffer or format");
        return r != nullptr ? (r->result = -1) : -1;
    }
    // The host cannot know the size of the module's own buffers; the message buffer it does know.
    const int32_t bound = (s != nullptr && s->out != nullptr && buffer == s->out->message) ? kMessageBytes : kTextBound;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, static_cast<size_t>(bound), format, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, not what it wrote. With a bound of
    // 1024 and a text of 1500, the module gets 1023 characters, the terminator and a result of
    // 1023, and the cut goes into the audit. A formatting error gives -1.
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

// Math calls raise a counter instead of adding a call record, so heavy use in pixel loops does not
// swell the log. Calls from threads without an active command are computed but not counted.
double Sin(double v) {
    if (tActive != nullptr) ++tActive->result->math.sin;
    return std::sin(v);
}
double Cos(double v) {
    if (tActive != nullptr) ++tActive->result->math.cos;
    return std::cos(v);
}
double Sqrt(double v) {
    if (tActive != nullptr) ++tActive->result->math.sqrt;
    return std::sqrt(v);
}
double Pow(double b, double e) {
    if (tActive != nullptr) ++tActive->result->math.pow;
    return std::pow(b, e);
}

const host::HostUtilCallbacks kUtils{&Copy, {&Sprintf, &Sin, &Cos, &Sqrt, &Pow}};

// --- World Suite -----------------------------------------------------------------------------

uint64_t SerialOf(const HostWorld& w) {
    uint64_t serial;
    // Copied bytewise because the reserved field need not be aligned for, or typed as, a 64-bit
    // integer.
    std::memcpy(&serial, w.reserved, sizeof(serial));
    return serial;
}

HostError CreateWorld(void* effectRef, int32_t width, int32_t height, uint8_t clear, int32_t pixelFormat,
                      HostWorld* world) {
    CallState* s = Resolve(effectRef, "create world");
    if (s == nullptr) return kErrBadCall;
    // Taken before Record appends, so it is the index this call's own record is about to get.
    const size_t callNumber = s->result->calls.size();
    CallRecord& r = s->Record(CallKind::CreateWorld);
    r.width = width;
    r.height = height;
    r.clear = clear;
    r.pixelFormat = pixelFormat;
    if (!s->WorldSuiteHeld()) s->Problem("create world without holding the World Suite");
    if (s->Inject(CallKind::CreateWorld, r)) return r.result;
    if (world == nullptr || pixelFormat != host::kPixelFormatArgb32 || width <= 0 || height <= 0) {
        s->Problem(world == nullptr                            ? "create world into a null record"
                   : pixelFormat != host::kPixelFormatArgb32 ? "create world in an unknown pixel format"
                                                             : "create world of no area");
        return r.result = kErrBadCall;
    }
    // The padding widens each row: width 100 with 16 bytes of padding gives a stride of 416.
    // Negative padding counts as zero. A module that assumes width times 4 will therefore address
    // wrong rows once padding is set.
    const int64_t rowBytes = int64_t{width} * 4 + std::max(0, s->render ? s->render->tempPaddingBytes : 0);
    // The row test comes first: it keeps the stride within the record's 32-bit field and the
    // product below 2 to the 62nd, so the multiplication cannot overflow. Running out of memory is
    // an ordinary answer, not an audit problem.
    if (rowBytes > INT32_MAX || rowBytes * height > kMaxWorldBytes) return r.result = host::kErrOutOfMemory;
    LiveWorld live{s->nextSerial++, {}, nullptr, width, height, callNumber};
    if (s->faults.createWorldWithoutPixels) {
        // The module sees success with a null data pointer. The world is still listed as live and
        // has to be disposed like any other.
        r.injected = true;
    } else {
        try {
            // Without clear, the bytes get the request's fill value, or 0xA5 outside Render, so
            // what a module reads from unwritten pixels is repeatable.
            live.bytes.assign(static_cast<size_t>(rowBytes * height),
                              clear ? 0 : (s->render ? s->render->tempFill : 0xA5));
        } catch (const std::bad_alloc&) {
            return r.result = host::kErrOutOfMemory;
        }
        live.data = live.bytes.data();
    }
    *world = HostWorld{};
    world->data = live.data;
    world->rowBytes = static_cast<int32_t>(rowBytes);
    world->width = width;
    world->height = height;
    world->extent = {0, 0, width, height};
    world->pixelAspect = s->render ? s->render->pixelAspect : host::HostRational{1, 1};
    // The module must hand these bytes back untouched, or DisposeWorld will not recognise the
    // world.
    std::memcpy(world->reserved, &live.serial, sizeof(live.serial));
    s->worlds.push_back(std::move(live));
    return 0;
}

HostError DisposeWorld(void* effectRef, HostWorld* world) {
    CallState* s = Resolve(effectRef, "dispose world");
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::DisposeWorld);
    if (!s->WorldSuiteHeld()) s->Problem("dispose world without holding the World Suite");
    bool found = false;
    if (world != nullptr) {
        r.width = world->width;
        r.height = world->height;
        for (auto it = s->worlds.begin(); it != s->worlds.end(); ++it) {
            // Serial and pixel pointer must both match. A copy of the record works as well as the
            // original, since both values travel with it, while a second dispose finds nothing.
            // The pixels are freed here, so the module may not touch them afterwards.
            if (it->serial == SerialOf(*world) && it->data == world->data) {
                s->worlds.erase(it);
                found = true;
                break;
            }
        }
    }
    // A failing dispose still frees the world: the module counts it as returned.
    if (s->Inject(CallKind::DisposeWorld, r)) return r.result;
    if (!found) {
        s->Problem("dispose of a world that is not live");
        return r.result = kErrBadCall;
    }
    return 0;
}

const host::HostWorldSuite2 kWorldSuite{&CreateWorld, &DisposeWorld};

// --- Render Threads Suite --------------------------------------------------------------------

int32_t ThreadsForRender(void* effectRef) {
    CallState* s = Resolve(effectRef, "threads for render");
    // With no matching command the answer is one thread, because the return value is a count and
    // cannot carry an error code.
    if (s == nullptr) return 1;
    CallRecord& r = s->Record(CallKind::RenderThreads);
    if (!s->SuiteHeld(host::kRenderThreadsSuiteName, host::kRenderThreadsSuiteVersion))
        s->Problem("threads for render asked without holding the Render Threads Suite");
    // A request of 0, or a call outside Render, means the machine's own count. The standard
    // library may report that as 0, hence the floor of 1.
    int32_t threads = s->render != nullptr ? s->render->renderThreads : 0;
    if (threads == 0) threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    if (s->threadsTold != nullptr) *s->threadsTold = threads;
    // The count doubles as the logged result, so for this kind a nonzero result is not an error.
    return r.result = threads;
}

const host::HostRenderThreadsSuite1 kRenderThreadsSuite{&ThreadsForRender};

// --- Basic suite -----------------------------------------------------------------------------

HostError AcquireSuite(const char* name, int32_t version, const void** suite) {
    CallState* s = tActive;
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::AcquireSuite);
    r.text = name != nullptr ? name : "";
    r.version = version;
    if (s->Inject(CallKind::AcquireSuite, r)) {
        if (suite != nullptr) *suite = nullptr;  // code 0: success without a suite
        return r.result;
    }
    if (name == nullptr || suite == nullptr) {
        s->Problem("suite acquisition with a null name or place");
        return r.result = kErrBadCall;
    }
    // From here on the order matters: a general failure wins over the null-suite answer, and both
    // win over the real lookup, so neither leaves a hold to release.
    if (s->faults.acquireFails != 0) {
        r.injected = true;
        return r.result = s->faults.acquireFails;
    }
    if (s->faults.acquireReturnsNullSuite) {
        r.injected = true;
        *suite = nullptr;
        return 0;
    }
    const void* offered = nullptr;
    // Name and version must both match exactly; there is no fallback to another version.
    if (r.text == host::kWorldSuiteName && version == host::kWorldSuiteVersion) {
        offered = &kWorldSuite;
    } else if (r.text == host::kRenderThreadsSuiteName && version == host::kRenderThreadsSuiteVersion &&
               !s->faults.noRenderThreadsSuite) {
        offered = &kRenderThreadsSuite;
    }
    // Asking for an unknown suite is refused but not noted as a problem, so a module may probe for
    // optional suites.
    if (offered == nullptr) {
        *suite = nullptr;
        return r.result = kErrBadCall;  // a suite this host does not have
    }
    SuiteHold* h = s->Hold(r.text, version);
    if (h == nullptr) {
        // The insertion may move the vector's elements, so the pointer is taken afresh from the
        // end.
        s->suites.push_back({r.text, version, 0, 0});
        h = &s->suites.back();
    }
    ++h->held;
    // Testing for exactly 2 reports repetition once per suite and version, however many
    // acquisitions follow. Releasing in between does not reset the number.
    if (++h->acquisitions == 2) s->Problem("suite \"" + r.text + "\" acquired more than once in one command");
    *suite = offered;
    return 0;
}

HostError ReleaseSuite(const char* name, int32_t version) {
    CallState* s = tActive;
    if (s == nullptr) return kErrBadCall;
    CallRecord& r = s->Record(CallKind::ReleaseSuite);
    r.text = name != nullptr ? name : "";
    r.version = version;
    SuiteHold* h = s->Hold(r.text, version);
    const bool held = h != nullptr && h->held > 0;
    // The hold is dropped before any fault is considered. Worlds must be disposed before the World
    // Suite goes: those still live are noted here but stay listed, and disposing them later is
    // accepted.
    if (held) {
        --h->held;
        if (r.text == host::kWorldSuiteName && !s->worlds.empty())
            s->Problem("World Suite released while " + std::to_string(s->worlds.size()) + " world(s) not disposed");
    }
    // A failing release still counts as a release.
    if (s->Inject(CallKind::ReleaseSuite, r)) return r.result;
    if (!held) {
        s->Problem("release of suite \"" + r.text + "\" v" + std::to_string(version) + ", which is not held");
        return r.result = kErrBadCall;
    }
    return 0;
}

const host::HostBasicSuite kBasicSuite{&AcquireSuite, &ReleaseSuite};

// --- Registration ----------------------------------------------------------------------------

struct RegisterState {
    // The address of this state is what the module receives as its host pointer, which lets the
    // callback check that it came back unchanged.
    Registration registration;
    const Faults* faults;
    int32_t count = 0;
};
thread_local RegisterState* tRegistering = nullptr;

// Stores what the module registers. A repeated call overwrites the earlier values and raises
// calls, which Load uses to reject modules that do not register exactly once.
HostError RegisterCallback(void* hostPointer, const char* name, const char* matchName, const char* category,
                           const char* entryPointName, int32_t kind, int32_t interfaceMajor, int32_t interfaceMinor,
                           int32_t reservedInfo, const char* supportUrl) {
    RegisterState* s = tRegistering;
    if (s == nullptr) return kErrBadCall;
    Registration& g = s->registration;
    ++g.calls;
    g.hostPointerKept = hostPointer == s;
    // Building a string from a null pointer is undefined, so null becomes empty text.
    auto text = [](const char* t) { return t != nullptr ? std::string(t) : std::string(); };
    g.name = text(name);
    g.matchName = text(matchName);
    g.category = text(category);
    g.entryPointName = text(entryPointName);
    g.kind = kind;
    g.interfaceMajor = interfaceMajor;
    g.interfaceMinor = interfaceMinor;
    g.reservedInfo = reservedInfo;
    g.supportUrl = text(supportUrl);
    ++s->count;
    // Faults are matched by hand here, since no CallState exists during registration and Inject
    // cannot be used. The values are already stored when the fault answers.
    for (const Faults::At& f : s->faults->failAt)
        if (f.kind == CallKind::Register && f.nth == s->count) return f.code;
    return 0;
}

// --- Loading ---------------------------------------------------------------------------------

void* OpenLibrary(const std::string& path, std::string* error) {
#ifdef _WIN32
    // The first call measures and the second converts. Passing -1 makes the length include the
    // terminator. If the path is not convertible, the single null character keeps the string valid
    // for the load attempt.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    HMODULE library = LoadLibraryW(wide.c_str());
    if (library == nullptr) *error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
#else
    // Immediate binding makes unresolved symbols fail here rather than in the middle of a command,
    // and local scope keeps the module's symbols from serving libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* e = dlerror();
        *error = e != nullptr ? e : "unknown error";
    }
    return library;
#endif
}

void* Symbol(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void CloseLibrary(void* library) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

template <typename F>
F SymbolAs(void* library, const char* name) {
    // The bits are copied because standard C++ does not guarantee a cast from an object pointer to
    // a function pointer. A missing symbol stays null, so callers can compare with nullptr.
    void* p = Symbol(library, name);
    F f;
    static_assert(sizeof(f) == sizeof(p));
    std::memcpy(&f, &p, sizeof(f));
    return f;
}

// Calls MainEntry with this command's state active on the thread; nothing thrown escapes.
HostError Dispatch(host::MainEntryFunction entry, CallState& state, int32_t command, host::HostInData& in,
                   HostParamDef** params, HostWorld* output) {
    // Declared outside the try block, so the state is still active while the handler notes the
    // escaped exception.
    ActiveScope scope(&state);
    try {
        return entry(command, &in, state.out, params, output, nullptr);
    } catch (...) {
        state.Problem("an exception escaped MainEntry");
        return host::kErrInternal;
    }
}

// Hands out the address of the state as the effect reference, so the state must stay in place
// until the command ends. A null basic suite shows the module a host that offers none.
host::HostInData MakeInData(CallState& state, const host::HostBasicSuite* basic) {
    host::HostInData in{};
    in.effectRef = &state;
    in.interact = &kInteract;
    in.utils = &kUtils;
    in.basicSuite = basic;
    return in;
}

}  // namespace

const char* CallKindName(CallKind kind) {
    switch (kind) {
        case CallKind::Register: return "register";
        case CallKind::AddParam: return "add-param";
        case CallKind::CheckoutParam: return "check-out";
        case CallKind::CheckinParam: return "check-in";
        case CallKind::Progress: return "progress";
        case CallKind::Copy: return "copy";
        case CallKind::Sprintf: return "sprintf";
        case CallKind::AcquireSuite: return "acquire-suite";
        case CallKind::ReleaseSuite: return "release-suite";
        case CallKind::CreateWorld: return "create-world";
        case CallKind::DisposeWorld: return "dispose-world";
        case CallKind::RenderThreads: return "render-threads";
    }
    return "?";
}

// Quotes only the first audit problem; with three of them the text ends in "(and 2 more)".
std::string CommandResult::Summary() const {
    std::string s = "result " + std::to_string(code);
    if (!audit.Clean()) {
        s += "; audit: " + audit.problems.front();
        if (audit.problems.size() > 1) s += " (and " + std::to_string(audit.problems.size() - 1) + " more)";
    }
    return s;
}

// Writes one line per call in call order, for example "check-out(2, t=10/1/24) -> 0", with a mark
// when a fault gave the answer. The audit problems follow at the end.
std::string CommandResult::CallLog() const {
    std::ostringstream out;
    for (const CallRecord& c : calls) {
        out << CallKindName(c.kind);
        switch (c.kind) {
            case CallKind::AddParam: out << '(' << c.index << ", \"" << c.text << "\")"; break;
            case CallKind::CheckoutParam:
                out << '(' << c.index << ", t=" << c.time << '/' << c.timeStep << '/' << c.timeScale << ')';
                break;
            case CallKind::CheckinParam: out << '(' << c.index << ')'; break;
            case CallKind::Progress: out << '(' << c.current << '/' << c.total << ')'; break;
            case CallKind::Copy:
                out << '(' << c.sourceWidth << 'x' << c.sourceHeight << " -> " << c.width << 'x' << c.height << ')';
                break;
            case CallKind::CreateWorld: out << '(' << c.width << 'x' << c.height << ')'; break;
            case CallKind::AcquireSuite:
            case CallKind::ReleaseSuite: out << "(\"" << c.text << "\", " << c.version << ')'; break;
            case CallKind::Sprintf: out << "(\"" << c.text << "\")"; break;
            default: break;
        }
        out << " -> " << c.result << (c.injected ? " [injected]" : "") << '\n';
    }
    for (const std::string& p : audit.problems) out << "audit: " << p << '\n';
    return out.str();
}

int32_t CommandResult::Count(CallKind kind) const {
    int32_t n = 0;
    for (const CallRecord& c : calls) n += c.kind == kind;
    return n;
}

RenderRequest::RenderRequest() { FillDefaults(params); }

// Wraps the caller's pixels without copying or owning them, so they must outlive the result. Of
// the flags, only the depth one is carried over.
host::HostWorld ToHostWorld(const ImageWorld& image, host::HostRational pixelAspect) {
    HostWorld w{};
    w.worldFlags = (image.worldFlags & kWorldFlag16Bit) ? host::kWorldFlagDeep : 0;
    w.data = image.pixels;
    w.rowBytes = image.rowBytes;
    w.width = image.width;
    w.height = image.height;
    w.extent = {0, 0, image.width, image.height};
    w.pixelAspect = pixelAspect;
    return w;
}

// The way back also shares the pixels, and drops the extent and pixel aspect.
ImageWorld ToImageWorld(const host::HostWorld& world) {
    ImageWorld image;
    image.pixels = world.data;
    image.rowBytes = world.rowBytes;
    image.width = world.width;
    image.height = world.height;
    image.worldFlags = (world.worldFlags & host::kWorldFlagDeep) ? kWorldFlag16Bit : 0;
    return image;
}

std::unique_ptr<Module> Module::Load(const std::string& path) {
    // Owned from the first step, so any throw below runs the destructor, which closes the library
    // if it was opened.
    std::unique_ptr<Module> m(new Module);
    m->path_ = path;
    std::string error;
    m->library_ = OpenLibrary(path, &error);
    if (m->library_ == nullptr) throw std::runtime_error("cannot load module " + path + ": " + error);
    m->pluginDataEntry_ = SymbolAs<host::PluginDataEntryFunction>(m->library_, "PluginDataEntryFunction2");
    if (m->pluginDataEntry_ == nullptr)
        throw std::runtime_error("module " + path + " exports no PluginDataEntryFunction2");
    // Registration has to come before the main entry lookup, because it supplies the name of the
    // function to look up.
    m->registration_ = m->Register();
    const Registration& g = m->registration_;
    if (g.result != 0 || g.calls != 1)
        throw std::runtime_error("module " + path + ": registration returned " + std::to_string(g.result) +
                                 " after " + std::to_string(g.calls) + " callback call(s), expected one");
    m->mainEntry_ = SymbolAs<host::MainEntryFunction>(m->library_, g.entryPointName.c_str());
    if (m->mainEntry_ == nullptr)
        throw std::runtime_error("module " + path + " exports no entry point \"" + g.entryPointName + "\"");

    CommandRequest request;
    request.command = host::kCmdGlobalSetup;
    m->globalSetup_ = m->Send(request);
    if (!m->globalSetup_.Succeeded())
        throw std::runtime_error("module " + path + ": Global Setup: " + m->globalSetup_.Summary());
    request.command = host::kCmdParamsSetup;
    m->paramsSetup_ = m->Send(request);
    const CommandResult& p = m->paramsSetup_;
    if (!p.Succeeded()) throw std::runtime_error("module " + path + ": Params Setup: " + p.Summary());
    // The module's count includes the input layer, which it does not declare: three declared
    // parameters need a count of 4.
    if (p.out.paramCount != static_cast<int32_t>(p.declared.size()) + 1 || p.out.paramCount > kParamCount)
        throw std::runtime_error("module " + path + ": Params Setup declared " + std::to_string(p.declared.size()) +
                                 " parameters and a count of " + std::to_string(p.out.paramCount));
    // Ids must run 1, 2, 3 in order of declaration, because Render picks the value for each record
    // by its position.
    for (size_t i = 0; i < p.declared.size(); ++i) {
        if (p.declared[i].Id() != static_cast<int32_t>(i) + 1)
            throw std::runtime_error("module " + path + ": parameter at position " + std::to_string(i + 1) +
                                     " has id " + std::to_string(p.declared[i].Id()));
    }
    return m;
}

Module::~Module() {
    if (library_ != nullptr) CloseLibrary(library_);
}

// Can be repeated with other faults after loading. The thread pointer is set just for this call,
// so a registration callback arriving later is refused.
Registration Module::Register(const Faults& faults) const {
    RegisterState state;
    state.faults = &faults;
    tRegistering = &state;
    static const char kHostName[] = "Tressa minihost";
    state.registration.result = pluginDataEntry_(&state, &RegisterCallback, const_cast<host::HostBasicSuite*>(&kBasicSuite),
                                                 kHostName, "1.0");
    tRegistering = nullptr;
    return state.registration;
}

// Runs a command that needs neither parameters nor an output image. The request's out data seeds
// the result's, and the module writes straight into the copy that is returned. A failure code
// comes back in the result rather than as an exception.
CommandResult Module::Send(const CommandRequest& request) const {
    CommandResult result;
    result.out = request.out;
    CallState state;
    state.faults = request.faults;
    state.result = &result;
    state.out = &result.out;
    state.paramsSetup = request.command == host::kCmdParamsSetup;
    host::HostInData in = MakeInData(state, request.faults.noBasicSuite ? nullptr : &kBasicSuite);
    result.code = Dispatch(mainEntry_, state, request.command, in, nullptr, nullptr);
    // Must come before the return, as the audit appends its findings to the result.
    state.FinalAudit();
    return result;
}

std::string Module::About() const {
    CommandRequest request;
    request.command = host::kCmdAbout;
    const CommandResult r = Send(request);
    if (!r.Succeeded()) throw std::runtime_error("module " + path_ + ": About: " + r.Summary());
    // The message field may be full without a terminator, so its length is bounded by the field.
    return std::string(r.out.message, strnlen(r.out.message, sizeof(r.out.message)));
}

// Unusable images throw before the module is called; whatever the module does wrong is reported in
// the result instead. The output pixels belong to the caller and are written in place.
RenderResult Module::Render(const RenderRequest& request) const {
    const ImageWorld& a = request.input;
    const ImageWorld& b = request.output;
    if (a.pixels == nullptr || b.pixels == nullptr || a.width <= 0 || a.height <= 0)
        throw std::invalid_argument("render needs an input and an output image with pixels");
    if (a.width != b.width || a.height != b.height || Is16Bit(a) != Is16Bit(b))
        throw std::invalid_argument("render needs an output of the input's size and depth");
    if (request.mapLayer.pixels != nullptr && Is16Bit(request.mapLayer) != Is16Bit(b))
        throw std::invalid_argument("render needs a map layer of the output's depth");

    RenderResult result;
    CallState state;
    state.faults = request.faults;
    state.result = &result;
    state.out = &result.out;
    state.render = &request;
    state.checkoutTimes = &result.checkoutTimes;
    state.threadsTold = &result.threadsTold;

    // The parameter array as the host hands it over: entry 0 the input layer, then each declared
    // record carrying the request's value.
    const std::vector<DeclaredParam>& declared = Params();
    // Sized once for the input layer plus the declared parameters, so the addresses collected
    // further down stay valid.
    state.paramRecords.resize(declared.size() + 1);
    HostParamDef& input = state.paramRecords[0];
    input.type = kLayerType;
    input.u.layer.image = ToHostWorld(a, request.pixelAspect);
    for (size_t i = 0; i < declared.size(); ++i) {
        HostParamDef& d = state.paramRecords[i + 1];
        d = declared[i].record;
        const ParamKind kind = static_cast<ParamKind>(d.type);
        // The field lookup yields null for kinds without a plain number, and those are skipped.
        // The first declared record takes raw value 1, as slot 0 stands for the input layer.
        if (int32_t* value = host::ValueField(d, kind)) *value = request.params.raw[i + 1];
        if (uint8_t* c = host::ColorValueField(d, kind)) {
            // Every colour parameter receives the request's one colour, stored as alpha, red,
            // green, blue.
            const Pixel8 color = request.params.color;
            c[0] = color.alpha;
            c[1] = color.red;
            c[2] = color.green;
            c[3] = color.blue;
        }
        if (kind == ParamKind::Layer) d.u.layer.image = HostWorld{};  // given at check-out
    }
    std::vector<HostParamDef*> pointers;
    for (HostParamDef& d : state.paramRecords) pointers.push_back(&d);

    host::HostInData in = MakeInData(state, request.faults.noBasicSuite ? nullptr : &kBasicSuite);
    in.currentTime = request.currentTime;
    in.timeStep = request.timeStep;
    in.timeScale = request.timeScale;
    in.downsampleX = request.downsampleX;
    in.downsampleY = request.downsampleY;
    in.pixelAspect = request.pixelAspect;
    in.quality = request.quality;
    // A local record around the caller's image: the pixels the module writes reach the caller,
    // while changes to the record itself are dropped.
    HostWorld output = ToHostWorld(b, request.pixelAspect);
    result.code = Dispatch(mainEntry_, state, host::kCmdRender, in, pointers.data(), &output);
    state.FinalAudit();
    return result;
}

}  // namespace tressa::minihost
