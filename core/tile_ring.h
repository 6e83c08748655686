// Segments drawn in bounded chunks by tiles (pieces of horizontal bands) on several threads.
// Within a tile every segment that touches it is drawn in the order it was made, so each pixel
// receives exactly the composites of the plain, one-at-a-time drawing, in the same order. Only a
// tile's own order matters: tile t draws chunk k before chunk k + 1, while other tiles may be
// chunks ahead or behind, so no thread waits for the whole image to finish a chunk, and chunks
// that all fall in a few rows (dense grids) still spread over the threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "strand_growth.h"
#include "strand_rasterizer.h"
#include "worker_pool.h"

namespace tressa {

template <typename Pixel>
class TileRing {
public:
    // Segments are drawn by tiles of kBandRows rows and kTileColumns columns. The chunks in flight
    // fall in a few rows of the image, so tiles that are narrow give every thread one of them to
    // draw; square ones keep the segments that cross into a neighbour, set up twice, few.
    static constexpr int32_t kBandRows = 64;
    static constexpr int32_t kTileColumns = 64;

    // A segment as it was made: its box gives its tiles, and each tile sets it up again to draw
    // its part. Set-ups kept from filling cost more in memory traffic than they save, as most
    // segments fall in one tile.
    struct Entry {
        StrandSegment segment;
        double radius;
        Pixel color;
    };

    // One chunk of segments in the order they were made. Storage is kept from chunk to chunk.
    class Chunk {
    public:
        void Clear() {
            entries_.clear();
            spans_.clear();
            rowEnds.clear();
            tileLo_ = INT32_MAX;
            tileHi_ = -1;
        }
        void Add(const StrandSegment& segment, double radius, const Pixel& color);
        int32_t Size() const { return static_cast<int32_t>(entries_.size()); }
        SegmentSink<Pixel> Sink() { return SegmentSink<Pixel>{this, &Emit}; }

        // For the filler's own bookkeeping: Size() after each grid row of the chunk.
        std::vector<int32_t> rowEnds;

    private:
        friend class TileRing;
        static void Emit(void* context, const StrandSegment& segment, double radius, const Pixel& color) {
            static_cast<Chunk*>(context)->Add(segment, radius, color);
        }
        // A counting sort by tile: tile t's entries, in the order they were added, are
        // tileEntries_[tileStart_[t - tileLo_] .. tileStart_[t - tileLo_ + 1]). An entry that
        // draws nothing is in no tile.
        void SortByTile();

        // The tiles an entry draws in: bands first to last, blocks first to last.
        struct TileSpan {
            int32_t firstBand, lastBand, firstBlock, lastBlock;
        };

        const ImageWorld* output_ = nullptr;
        std::vector<Entry> entries_;
        std::vector<TileSpan> spans_;  // one an entry; empty bands where it draws nothing
        std::vector<int32_t> tileStart_;
        std::vector<int32_t> tileEntries_;
        int32_t tileColumns_ = 0;
        int32_t tileLo_ = 0, tileHi_ = -1;
        int32_t limit_ = 0;  // entries below this index are drawn
        int64_t index_ = -1;  // the index it holds
        // The index that may fill this slot next, and the last index filled in it: the slot is
        // claimed, and waited for, by index, so no flag can be read for the wrong one.
        std::atomic<int64_t> freeFor_{0};
        std::atomic<int64_t> filled_{-1};
        // Tiles that still have to draw it, on a line of its own: each of them counts it down.
        alignas(64) std::atomic<int32_t> pending_{0};
    };

    // Fills chunk `index` (cleared) on any thread, several chunks at once.
    using Fill = void (*)(void* context, int64_t index, Chunk& chunk);

    // reserve: entries a chunk has room for before it grows. fillCount: chunks the filler makes,
    // indices 0 to fillCount - 1. fillAnywhere: the filler may run on the workers, else only on
    // the caller's thread (inside AwaitFilled).
    // level: the vectors the tiles are drawn with.
    TileRing(const ImageWorld& output, WorkerPool& pool, int32_t reserve, Fill fill, void* fillContext,
             int64_t fillCount, bool fillAnywhere = true, SimdLevel level = SimdLevel::kAvx512);
    // Stops the workers; what was not drawn by then stays undrawn.
    ~TileRing();
    TileRing(const TileRing&) = delete;
    TileRing& operator=(const TileRing&) = delete;

    // Waits, helping, until chunk `index` is filled.
    Chunk& AwaitFilled(int64_t index);
    // Hands the oldest unpublished chunk, filled, to the tiles; only its first `limit` entries are
    // drawn. Chunks are published in index order.
    void Publish(int32_t limit);
    void Publish() { Publish(INT32_MAX); }
    // No further chunks are filled.
    void StopFilling();
    // Waits, helping, until everything published is in the output and no filler is running.
    void Drain();

private:
    // Per tile: the queue of chunk slots still to draw. `queued` counts chunks pushed and not yet
    // drawn: the publisher writes a slot, then counts it; whoever takes the count from 0 queues the
    // tile as runnable, and the thread holding the tile draws what it counted and lets the tile go
    // when it brings the count back to 0.
    struct alignas(64) Tile {
        std::atomic<int32_t> queued{0};
        int64_t head = 0;  // the holder's
        int64_t tail = 0;  // the publisher's
    };
    // Tiles waiting for a thread: bounded, one publisher, many takers (a cell's sequence says
    // whose turn it is). A tile is in it at most once, so it never fills.
    struct Cell {
        std::atomic<int64_t> sequence{0};
        int32_t tile = 0;
    };

    int32_t SlotOf(int64_t index) const { return static_cast<int32_t>(index % static_cast<int64_t>(slots_)); }
    // The index may be claimed: filling goes on and every tile has drawn the slot's last chunk.
    bool Fillable(int64_t index) const;
    bool CanFill() const;
    // Does one piece of work if there is any.
    bool HelpOnce(bool caller);
    bool FillOne();
    void RunTile(int32_t tile);
    void Retire(Chunk& chunk);
    void Free(Chunk& chunk);
    void ToTiles(Chunk& chunk);
    void PushRunnable(int32_t tile);
    bool PopRunnable(int32_t& tile);
    void WorkerLoop();
    // Waking a sleeper costs the waker a system call and the sleeper a long delay, so a thread out
    // of work first watches the epoch; it sleeps only while the epoch is still `seen`.
    void Sleep(const std::atomic<uint64_t>& epoch, uint64_t seen, std::condition_variable& wake,
               std::atomic<int32_t>& sleepers);
    void WakeWorkers(int32_t count);
    void WakeCaller();
    void ThrowIfFailed() const;
    // Out of memory on any thread: nothing more is filled, and the caller's waits throw it.
    void Fail(std::exception_ptr error);

    const ImageWorld& output_;
    WorkerPool& pool_;
    Fill fill_;
    void* fillContext_;
    int64_t fillCount_;
    int32_t reserve_;
    bool fillAnywhere_;
    StrandBoxDraw<Pixel> draw_;
    int32_t tileColumns_;  // tiles across
    int32_t tiles_;
    int32_t slots_;
    std::unique_ptr<Chunk[]> chunks_;
    std::unique_ptr<Tile[]> tileState_;
    // tiles_ x slots_: a slot is queued on a tile once until every tile has drawn it, so no tile
    // ever has more than slots_ queued.
    std::vector<int32_t> queue_;
    std::unique_ptr<Cell[]> runnable_;
    int64_t runnableMask_ = 0;
    int64_t runnableTail_ = 0;        // the publisher's
    int64_t nextPublish_ = 0;         // the publisher's: next index to publish
    std::vector<int32_t> toQueue_;    // the publisher's: a chunk's tiles
    std::exception_ptr error_;        // set once, under mutex_, before failed_

    // Lines written by many threads, one a line.
    alignas(64) std::atomic<int64_t> runnableHead_{0};
    alignas(64) std::atomic<int64_t> nextFill_{0};  // next index to claim for filling
    alignas(64) std::atomic<uint64_t> workEpoch_{0};
    alignas(64) std::atomic<uint64_t> callerEpoch_{0};
    alignas(64) std::atomic<int32_t> filling_{0};    // fillers claimed or running
    std::atomic<int32_t> published_{0};              // chunks published and not yet drawn by every tile
    alignas(64) std::atomic<int32_t> idle_{0};       // workers asleep
    std::atomic<int32_t> callerSleeps_{0};
    std::atomic<bool> stopFilling_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> stop_{false};
    // Only for sleeping and the error: the work itself is taken without it.
    std::mutex mutex_;
    std::condition_variable workerWake_;
    std::condition_variable callerWake_;
};

}  // namespace tressa
