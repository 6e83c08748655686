// Render services over images in memory that record every call in order and can make any service
// fail at its Nth call: the renderer without a host, for tests, fuzzers and benchmarks. A call
// that is not made to fail is served by the plain services the front ends render with
// (frontend/memory_render.h), so tests exercise the same leases.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "memory_render.h"
#include "owned_image.h"
#include "render_driver.h"

namespace tressa {

enum class ServiceKind : int32_t {
    CheckOutMapLayer,
    CheckInMapLayer,
    CopyImage,
    CreateTempImage,
    DisposeTempImage,
    Progress,
    ScratchAllocate,
    ScratchRelease,
};
const char* ServiceKindName(ServiceKind kind);

struct ServiceCall {
    ServiceKind kind;
    int64_t a = 0;  // progress: current; create: width; allocate: bytes
    int64_t b = 0;  // progress: total; create: height
    int32_t result = 0;
    bool madeHostCall = true;  // false for a check-in or dispose with nothing held
};

class MemoryServices {
public:
    // mapLayer: the chosen Map Layer's image, or null for none.
    explicit MemoryServices(const ImageWorld* mapLayer = nullptr);
    MemoryServices(const MemoryServices&) = delete;
    MemoryServices& operator=(const MemoryServices&) = delete;

    RenderServices Bind();

    // Fault injection. The Nth call (1-based) of that service returns `code`.
    void FailAt(ServiceKind kind, int32_t nth, int32_t code);
    // The Nth scratch request (1-based) gets no memory.
    void FailScratchAt(int32_t nth);
    // Answer of the progress service; default: always 0.
    std::function<int32_t(int32_t current, int32_t total)> progressAnswer;
    // Row padding of the temporary image.
    int32_t tempPaddingBytes = 0;
    // Fill byte of the temporary image (it is handed out uncleared).
    unsigned char tempFill = 0xA5;

    const std::vector<ServiceCall>& Calls() const { return calls_; }
    bool MapLayerHeld() const { return mapHeld_; }
    bool TempImageExists() const { return tempExists_; }
    int32_t TempImagesCreated() const { return tempCreated_; }
    int32_t ScratchOutstanding() const { return scratchOutstanding_; }
    // The temporary image's bytes, kept after disposal for inspection.
    const OwnedImage& LastTempImage() const { return plain_.TempImage(); }
    // One line a call, for failure messages.
    std::string CallLog() const;

private:
    int32_t Record(ServiceKind kind, int64_t a, int64_t b, bool hostCall);

    static int32_t CheckOut(void* ctx, ImageWorld* layer, bool* hasLayer);
    static int32_t CheckIn(void* ctx);
    static int32_t Copy(void* ctx, const ImageWorld& source, const ImageWorld& destination);
    static int32_t CreateTemp(void* ctx, int32_t width, int32_t height, ImageWorld* image);
    static int32_t DisposeTemp(void* ctx);
    static int32_t Progress(void* ctx, int32_t current, int32_t total);
    static void* Allocate(void* ctx, std::size_t bytes);
    static void Release(void* ctx, void* block);

    MemoryRenderServices plain_;
    RenderServices inner_;  // plain_ bound
    std::vector<ServiceCall> calls_;
    struct Fault {
        ServiceKind kind;
        int32_t nth;
        int32_t code;
    };
    std::vector<Fault> faults_;
    std::vector<int32_t> scratchFailures_;
    int32_t counts_[8] = {};
    bool mapHeld_ = false;
    bool tempExists_ = false;
    int32_t tempCreated_ = 0;
    int32_t scratchOutstanding_ = 0;
};

}  // namespace tressa
