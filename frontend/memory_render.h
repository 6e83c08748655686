// Render services over images in memory, for front ends that render without a host: the frei0r
// modules, the page and the Windows proof. No call log and no fault injection (tests have those in
// tests/support).
#pragma once

#include <cstdint>
#include <functional>

#include "owned_image.h"
#include "params/param_values.h"
#include "render_driver.h"

namespace tressa {

class MemoryRenderServices {
public:
    // mapLayer: the chosen Map Layer's image, or null for none; it must outlive the render.
    explicit MemoryRenderServices(const ImageWorld* mapLayer = nullptr) : mapLayer_(mapLayer) {}
    MemoryRenderServices(const MemoryRenderServices&) = delete;
    MemoryRenderServices& operator=(const MemoryRenderServices&) = delete;

    RenderServices Bind();

    // The answer to each progress report (non-zero stops the render); none: always go on.
    std::function<int32_t(int32_t current, int32_t total)> progressAnswer;
    // Bytes past the pixels at the end of each row of the temporary image, as some hosts hand out.
    int32_t tempPaddingBytes = 0;
    // Threads the render may use, the caller's included (RenderServices::threads); never the pixels.
    int32_t threads = 1;

    // The last temporary image handed out; it is kept after disposal.
    const OwnedImage& TempImage() const { return temp_; }

private:
    static int32_t CheckOut(void* ctx, ImageWorld* layer, bool* hasLayer);
    static int32_t CheckIn(void* ctx);
    static int32_t Copy(void* ctx, const ImageWorld& source, const ImageWorld& destination);
    static int32_t CreateTemp(void* ctx, int32_t width, int32_t height, ImageWorld* image);
    static int32_t DisposeTemp(void* ctx);
    static int32_t Progress(void* ctx, int32_t current, int32_t total);
    static void* Allocate(void* ctx, std::size_t bytes);
    static void Release(void* ctx, void* block);

    const ImageWorld* mapLayer_;
    OwnedImage temp_;
};

// Renders with the services above: the input as its own map layer unless one is given.
// Returns the render's result; `output` must have the input's size and depth.
int32_t RenderInMemory(const ImageWorld& input, const ImageWorld& output, const ParamValues& params,
                       ScaleRational downsampleX = {1, 1}, ScaleRational downsampleY = {1, 1},
                       ScaleRational pixelAspect = {1, 1}, const ImageWorld* mapLayer = nullptr);
// The same with the renderer's own record of the settings.
int32_t RenderInMemory(const ImageWorld& input, const ImageWorld& output, const SettingValues& values,
                       ScaleRational downsampleX = {1, 1}, ScaleRational downsampleY = {1, 1},
                       ScaleRational pixelAspect = {1, 1}, const ImageWorld* mapLayer = nullptr);

}  // namespace tressa
