/*
 * Turns one host render command into a job for the renderer. RenderHostFrame wraps the host's
 * records, FillRenderJob checks them and copies settings and image views into the job, and
 * HostRenderServices supplies function pointers that lead back to the host. The check has to come
 * first, because Bind and the service methods use the callbacks without testing them again. Images
 * pass to the renderer as views that share the host's pixel memory.
 */
#include "render_binding.h"

#include <cstring>

#include "param_fields.h"
#include "params/param_values.h"
#include "parameter_table.h"
#include "system_scratch.h"

namespace tressa::host {
namespace {

int32_t PixelBytes(const HostWorld& output) { return (output.worldFlags & kWorldFlagDeep) != 0 ? 8 : 4; }

// True when every row of `world` has `pixelBytes` bytes for each of its pixels behind a pointer.
bool HasPixelMemory(const HostWorld& world, int32_t pixelBytes) {
    if (world.width < 0 || world.height < 0) return false;
    // An empty world passes even with null data, since it has no row to read or write.
    if (world.width == 0 || world.height == 0) return true;
    // A row 100 pixels wide needs 400 bytes at 4 bytes a pixel and 800 at 8. The product is taken
    // in 64 bits so that a huge width cannot overflow; a negative rowBytes fails here.
    return world.data != nullptr &&
           static_cast<int64_t>(world.rowBytes) >= static_cast<int64_t>(world.width) * pixelBytes;
}

// Covers the callbacks that the services later use untested. Each table pointer is tested before
// its members, so the order of the terms matters.
bool CallbacksPresent(const HostInData& in) {
    const HostInteractCallbacks* interact = in.interact;
    const HostUtilCallbacks* utils = in.utils;
    return interact != nullptr && interact->checkoutParam != nullptr && interact->checkinParam != nullptr &&
           interact->progress != nullptr && utils != nullptr && utils->copy != nullptr &&
           utils->ansi.sin != nullptr && utils->ansi.cos != nullptr && utils->ansi.sqrt != nullptr &&
           utils->ansi.pow != nullptr;
}

ScaleRational ToScale(HostRational r) { return ScaleRational{r.num, r.den}; }

HostRenderServices* Self(void* context) { return static_cast<HostRenderServices*>(context); }

}  // namespace

ImageWorld ToImageWorld(const HostWorld& world) {
    ImageWorld image;
    image.pixels = world.data;
    image.rowBytes = world.rowBytes;
    image.width = world.width;
    image.height = world.height;
    image.worldFlags = static_cast<uint32_t>(world.worldFlags);
    return image;
}

HostRenderServices::HostRenderServices(HostRenderJob& job)
    : job_(job), mapLayer_(job, param::kMapLayer), temp_(job) {}

// Needs in.utils to be present, which FillRenderJob has checked. The lambdas capture nothing, so
// they convert to plain function pointers; the object reaches them only through the context
// argument.
RenderServices HostRenderServices::Bind() {
    RenderServices services;
    services.context = this;
    services.checkOutMapLayer = [](void* c, ImageWorld* layer, bool* hasLayer) {
        return Self(c)->CheckOutMapLayer(layer, hasLayer);
    };
    services.checkInMapLayer = [](void* c) { return Self(c)->CheckInMapLayer(); };
    services.copyImage = [](void* c, const ImageWorld& source, const ImageWorld& destination) {
        return Self(c)->CopyImage(source, destination);
    };
    services.createTempImage = [](void* c, int32_t width, int32_t height, ImageWorld* image) {
        return Self(c)->CreateTempImage(width, height, image);
    };
    services.disposeTempImage = [](void* c) { return Self(c)->DisposeTempImage(); };
    services.progress = [](void* c, int32_t current, int32_t total) { return Self(c)->Progress(current, total); };
    const HostAnsiCallbacks& ansi = job_.in.utils->ansi;
    services.math = RenderMath{ansi.sin, ansi.cos, ansi.sqrt, ansi.pow};
    services.scratch = SystemScratchAllocator();
    // The render's first host call: one thread unless one of our own hosts offers more.
    services.threads = job_.suites.RenderThreads(job_.in.effectRef);
    // Only our own hosts promise more: math on any thread, and threads kept between frames.
    if (const HostRenderThreadsSuite2* suite = job_.suites.RenderThreadsSuite2()) {
        services.mathAnyThread =
            suite->renderFlags != nullptr && (suite->renderFlags(job_.in.effectRef) & kRenderFlagMathAnyThread) != 0;
        // Workers are bound only as a pair, since started threads must also be joined; otherwise
        // services.workers keeps its default.
        if (suite->startWorkers != nullptr && suite->joinWorkers != nullptr) {
            services.workers.context = this;
            services.workers.start = [](void* c, int32_t count, void (*body)(void*, int32_t), void* argument) {
                // Not null here: Bind saw the suite, and the handler keeps it in its slot until
                // the job ends.
                const HostRenderThreadsSuite2& s = *Self(c)->job_.suites.RenderThreadsSuite2();
                return s.startWorkers(Self(c)->job_.in.effectRef, count, body, argument) == kErrNone;
            };
            services.workers.join = [](void* c) {
                Self(c)->job_.suites.RenderThreadsSuite2()->joinWorkers(Self(c)->job_.in.effectRef);
            };
        }
    }
    return services;
}

HostError HostRenderServices::CheckOutMapLayer(ImageWorld* layer, bool* hasLayer) {
    *hasLayer = false;
    if (const HostError err = mapLayer_.CheckOut(); err != kErrNone) return err;
    // A layer of no area has nothing to copy: it steers as no layer does.
    if (HostWorld* image = mapLayer_.LayerImage(); image != nullptr && image->width > 0 && image->height > 0) {
        *layer = ToImageWorld(*image);
        *hasLayer = true;
    }
    // A layer without pixels or area is still held at this point, although hasLayer is false;
    // CheckInMapLayer or the lease's destructor gives it back.
    return kErrNone;
}

HostError HostRenderServices::CheckInMapLayer() { return mapLayer_.CheckIn(); }

// Finds the host's record by pixel pointer, size and row length together, because a view of part
// of an image can share the pointer alone. Leases that are not held offer null and are skipped.
HostWorld* HostRenderServices::HostRecordOf(const ImageWorld& image, HostWorld& rebuilt) {
    HostWorld* const candidates[] = {&job_.output, &job_.params[param::kInput]->u.layer.image, mapLayer_.LayerImage(),
                                     temp_.Image()};
    for (HostWorld* world : candidates) {
        if (world != nullptr && world->data == image.pixels && world->width == image.width &&
            world->height == image.height && world->rowBytes == image.rowBytes) {
            return world;
        }
    }
    // No record matches, so one is built in the caller's storage, which must live until the host
    // call returns. Zeroing first leaves no field undefined.
    std::memset(&rebuilt, 0, sizeof rebuilt);
    rebuilt.worldFlags = static_cast<int32_t>(image.worldFlags);
    rebuilt.data = image.pixels;
    rebuilt.rowBytes = image.rowBytes;
    rebuilt.width = image.width;
    rebuilt.height = image.height;
    rebuilt.extent = HostRect{0, 0, image.width, image.height};
    rebuilt.pixelAspect = HostRational{1, 1};
    return &rebuilt;
}

HostError HostRenderServices::CopyImage(const ImageWorld& source, const ImageWorld& destination) {
    // One record for each side, since both images may need rebuilding for the same call.
    HostWorld rebuiltSource, rebuiltDestination;
    return job_.in.utils->copy(job_.in.effectRef, HostRecordOf(source, rebuiltSource),
                               HostRecordOf(destination, rebuiltDestination), nullptr, nullptr);
}

HostError HostRenderServices::CreateTempImage(int32_t width, int32_t height, ImageWorld* image) {
    if (const HostError err = temp_.Create(width, height, false, kPixelFormatArgb32); err != kErrNone) return err;
    // The host promises pixel memory with every image it creates; one that breaks the promise
    // must not have the map written through a null or short row.
    const HostWorld* world = temp_.Image();
    // A request without area skips the memory check and may end as an empty ImageWorld with
    // success.
    const bool asked = width > 0 && height > 0;
    // A larger image than asked is accepted. For 100 by 50 pixels, a host image of that size with
    // rows of 396 bytes is refused, because 400 are needed.
    if (asked && (world == nullptr || world->width < width || world->height < height || !HasPixelMemory(*world, 4))) {
        // Dispose's own answer is dropped, so the caller sees the memory error. It also zeroes the
        // record that world points to, so world must not be read afterwards.
        temp_.Dispose();
        return kErrOutOfMemory;
    }
    *image = world != nullptr ? ToImageWorld(*world) : ImageWorld{};
    return kErrNone;
}

HostError HostRenderServices::DisposeTempImage() { return temp_.Dispose(); }

HostError HostRenderServices::Progress(int32_t current, int32_t total) {
    return job_.in.interact->progress(job_.in.effectRef, current, total);
}

HostError FillRenderJob(const HostRenderJob& hostJob, RenderJob& job) {
    const HostInData& in = hostJob.in;
    if (!CallbacksPresent(in) || hostJob.params == nullptr) return kErrInternal;
    // The bound is inclusive because entry 0 is the input layer: with 10 rows, entries 0 to 10 are
    // tested. The loop over the rows below indexes by row.id and relies on the ids lying in this
    // range.
    for (int32_t i = 0; i <= static_cast<int32_t>(kParameterTable.size()); ++i) {
        if (hostJob.params[i] == nullptr) return kErrInternal;
    }
    const HostWorld& input = hostJob.params[param::kInput]->u.layer.image;
    const int32_t pixelBytes = PixelBytes(hostJob.output);  // the input is read at the output's depth
    // An input without pixels is read nowhere (no hair grows from it); pixels behind short rows are.
    const bool inputReadable = input.data == nullptr ? input.width >= 0 && input.height >= 0
                                                     : HasPixelMemory(input, pixelBytes);
    if (!HasPixelMemory(hostJob.output, pixelBytes) || !inputReadable) return kErrInternal;

    // Every check is behind us, so a refused frame leaves the job as it was passed in.
    job.downsampleX = ToScale(in.downsampleX);
    job.downsampleY = ToScale(in.downsampleY);
    job.pixelAspect = ToScale(in.pixelAspect);
    ParamValues values;
    for (const ParamRow& row : kParameterTable) {
        const HostParamDef& def = *hostJob.params[row.id];
        if (const uint8_t* c = ColorValueField(def, row.kind)) {
            values.color = Pixel8{c[0], c[1], c[2], c[3]};
        } else {
            // The Map Layer is checked out during the render; groups carry nothing.
            const int32_t* value = ValueField(def, row.kind);
            // Kinds without a value field store 0, so no slot of a declared row depends on what
            // ParamValues starts with.
            values.raw[row.id] = value != nullptr ? *value : 0;
        }
    }
    job.values = ToSettingValues(values);
    job.input = ToImageWorld(input);
    job.output = ToImageWorld(hostJob.output);
    return kErrNone;
}

// A null params is not tested here: HostRenderJob only stores it, and FillRenderJob refuses it.
HostError RenderHostFrame(HostInData* in, HostParamDef** params, HostWorld* output) {
    if (in == nullptr || output == nullptr) return kErrInternal;
    HostRenderJob hostJob(*in, params, *output);  // throws when the host gives no basic suite
    RenderJob job;
    // Must return before the services exist, as Bind would read through callbacks that failed the
    // check.
    if (const HostError err = FillRenderJob(hostJob, job); err != kErrNone) return err;

    // The job's suites go back when hostJob ends, after the services' leases.
    HostRenderServices services(hostJob);
    // The job now holds a raw pointer to services, so it must not be used after this function
    // returns.
    job.services = services.Bind();
    return RenderFrame(job);
}

}  // namespace tressa::host
