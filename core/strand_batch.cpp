#include "strand_batch.h"

#include <algorithm>

namespace tressa {

template <typename Pixel>
StrandBatch<Pixel>::StrandBatch(const ImageWorld& output, WorkerPool& pool) : output_(output), pool_(pool) {
    filling_.reserve(kCapacity);
    drawing_.reserve(kCapacity);
}

template <typename Pixel>
StrandBatch<Pixel>::~StrandBatch() {
    if (inFlight_) pool_.Wait();
}

template <typename Pixel>
void StrandBatch<Pixel>::Emit(void* context, const StrandSegment& segment, double radius, const Pixel& color) {
    static_cast<StrandBatch*>(context)->Add(segment, radius, color);
}

template <typename Pixel>
void StrandBatch<Pixel>::Add(const StrandSegment& segment, double radius, const Pixel& color) {
    const RowSpan rows = StrandSegmentRows(segment, radius, output_);
    if (rows.first > rows.last) return;  // draws nothing
    filling_.push_back(Entry{segment, radius, color, rows});
    if (static_cast<int32_t>(filling_.size()) == kCapacity) LaunchFilled();
}

// Hands the filled batch to the workers and goes on filling the other one. The previous batch
// must be finished first: its segments lie under these.
template <typename Pixel>
void StrandBatch<Pixel>::LaunchFilled() {
    if (inFlight_) pool_.Wait();
    std::swap(filling_, drawing_);
    filling_.clear();
    int32_t first = INT32_MAX, last = -1;
    for (const Entry& e : drawing_) {
        first = std::min(first, e.rows.first);
        last = std::max(last, e.rows.last);
    }
    inFlight_ = true;
    if (last < first) return;
    const int32_t firstBand = first / kBandRows;
    const int32_t bands = last / kBandRows - firstBand + 1;
    pool_.Launch(bands, [this, firstBand](int32_t band, int32_t) {
        const int32_t top = (firstBand + band) * kBandRows;
        const int32_t bottom = top + kBandRows - 1;
        for (const Entry& e : drawing_) {
            if (e.rows.last < top || e.rows.first > bottom) continue;
            DrawStrandSegmentRows<Pixel>(e.segment, e.radius, output_, e.color, top, bottom);
        }
    });
}

template <typename Pixel>
void StrandBatch<Pixel>::Flush() {
    if (!filling_.empty()) LaunchFilled();
    if (inFlight_) pool_.Wait();
    inFlight_ = false;
}

template class StrandBatch<Pixel8>;
template class StrandBatch<Pixel16>;

}  // namespace tressa
