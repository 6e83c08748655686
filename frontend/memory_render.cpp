/*
 * Supplies the renderer's callbacks from ordinary memory. Bind fills a table of static functions
 * with this object as their context, and the callbacks that need state cast that pointer back.
 * RenderInMemory builds such an object on the stack, binds it into a job and runs the render
 * before it goes away.
 */
#include "memory_render.h"

#include <cstdlib>

#include "nearest_stretch.h"

namespace tressa {

RenderServices MemoryRenderServices::Bind() {
    RenderServices s;
    // The table points back at this object, so the object must outlive each use of it.
    s.context = this;
    s.checkOutMapLayer = &CheckOut;
    s.checkInMapLayer = &CheckIn;
    s.copyImage = &Copy;
    s.createTempImage = &CreateTemp;
    s.disposeTempImage = &DisposeTemp;
    s.progress = &Progress;
    s.math = StandardMath();
    s.scratch = ScratchAllocator{this, &Allocate, &Release};
    s.threads = threads;
    return s;
}

int32_t MemoryRenderServices::CheckOut(void* ctx, ImageWorld* layer, bool* hasLayer) {
    const auto& self = *static_cast<MemoryRenderServices*>(ctx);
    *hasLayer = self.mapLayer_ != nullptr && self.mapLayer_->pixels != nullptr;
    // Only the image descriptor is copied, not the pixels, which is why CheckIn has nothing to
    // release.
    if (*hasLayer) *layer = *self.mapLayer_;
    return 0;
}

int32_t MemoryRenderServices::CheckIn(void*) { return 0; }

int32_t MemoryRenderServices::Copy(void*, const ImageWorld& source, const ImageWorld& destination) {
    CopyImageNearest(source, destination);
    return 0;
}

int32_t MemoryRenderServices::CreateTemp(void* ctx, int32_t width, int32_t height, ImageWorld* image) {
    // There is a single temporary: a second request reuses or replaces its storage, so the earlier
    // image must no longer be in use by then.
    auto& self = *static_cast<MemoryRenderServices*>(ctx);
    // Handed out uncleared, as a host does; the same size as last time keeps the storage.
    if (!self.temp_.Matches({width, height, false, self.tempPaddingBytes}))
        self.temp_ = OwnedImage(width, height, false, self.tempPaddingBytes);
    *image = self.temp_.World();
    return 0;
}

int32_t MemoryRenderServices::DisposeTemp(void*) { return 0; }

int32_t MemoryRenderServices::Progress(void* ctx, int32_t current, int32_t total) {
    const auto& self = *static_cast<MemoryRenderServices*>(ctx);
    // An empty callback counts as zero, which lets the render go on.
    return self.progressAnswer ? self.progressAnswer(current, total) : 0;
}

// Blocks come back zero-filled, or null when memory runs out, and must be returned through Release
// because it pairs with calloc.
void* MemoryRenderServices::Allocate(void*, std::size_t bytes) { return std::calloc(bytes, 1); }

void MemoryRenderServices::Release(void*, void* block) { std::free(block); }

int32_t RenderInMemory(const ImageWorld& input, const ImageWorld& output, const SettingValues& values,
                       ScaleRational downsampleX, ScaleRational downsampleY, ScaleRational pixelAspect,
                       const ImageWorld* mapLayer) {
    MemoryRenderServices services(mapLayer);
    const RenderJob job{downsampleX, downsampleY, pixelAspect, values, input, output, services.Bind()};
    return RenderFrame(job);
}

int32_t RenderInMemory(const ImageWorld& input, const ImageWorld& output, const ParamValues& params,
                       ScaleRational downsampleX, ScaleRational downsampleY, ScaleRational pixelAspect,
                       const ImageWorld* mapLayer) {
    return RenderInMemory(input, output, ToSettingValues(params), downsampleX, downsampleY, pixelAspect, mapLayer);
}

}  // namespace tressa
