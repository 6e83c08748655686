// Segments drawn in bounded batches, each batch by horizontal bands on several threads. Within a
// band every segment that touches it is drawn in the order it was made, so each pixel receives
// exactly the composites of the plain, one-at-a-time drawing, in the same order.
#pragma once

#include <cstdint>
#include <vector>

#include "strand_growth.h"
#include "strand_rasterizer.h"
#include "worker_pool.h"

namespace tressa {

template <typename Pixel>
class StrandBatch {
public:
    static constexpr int32_t kCapacity = 4096;  // segments a batch; two batches are held
    static constexpr int32_t kBandRows = 8;

    StrandBatch(const ImageWorld& output, WorkerPool& pool);
    ~StrandBatch();  // waits for a batch still being drawn
    StrandBatch(const StrandBatch&) = delete;
    StrandBatch& operator=(const StrandBatch&) = delete;

    void Add(const StrandSegment& segment, double radius, const Pixel& color);
    // Draws everything added so far and waits until it is in the output.
    void Flush();

    SegmentSink<Pixel> Sink() { return SegmentSink<Pixel>{this, &Emit}; }

private:
    struct Entry {
        StrandSegment segment;
        double radius;
        Pixel color;
        RowSpan rows;
    };
    static void Emit(void* context, const StrandSegment& segment, double radius, const Pixel& color);
    void LaunchFilled();

    const ImageWorld& output_;
    WorkerPool& pool_;
    std::vector<Entry> filling_;
    std::vector<Entry> drawing_;
    // drawing_'s entries by band, in the order they were added: band b's are
    // bandEntries_[bandStart_[b] .. bandStart_[b + 1]).
    std::vector<int32_t> bandStart_;
    std::vector<int32_t> bandEntries_;
    std::vector<int32_t> bandCursor_;
    bool inFlight_ = false;
};

}  // namespace tressa
