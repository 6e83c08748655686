// The Render command: the renderer's job filled from the host's records, and the render services
// bound to the host's callbacks and to the wrappers of resource_wrappers.h.
#pragma once

#include "host_api.h"
#include "render_driver.h"
#include "resource_wrappers.h"

namespace tressa::host {

// The map layer lease (a ParamCheckout of the Map Layer), the temporary image lease (a TempWorld)
// and the host's copy, progress and math callbacks, for one render. Destroyed before the job's
// suites are released, so the temporary image is disposed before the World Suite goes back.
class HostRenderServices {
public:
    explicit HostRenderServices(HostRenderJob& job);
    HostRenderServices(const HostRenderServices&) = delete;
    HostRenderServices& operator=(const HostRenderServices&) = delete;

    // The services record; its context is this object, which must outlive the render. Asks the
    // host for the frame's thread count (SuiteHandler::RenderThreads), so call it once a render.
    RenderServices Bind();

    HostError CheckOutMapLayer(ImageWorld* layer, bool* hasLayer);
    HostError CheckInMapLayer();
    HostError CopyImage(const ImageWorld& source, const ImageWorld& destination);
    // A temporary image the host created without pixel memory enough for the asked size ends the
    // render with kErrOutOfMemory; the image is disposed at once.
    HostError CreateTempImage(int32_t width, int32_t height, ImageWorld* image);
    HostError DisposeTempImage();
    HostError Progress(int32_t current, int32_t total);

private:
    // The host's own record of an image we were handed (the copy is given the host's records,
    // not rebuilt ones).
    HostWorld* HostRecordOf(const ImageWorld& image, HostWorld& rebuilt);

    HostRenderJob& job_;
    ParamCheckout mapLayer_;
    TempWorld temp_;
};

// The renderer's view of a host image.
ImageWorld ToImageWorld(const HostWorld& world);

// Fills the scale rationals, the parameter values and the two images from the host's records.
// Returns kErrInternal, leaving the job unusable, when a record is missing, the output has no
// pixel memory for its size at its depth, or the input has pixels behind rows too short for it.
// An input without pixels renders: no hair grows from it.
HostError FillRenderJob(const HostRenderJob& hostJob, RenderJob& job);

// The whole Render command. Throws what the wrappers throw; the leases are given back and the
// suites released as an exception passes.
HostError RenderHostFrame(HostInData* in, HostParamDef** params, HostWorld* output);

}  // namespace tressa::host
