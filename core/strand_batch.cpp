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
    if (rows.first > rows.last) return;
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
    inFlight_ = true;
    if (drawing_.empty()) return;

    // Counting sort by band keeps each band's entries in the order they were made.
    const int32_t bands = (output_.height + kBandRows - 1) / kBandRows;
    bandStart_.assign(static_cast<std::size_t>(bands) + 1, 0);
    for (const Entry& e : drawing_) {
        for (int32_t b = e.rows.first / kBandRows; b <= e.rows.last / kBandRows; ++b) ++bandStart_[b + 1];
    }
    for (int32_t b = 0; b < bands; ++b) bandStart_[b + 1] += bandStart_[b];
    bandEntries_.resize(static_cast<std::size_t>(bandStart_[bands]));
    std::vector<int32_t>& cursor = bandCursor_;
    cursor.assign(bandStart_.begin(), bandStart_.end() - 1);
    for (int32_t i = 0; i < static_cast<int32_t>(drawing_.size()); ++i) {
        const Entry& e = drawing_[i];
        for (int32_t b = e.rows.first / kBandRows; b <= e.rows.last / kBandRows; ++b) bandEntries_[cursor[b]++] = i;
    }

    pool_.Launch(bands, [this](int32_t band, int32_t) {
        const int32_t top = band * kBandRows;
        const int32_t bottom = top + kBandRows - 1;
        for (int32_t k = bandStart_[band]; k < bandStart_[band + 1]; ++k) {
            const Entry& e = drawing_[bandEntries_[k]];
            DrawStrandSegmentRows<Pixel>(e.segment, e.radius, output_, e.color, top, bottom);
        }
    });
}

template <typename Pixel>
void StrandBatch<Pixel>::Flush() {
    if (!filling_.empty()) LaunchFilled();
    if (inFlight_) pool_.Help();
    inFlight_ = false;
}

template class StrandBatch<Pixel8>;
template class StrandBatch<Pixel16>;

}  // namespace tressa
