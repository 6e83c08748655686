/*
 * Supplies the renderer's services from plain memory and logs what it asks for. Bind hands out
 * static callbacks that get the MemoryServices object back through the context pointer. The image
 * and progress callbacks pass through Record, which counts calls, applies injected faults and
 * appends to the log; the scratch pair writes its own log entries. Two flags, mapHeld_ and
 * tempExists_, tell a real return from one with nothing to give back. Images own their bytes,
 * while the ImageWorld views handed out merely borrow them.
 */
#include "memory_services.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tressa {

MemoryImage::MemoryImage(int32_t width, int32_t height, bool sixteenBit, int32_t paddingBytes, unsigned char fill) {
    const int32_t pixelBytes = sixteenBit ? 8 : 4;
    world.width = width;
    world.height = height;
    world.rowBytes = width * pixelBytes + paddingBytes;
    world.worldFlags = sixteenBit ? kWorldFlag16Bit : 0u;
    // The extra byte keeps the buffer non-empty even for a zero-sized image, so pixels is not null
    // and Matches can read empty bytes as no image. For 3 x 2 pixels at 16 bits with 4 padding
    // bytes, a row takes 28 bytes and the buffer 57.
    bytes.assign(static_cast<std::size_t>(world.rowBytes) * static_cast<std::size_t>(std::max(height, 0)) + 1, fill);
    world.pixels = bytes.data();
}

MemoryImage::MemoryImage(const MemoryImage& other) : bytes(other.bytes), world(other.world) {
    // The copied view still points into the other image's buffer; without this line it would
    // dangle once that image is gone.
    world.pixels = bytes.data();
}

MemoryImage& MemoryImage::operator=(const MemoryImage& other) {
    if (this != &other) {
        bytes = other.bytes;
        world = other.world;
        world.pixels = bytes.data();
    }
    return *this;
}

bool MemoryImage::Matches(const Layout& layout) const {
    const int32_t pixelBytes = layout.sixteenBit ? 8 : 4;
    // The empty test matters for a 0 x 0 layout: a default image has the same sizes but a null
    // pixel pointer.
    return !bytes.empty() && world.width == layout.width && world.height == layout.height &&
           Is16Bit(world) == layout.sixteenBit && world.rowBytes == layout.width * pixelBytes + layout.paddingBytes;
}

bool MemoryImage::SamePixels(const MemoryImage& other) const {
    if (world.width != other.world.width || world.height != other.world.height ||
        world.worldFlags != other.world.worldFlags)
        return false;
    // Rows are compared one by one over their visible bytes, so images with different padding can
    // still be equal.
    const std::size_t rowBytes = static_cast<std::size_t>(world.width) * PixelBytes();
    for (int32_t y = 0; y < world.height; ++y) {
        if (std::memcmp(Row<unsigned char>(y), other.Row<unsigned char>(y), rowBytes) != 0) return false;
    }
    return true;
}

void CopyImageNearest(const ImageWorld& source, const ImageWorld& destination) {
    if (source.pixels == nullptr || destination.pixels == nullptr) return;
    const int64_t pixelBytes = Is16Bit(destination) ? 8 : 4;
    const int64_t sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    for (int64_t y = 0; y < dh; ++y) {
        unsigned char* out = RowOf<unsigned char>(destination, static_cast<int32_t>(y));
        if (sw == dw && sh == dh) {
            std::memcpy(out, RowOf<const unsigned char>(source, static_cast<int32_t>(y)),
                        static_cast<std::size_t>(dw * pixelBytes));
            continue;
        }
        // Samples at pixel centres, rounded down. Shrinking 4 rows to 2 picks rows 1 and 3;
        // stretching 2 to 4 picks 0, 0, 1, 1. The largest result, (2 * dh - 1) * sh / (2 * dh),
        // stays below sh, so no row past the end is read.
        const int64_t sy = (2 * y + 1) * sh / (2 * dh);
        const unsigned char* in = RowOf<const unsigned char>(source, static_cast<int32_t>(sy));
        for (int64_t x = 0; x < dw; ++x) {
            const int64_t sx = (2 * x + 1) * sw / (2 * dw);
            std::memcpy(out + x * pixelBytes, in + sx * pixelBytes, static_cast<std::size_t>(pixelBytes));
        }
    }
}

const char* ServiceKindName(ServiceKind kind) {
    switch (kind) {
        case ServiceKind::CheckOutMapLayer: return "check-out";
        case ServiceKind::CheckInMapLayer: return "check-in";
        case ServiceKind::CopyImage: return "copy";
        case ServiceKind::CreateTempImage: return "create";
        case ServiceKind::DisposeTempImage: return "dispose";
        case ServiceKind::Progress: return "progress";
        case ServiceKind::ScratchAllocate: return "allocate";
        case ServiceKind::ScratchRelease: return "release";
    }
    return "?";
}

MemoryServices::MemoryServices(const ImageWorld* mapLayer) : mapLayer_(mapLayer) {}

// The context is this object's address, so the object must outlive every use of the returned
// services.
RenderServices MemoryServices::Bind() {
    RenderServices s;
    s.context = this;
    s.checkOutMapLayer = &CheckOut;
    s.checkInMapLayer = &CheckIn;
    s.copyImage = &Copy;
    s.createTempImage = &CreateTemp;
    s.disposeTempImage = &DisposeTemp;
    s.progress = &Progress;
    s.math = StandardMath();
    s.scratch = ScratchAllocator{this, &Allocate, &Release};
    return s;
}

void MemoryServices::FailAt(ServiceKind kind, int32_t nth, int32_t code) { faults_.push_back({kind, nth, code}); }
void MemoryServices::FailScratchAt(int32_t nth) { scratchFailures_.push_back(nth); }

// Only host calls advance the counter, so a check-in with nothing held is logged with result 0 and
// cannot use up a fault meant for a later real one. If two faults name the same kind and call, the
// one added last wins. The kind indexes counts_, which needs a slot for each enumerator.
int32_t MemoryServices::Record(ServiceKind kind, int64_t a, int64_t b, bool hostCall) {
    ServiceCall call{kind, a, b, 0, hostCall};
    if (hostCall) {
        const int32_t n = ++counts_[static_cast<int32_t>(kind)];
        for (const Fault& f : faults_) {
            if (f.kind == kind && f.nth == n) call.result = f.code;
        }
    }
    calls_.push_back(call);
    return call.result;
}

std::string MemoryServices::CallLog() const {
    std::ostringstream out;
    for (const ServiceCall& c : calls_) {
        out << ServiceKindName(c.kind) << '(' << c.a << ", " << c.b << ") -> " << c.result
            << (c.madeHostCall ? "" : " [no call]") << '\n';
    }
    return out.str();
}

int32_t MemoryServices::CheckOut(void* ctx, ImageWorld* layer, bool* hasLayer) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    *hasLayer = false;
    // A layer still held is given back first, so one lease at most is open; the result of that
    // check-in is dropped.
    if (self.mapHeld_) CheckIn(ctx);
    const int32_t result = self.Record(ServiceKind::CheckOutMapLayer, 0, 0, true);
    if (result != 0) return result;
    // The lease counts as held even when there is no layer to hand out, so it still needs its
    // check-in.
    self.mapHeld_ = true;
    if (self.mapLayer_ != nullptr && self.mapLayer_->pixels != nullptr) {
        *layer = *self.mapLayer_;
        *hasLayer = true;
    }
    return 0;
}

int32_t MemoryServices::CheckIn(void* ctx) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    const bool held = self.mapHeld_;
    const int32_t result = self.Record(ServiceKind::CheckInMapLayer, 0, 0, held);
    // Cleared even when a fault code is returned. The second check-in made by the renderer's
    // LeaseGuard is therefore logged as no call.
    self.mapHeld_ = false;
    return result;
}

int32_t MemoryServices::Copy(void* ctx, const ImageWorld& source, const ImageWorld& destination) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    const int32_t result = self.Record(ServiceKind::CopyImage, source.width, source.height, true);
    if (result == 0) CopyImageNearest(source, destination);
    return result;
}

int32_t MemoryServices::CreateTemp(void* ctx, int32_t width, int32_t height, ImageWorld* image) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    if (self.tempExists_) DisposeTemp(ctx);
    const int32_t result = self.Record(ServiceKind::CreateTempImage, width, height, true);
    if (result != 0) return result;
    // The same size as last time reuses the storage: no fresh pages to fault in on every frame.
    const MemoryImage::Layout layout{width, height, false, self.tempPaddingBytes};
    if (self.temp_.Matches(layout)) {
        // Refills the padding and the spare byte too, so reused storage looks just like a new
        // image.
        std::fill(self.temp_.bytes.begin(), self.temp_.bytes.end(), self.tempFill);
    } else {
        // The move takes over the new vector's buffer at the same address, which keeps
        // world.pixels valid. Views of the previous temporary image end here.
        self.temp_ = MemoryImage(width, height, false, self.tempPaddingBytes, self.tempFill);
    }
    self.tempExists_ = true;
    ++self.tempCreated_;
    *image = self.temp_.world;
    return 0;
}

int32_t MemoryServices::DisposeTemp(void* ctx) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    const bool exists = self.tempExists_;
    const int32_t result = self.Record(ServiceKind::DisposeTempImage, 0, 0, exists);
    // Only the flag changes; the bytes stay for LastTempImage and for reuse by the next
    // CreateTemp.
    self.tempExists_ = false;
    return result;
}

int32_t MemoryServices::Progress(void* ctx, int32_t current, int32_t total) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    int32_t result = self.Record(ServiceKind::Progress, current, total, true);
    if (result == 0 && self.progressAnswer) result = self.progressAnswer(current, total);
    // Record logged the entry before progressAnswer was asked, so the final result is written into
    // it afterwards. The answer must not call a service itself, or back() would be a different
    // entry. An injected fault takes precedence and leaves progressAnswer unasked.
    self.calls_.back().result = result;
    return result;
}

void* MemoryServices::Allocate(void* ctx, std::size_t bytes) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    const int32_t n = ++self.counts_[static_cast<int32_t>(ServiceKind::ScratchAllocate)];
    const bool fail = std::find(self.scratchFailures_.begin(), self.scratchFailures_.end(), n) !=
                      self.scratchFailures_.end();
    // calloc gives the zero-filled block that ScratchAllocator promises. A refused request and a
    // real lack of memory look alike: null to the caller, result 1 in the log, and no change to
    // the outstanding count.
    void* block = fail ? nullptr : std::calloc(bytes, 1);
    self.calls_.push_back(ServiceCall{ServiceKind::ScratchAllocate, static_cast<int64_t>(bytes), 0,
                                      block == nullptr ? 1 : 0, true});
    if (block != nullptr) ++self.scratchOutstanding_;
    return block;
}

void MemoryServices::Release(void* ctx, void* block) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    self.calls_.push_back(ServiceCall{ServiceKind::ScratchRelease, 0, 0, 0, true});
    --self.scratchOutstanding_;
    std::free(block);
}

int32_t RenderInMemory(const ImageWorld& input, const ImageWorld& output, const SettingValues& values,
                       ScaleRational downsampleX, ScaleRational downsampleY, ScaleRational pixelAspect,
                       const ImageWorld* mapLayer) {
    // With a null mapLayer the check-out succeeds but reports no layer, which makes RenderFrame
    // copy from the input instead.
    MemoryServices services(mapLayer);
    RenderJob job{downsampleX, downsampleY, pixelAspect, values, input, output, services.Bind()};
    return RenderFrame(job);
}

}  // namespace tressa
