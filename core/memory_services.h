// Render services over images in memory: the renderer without a host, for tests and tools.
// Every call is recorded in order; any service can be made to fail at its Nth call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render_driver.h"

namespace tressa {

// An image that owns its pixels, with a chosen row padding (bytes past width * pixel size).
struct MemoryImage {
    std::vector<unsigned char> bytes;
    ImageWorld world;

    MemoryImage() = default;
    MemoryImage(int32_t width, int32_t height, bool sixteenBit, int32_t paddingBytes = 0, unsigned char fill = 0);
    MemoryImage(const MemoryImage& other);
    MemoryImage& operator=(const MemoryImage& other);
    MemoryImage(MemoryImage&&) noexcept = default;
    MemoryImage& operator=(MemoryImage&&) noexcept = default;

    int32_t PixelBytes() const { return Is16Bit(world) ? 8 : 4; }
    template <typename T>
    T* Row(int32_t y) { return RowOf<T>(world, y); }
    template <typename T>
    const T* Row(int32_t y) const { return RowOf<T>(world, y); }
    struct Layout {
        int32_t width, height;
        bool sixteenBit;
        int32_t paddingBytes;
    };
    bool Matches(const Layout& layout) const;
    // True when the pixels (not the padding) of both images are equal.
    bool SamePixels(const MemoryImage& other) const;
};

// The whole source over the whole destination: equal sizes copy exactly; otherwise destination
// pixel (x, y) takes source pixel ((2x + 1) * sw / (2 dw), (2y + 1) * sh / (2 dh)). Both images
// have the same depth.
void CopyImageNearest(const ImageWorld& source, const ImageWorld& destination);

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
    const MemoryImage& LastTempImage() const { return temp_; }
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

    const ImageWorld* mapLayer_;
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
    MemoryImage temp_;
};

// Renders with default services over memory: the input as its own map layer unless one is given.
// Returns the render's result; `output` must have the input's size and depth.
int32_t RenderInMemory(const ImageWorld& input, const ImageWorld& output, const SettingValues& values,
                       ScaleRational downsampleX = {1, 1}, ScaleRational downsampleY = {1, 1},
                       ScaleRational pixelAspect = {1, 1}, const ImageWorld* mapLayer = nullptr);

}  // namespace tressa
