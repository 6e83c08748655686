/*
 * Serves a renderer from memory while logging its calls and failing chosen ones. Bind hands out a
 * service table that points at the static functions here, with this object as context; they log
 * the call and, unless a fault is due, pass it to the plain services. The map layer and the
 * temporary image are held one at a time, so a second check-out or create first ends the earlier
 * hold.
 */
#include "memory_services.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace tressa {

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

// plain_ is declared before inner_, so it is already built when inner_ is bound to it.
MemoryServices::MemoryServices(const ImageWorld* mapLayer) : plain_(mapLayer), inner_(plain_.Bind()) {}

// Starts from the plain table, so an entry not replaced here keeps its plain value. The context is
// this object, which must outlive the table's use.
RenderServices MemoryServices::Bind() {
    RenderServices s = inner_;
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

// Only host calls are counted and can be made to fail. After FailAt(Progress, 3, 5) the first two
// progress calls get 0 from here and the third gets 5.
int32_t MemoryServices::Record(ServiceKind kind, int64_t a, int64_t b, bool hostCall) {
    ServiceCall call{kind, a, b, 0, hostCall};
    if (hostCall) {
        // Indexed by enumerator value: counts_ has 8 slots for 8 kinds, so a new kind needs a
        // larger array.
        const int32_t n = ++counts_[static_cast<int32_t>(kind)];
        for (const Fault& f : faults_) {
            // No break: if two faults name the same call, the one added last wins.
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
    // Logs the check-in ahead of this check-out; its result is dropped.
    if (self.mapHeld_) CheckIn(ctx);
    const int32_t result = self.Record(ServiceKind::CheckOutMapLayer, 0, 0, true);
    if (result != 0) return result;
    self.mapHeld_ = true;
    return self.inner_.checkOutMapLayer(self.inner_.context, layer, hasLayer);
}

int32_t MemoryServices::CheckIn(void* ctx) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    // Read before the flag is cleared: with nothing held, the call is logged as no host call and
    // takes no number in the fault count.
    const bool held = self.mapHeld_;
    const int32_t result = self.Record(ServiceKind::CheckInMapLayer, 0, 0, held);
    self.mapHeld_ = false;
    return result != 0 ? result : self.inner_.checkInMapLayer(self.inner_.context);
}

int32_t MemoryServices::Copy(void* ctx, const ImageWorld& source, const ImageWorld& destination) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    const int32_t result = self.Record(ServiceKind::CopyImage, source.width, source.height, true);
    return result != 0 ? result : self.inner_.copyImage(self.inner_.context, source, destination);
}

int32_t MemoryServices::CreateTemp(void* ctx, int32_t width, int32_t height, ImageWorld* image) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    if (self.tempExists_) DisposeTemp(ctx);
    const int32_t result = self.Record(ServiceKind::CreateTempImage, width, height, true);
    if (result != 0) return result;
    self.plain_.tempPaddingBytes = self.tempPaddingBytes;
    const int32_t created = self.inner_.createTempImage(self.inner_.context, width, height, image);
    if (created != 0) return created;
    // Every byte set to the fill, padding included, so that a render reading what it never wrote shows.
    const ImageWorld& temp = self.plain_.TempImage().World();
    std::memset(temp.pixels, self.tempFill, static_cast<std::size_t>(temp.rowBytes) * static_cast<std::size_t>(temp.height));
    // Set only once the image exists, so a failed creation leaves the flag false and the count
    // unchanged.
    self.tempExists_ = true;
    ++self.tempCreated_;
    return 0;
}

int32_t MemoryServices::DisposeTemp(void* ctx) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    const bool exists = self.tempExists_;
    const int32_t result = self.Record(ServiceKind::DisposeTempImage, 0, 0, exists);
    self.tempExists_ = false;
    return result != 0 ? result : self.inner_.disposeTempImage(self.inner_.context);
}

int32_t MemoryServices::Progress(void* ctx, int32_t current, int32_t total) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    int32_t result = self.Record(ServiceKind::Progress, current, total, true);
    if (result == 0 && self.progressAnswer) result = self.progressAnswer(current, total);
    // Record stored only the injected result, so the final answer is written over it. back() is
    // this call only while progressAnswer makes no service call on this object.
    self.calls_.back().result = result;
    return result;
}

// Logs without Record, because the result depends on whether a block was obtained: 1 for none,
// else 0. After FailScratchAt(2) the second request gets null and scratchOutstanding_ stays as it
// was.
void* MemoryServices::Allocate(void* ctx, std::size_t bytes) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    const int32_t n = ++self.counts_[static_cast<int32_t>(ServiceKind::ScratchAllocate)];
    const bool fail = std::find(self.scratchFailures_.begin(), self.scratchFailures_.end(), n) !=
                      self.scratchFailures_.end();
    void* block = fail ? nullptr : self.inner_.scratch.allocate(self.inner_.scratch.context, bytes);
    self.calls_.push_back(ServiceCall{ServiceKind::ScratchAllocate, static_cast<int64_t>(bytes), 0,
                                      block == nullptr ? 1 : 0, true});
    if (block != nullptr) ++self.scratchOutstanding_;
    return block;
}

void MemoryServices::Release(void* ctx, void* block) {
    auto& self = *static_cast<MemoryServices*>(ctx);
    self.calls_.push_back(ServiceCall{ServiceKind::ScratchRelease, 0, 0, 0, true});
    // Pairs with the increment in Allocate: two blocks obtained and one released leave 1.
    --self.scratchOutstanding_;
    self.inner_.scratch.release(self.inner_.scratch.context, block);
}

}  // namespace tressa
