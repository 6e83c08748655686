// One frame: the render services the renderer reaches the outside through, the job, and RenderFrame.
#pragma once

#include <cstdint>

#include "map_softening.h"
#include "pixel.h"
#include "render_math.h"
#include "render_settings.h"
#include "simd_level.h"
#include "worker_pool.h"

namespace tressa {

// Everything the renderer asks of its host. Each operation gets `context` as its first argument;
// host codes are returned as they come, 0 meaning success. An operation may also throw (a host
// suite that cannot be had); the renderer releases its leases as the exception passes.
struct RenderServices {
    void* context = nullptr;
    // Map layer lease: check the Map Layer out at the render's time. *hasLayer tells whether a
    // layer with pixels is chosen; *layer is then its image.
    int32_t (*checkOutMapLayer)(void* context, ImageWorld* layer, bool* hasLayer) = nullptr;
    // Check the Map Layer back in; 0 and no host call when it is not held.
    int32_t (*checkInMapLayer)(void* context) = nullptr;
    // Copy the whole source into the whole destination. The source always has pixels.
    int32_t (*copyImage)(void* context, const ImageWorld& source, const ImageWorld& destination) = nullptr;
    // Temporary image lease: 8-bit ARGB, four bytes a pixel, not cleared.
    int32_t (*createTempImage)(void* context, int32_t width, int32_t height, ImageWorld* image) = nullptr;
    // Dispose the temporary image; 0 and no host call when there is none.
    int32_t (*disposeTempImage)(void* context) = nullptr;
    // Progress report; non-zero asks the render to stop.
    int32_t (*progress)(void* context, int32_t current, int32_t total) = nullptr;
    RenderMath math{};
    // True when the math may be called on any thread (the C library's own always may); else it is
    // called on the render's thread only.
    bool mathAnyThread = false;
    ScratchAllocator scratch{};
    // Threads a host lends for the render's workers; without them the render starts its own.
    WorkerSource workers{};
    // Threads the render may use, the caller's included; 1 keeps all work on the calling thread.
    // The pixels never depend on it.
    int32_t threads = 1;
    // The plain single-threaded definition of every stage instead of the fast one: the oracle
    // the fast path is tested against.
    bool referencePath = false;
    // The widest vectors the fast path may use; a level the processor lacks is lowered to the
    // highest it has. The pixels never depend on it.
    SimdLevel simdLevel = SimdLevel::kAvx512;
};

struct RenderJob {
    ScaleRational downsampleX;
    ScaleRational downsampleY;
    ScaleRational pixelAspect;
    SettingValues values;
    ImageWorld input;
    ImageWorld output;
    RenderServices services;
};

// Renders one frame into job.output. Returns 0 or the first non-zero result of a service.
int32_t RenderFrame(const RenderJob& job);

}  // namespace tressa
