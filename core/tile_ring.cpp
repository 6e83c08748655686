#include "tile_ring.h"

#include <algorithm>
#include <exception>

namespace tressa {

template <typename Pixel>
void TileRing<Pixel>::Chunk::Add(const StrandSegment& segment, double radius, const Pixel& color) {
    entries_.push_back(Entry{segment, radius, color});
    // Too thin to draw anything (NaN too), or an image without tiles: no tile needs it.
    if (tileColumns_ == 0 || !(radius >= 0.1)) {
        spans_.push_back(TileSpan{0, -1, 0, -1});
        return;
    }
    const PixelSpan rows = StrandBoxSpan(segment.y0, segment.y1, radius, output_->height - 1);
    const PixelSpan columns = StrandBoxSpan(segment.x0, segment.x1, radius, output_->width - 1);
    // Tile (band b, block c) is number b * tileColumns_ + c.
    const TileSpan t{rows.first / kBandRows, rows.last / kBandRows, columns.first / kTileColumns,
                     columns.last / kTileColumns};
    spans_.push_back(t);
    tileLo_ = std::min(tileLo_, t.firstBand * tileColumns_ + t.firstBlock);
    tileHi_ = std::max(tileHi_, t.lastBand * tileColumns_ + t.lastBlock);
}

template <typename Pixel>
void TileRing<Pixel>::Chunk::SortByTile() {
    if (tileHi_ < 0) {
        tileLo_ = 0;
        return;
    }
    const int32_t span = tileHi_ - tileLo_ + 1;
    tileStart_.assign(static_cast<std::size_t>(span) + 1, 0);
    for (const TileSpan& t : spans_) {
        for (int32_t b = t.firstBand; b <= t.lastBand; ++b) {
            for (int32_t c = t.firstBlock; c <= t.lastBlock; ++c) ++tileStart_[b * tileColumns_ + c - tileLo_ + 1];
        }
    }
    for (int32_t t = 0; t < span; ++t) tileStart_[t + 1] += tileStart_[t];
    tileEntries_.resize(static_cast<std::size_t>(tileStart_[span]));
    // tileStart_[t] walks from tile t's start to its end, then is put back.
    for (int32_t i = 0; i < static_cast<int32_t>(spans_.size()); ++i) {
        const TileSpan& t = spans_[i];
        for (int32_t b = t.firstBand; b <= t.lastBand; ++b) {
            for (int32_t c = t.firstBlock; c <= t.lastBlock; ++c) tileEntries_[tileStart_[b * tileColumns_ + c - tileLo_]++] = i;
        }
    }
    for (int32_t t = span; t > 0; --t) tileStart_[t] = tileStart_[t - 1];
    tileStart_[0] = 0;
}

template <typename Pixel>
TileRing<Pixel>::TileRing(const ImageWorld& output, WorkerPool& pool, int32_t reserve, Fill fill, void* fillContext,
                          int64_t fillCount, bool fillAnywhere, SimdLevel level)
    : output_(output),
      pool_(pool),
      fill_(fill),
      fillContext_(fillContext),
      fillCount_(fillCount),
      reserve_(reserve),
      fillAnywhere_(fillAnywhere),
      draw_(FastStrandBoxDraw<Pixel>(level)),
      tileColumns_(output.pixels != nullptr && output.width > 0 ? (output.width + kTileColumns - 1) / kTileColumns : 0),
      tiles_(output.pixels != nullptr && output.height > 0 ? (output.height + kBandRows - 1) / kBandRows * tileColumns_
                                                           : 0) {
    // Enough chunks in flight that every thread finds tiles to draw or a chunk to fill, and a
    // fixed most, so memory stays bounded whatever the thread count. More of them only spread the
    // drawing over more memory.
    constexpr int32_t kMostChunks = 50;
    const int32_t threads = pool.Threads();
    slots_ = std::min(2 + 2 * threads, kMostChunks);
    chunks_ = std::make_unique<Chunk[]>(static_cast<std::size_t>(slots_));
    for (int32_t i = 0; i < slots_; ++i) {
        Chunk& c = chunks_[i];
        c.output_ = &output;
        c.tileColumns_ = tiles_ > 0 ? tileColumns_ : 0;  // 0: the image has no tiles
        c.freeFor_.store(i, std::memory_order_relaxed);
    }
    tileState_ = std::make_unique<Tile[]>(static_cast<std::size_t>(tiles_));
    queue_.resize(static_cast<std::size_t>(tiles_) * static_cast<std::size_t>(slots_));
    int64_t cells = 1;
    while (cells < tiles_) cells *= 2;
    runnable_ = std::make_unique<Cell[]>(static_cast<std::size_t>(cells));
    for (int64_t i = 0; i < cells; ++i) runnable_[i].sequence.store(i, std::memory_order_relaxed);
    runnableMask_ = cells - 1;
    if (threads > 1) pool_.Launch(threads - 1, [this](int32_t, int32_t) { WorkerLoop(); });
}

template <typename Pixel>
TileRing<Pixel>::~TileRing() {
    stop_.store(true, std::memory_order_seq_cst);
    WakeWorkers(INT32_MAX);
    pool_.Wait();
}

// The sleeper counts itself before it looks at the epoch, and the waker moves the epoch before it
// looks for sleepers (both in one total order), so one of them sees the other.
template <typename Pixel>
void TileRing<Pixel>::Sleep(const std::atomic<uint64_t>& epoch, uint64_t seen, std::condition_variable& wake,
                            std::atomic<int32_t>& sleepers) {
    constexpr int32_t kSpins = 2000;
    for (int32_t i = 0; i < kSpins; ++i) {
        if (epoch.load(std::memory_order_acquire) != seen) return;
        SpinPause();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (epoch.load(std::memory_order_seq_cst) == seen && !stop_.load(std::memory_order_relaxed)) wake.wait(lock);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
}

template <typename Pixel>
void TileRing<Pixel>::WakeWorkers(int32_t count) {
    if (count <= 0) return;
    workEpoch_.fetch_add(1, std::memory_order_seq_cst);
    const int32_t asleep = idle_.load(std::memory_order_seq_cst);
    if (asleep == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count >= asleep) {
        workerWake_.notify_all();
    } else {
        for (int32_t i = 0; i < count; ++i) workerWake_.notify_one();
    }
}

template <typename Pixel>
void TileRing<Pixel>::WakeCaller() {
    callerEpoch_.fetch_add(1, std::memory_order_seq_cst);
    if (callerSleeps_.load(std::memory_order_seq_cst) == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    callerWake_.notify_one();
}

template <typename Pixel>
void TileRing<Pixel>::ThrowIfFailed() const {
    if (failed_.load(std::memory_order_acquire)) std::rethrow_exception(error_);
}

template <typename Pixel>
void TileRing<Pixel>::Fail(std::exception_ptr error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = error;
    }
    stopFilling_.store(true, std::memory_order_seq_cst);
    failed_.store(true, std::memory_order_release);
    WakeCaller();
}

template <typename Pixel>
bool TileRing<Pixel>::Fillable(int64_t index) const {
    return !stopFilling_.load(std::memory_order_acquire) && index < fillCount_ &&
           chunks_[SlotOf(index)].freeFor_.load(std::memory_order_acquire) == index;
}

template <typename Pixel>
bool TileRing<Pixel>::CanFill() const {
    return Fillable(nextFill_.load(std::memory_order_acquire));
}

// Claims the next index if its slot is free, and fills it. The claim is counted in filling_
// before stopFilling_ is read again, so a drain after StopFilling waits for every filler.
template <typename Pixel>
bool TileRing<Pixel>::FillOne() {
    int64_t index = nextFill_.load(std::memory_order_acquire);
    if (!Fillable(index)) return false;
    filling_.fetch_add(1, std::memory_order_seq_cst);
    if (stopFilling_.load(std::memory_order_seq_cst) ||
        !nextFill_.compare_exchange_strong(index, index + 1, std::memory_order_acq_rel)) {
        filling_.fetch_sub(1, std::memory_order_release);
        WakeCaller();
        return false;
    }
    Chunk& chunk = chunks_[SlotOf(index)];
    std::exception_ptr error;
    try {
        chunk.Clear();
        chunk.index_ = index;
        chunk.entries_.reserve(static_cast<std::size_t>(reserve_));
        chunk.spans_.reserve(static_cast<std::size_t>(reserve_));
        fill_(fillContext_, index, chunk);
        chunk.SortByTile();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) Fail(error);
    chunk.filled_.store(index, std::memory_order_release);
    filling_.fetch_sub(1, std::memory_order_release);
    WakeCaller();
    return true;
}

// Every tile has drawn it: the slot may take the index one ring later.
template <typename Pixel>
void TileRing<Pixel>::Free(Chunk& chunk) {
    chunk.freeFor_.store(chunk.index_ + slots_, std::memory_order_release);
    WakeCaller();
    if (fillAnywhere_ && CanFill()) WakeWorkers(1);
}

template <typename Pixel>
void TileRing<Pixel>::Retire(Chunk& chunk) {
    if (chunk.pending_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    published_.fetch_sub(1, std::memory_order_release);
    Free(chunk);
}

namespace {
// A tile's entries are scattered through the chunk, and were written on the filler's core: each is
// asked for this many entries before it is drawn, while the ones before it draw.
constexpr int32_t kAhead = 4;
}  // namespace

// Draws every chunk queued for the tile, in order, until none is left.
template <typename Pixel>
void TileRing<Pixel>::RunTile(int32_t tile) {
    Tile& state = tileState_[tile];
    const int32_t* queue = queue_.data() + static_cast<std::size_t>(tile) * static_cast<std::size_t>(slots_);
    const int32_t top = tile / tileColumns_ * kBandRows;
    const int32_t bottom = top + kBandRows - 1;
    const int32_t left = tile % tileColumns_ * kTileColumns;
    const int32_t right = left + kTileColumns - 1;
    int64_t head = state.head;
    for (;;) {
        const int32_t count = state.queued.load(std::memory_order_acquire);
        for (const int64_t last = head + count; head < last; ++head) {
            Chunk& chunk = chunks_[queue[head % slots_]];
            const int32_t local = tile - chunk.tileLo_;
            const int32_t end = chunk.tileStart_[local + 1];
            for (int32_t k = chunk.tileStart_[local]; k < end; ++k) {
                const int32_t i = chunk.tileEntries_[k];
                if (i >= chunk.limit_) break;  // entries are in order
                if (k + kAhead < end) __builtin_prefetch(&chunk.entries_[chunk.tileEntries_[k + kAhead]]);
                const Entry& e = chunk.entries_[i];
                draw_(e.segment, e.radius, output_, e.color, top, bottom, left, right);
            }
            Retire(chunk);
        }
        state.head = head;
        if (state.queued.fetch_sub(count, std::memory_order_acq_rel) == count) return;
    }
}

template <typename Pixel>
void TileRing<Pixel>::PushRunnable(int32_t tile) {
    Cell& cell = runnable_[runnableTail_ & runnableMask_];
    // Free but for a taker that may still be reading its tile.
    while (cell.sequence.load(std::memory_order_acquire) != runnableTail_) SpinPause();
    cell.tile = tile;
    cell.sequence.store(runnableTail_ + 1, std::memory_order_release);
    ++runnableTail_;
}

template <typename Pixel>
bool TileRing<Pixel>::PopRunnable(int32_t& tile) {
    int64_t at = runnableHead_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = runnable_[at & runnableMask_];
        const int64_t behind = cell.sequence.load(std::memory_order_acquire) - (at + 1);
        if (behind < 0) return false;
        if (behind > 0) {
            at = runnableHead_.load(std::memory_order_relaxed);
        } else if (runnableHead_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
            tile = cell.tile;
            cell.sequence.store(at + runnableMask_ + 1, std::memory_order_release);
            return true;
        }
    }
}

template <typename Pixel>
bool TileRing<Pixel>::HelpOnce(bool caller) {
    // Filling only here: the caller waits for that chunk, so it comes first.
    if (caller && !fillAnywhere_ && FillOne()) return true;
    int32_t tile;
    if (PopRunnable(tile)) {
        RunTile(tile);
        return true;
    }
    return (caller || fillAnywhere_) && FillOne();
}

template <typename Pixel>
void TileRing<Pixel>::WorkerLoop() {
    while (!stop_.load(std::memory_order_acquire)) {
        const uint64_t seen = workEpoch_.load(std::memory_order_acquire);
        if (HelpOnce(false)) continue;
        Sleep(workEpoch_, seen, workerWake_, idle_);
    }
}

template <typename Pixel>
typename TileRing<Pixel>::Chunk& TileRing<Pixel>::AwaitFilled(int64_t index) {
    Chunk& chunk = chunks_[SlotOf(index)];
    for (;;) {
        const uint64_t seen = callerEpoch_.load(std::memory_order_acquire);
        ThrowIfFailed();
        if (chunk.filled_.load(std::memory_order_acquire) == index) break;
        if (!HelpOnce(true)) Sleep(callerEpoch_, seen, callerWake_, callerSleeps_);
    }
    ThrowIfFailed();
    return chunk;
}

template <typename Pixel>
void TileRing<Pixel>::Publish(int32_t limit) {
    Chunk& chunk = chunks_[SlotOf(nextPublish_++)];
    chunk.limit_ = std::min(limit, chunk.Size());
    ToTiles(chunk);
}

// Queues a filled chunk on every tile it draws in. Its count of tiles is set before the first
// tile can draw it.
template <typename Pixel>
void TileRing<Pixel>::ToTiles(Chunk& chunk) {
    toQueue_.clear();
    for (int32_t b = chunk.tileLo_; b <= chunk.tileHi_; ++b) {
        const int32_t local = b - chunk.tileLo_;
        const int32_t first = chunk.tileStart_[local];
        if (first != chunk.tileStart_[local + 1] && chunk.tileEntries_[first] < chunk.limit_) toQueue_.push_back(b);
    }
    if (toQueue_.empty()) {
        Free(chunk);
        return;
    }
    chunk.pending_.store(static_cast<int32_t>(toQueue_.size()), std::memory_order_relaxed);
    published_.fetch_add(1, std::memory_order_relaxed);
    const int32_t slot = static_cast<int32_t>(&chunk - chunks_.get());
    int32_t woken = 0;
    for (const int32_t b : toQueue_) {
        Tile& state = tileState_[b];
        queue_[static_cast<std::size_t>(b) * static_cast<std::size_t>(slots_) +
               static_cast<std::size_t>(state.tail++ % slots_)] = slot;
        if (state.queued.fetch_add(1, std::memory_order_acq_rel) == 0) {
            PushRunnable(b);
            ++woken;
        }
    }
    WakeWorkers(woken);
}

template <typename Pixel>
void TileRing<Pixel>::StopFilling() {
    stopFilling_.store(true, std::memory_order_seq_cst);
}

template <typename Pixel>
void TileRing<Pixel>::Drain() {
    for (;;) {
        const uint64_t seen = callerEpoch_.load(std::memory_order_acquire);
        ThrowIfFailed();
        if (published_.load(std::memory_order_acquire) == 0 && filling_.load(std::memory_order_seq_cst) == 0) return;
        if (!HelpOnce(true)) Sleep(callerEpoch_, seen, callerWake_, callerSleeps_);
    }
}

template class TileRing<Pixel8>;
template class TileRing<Pixel16>;

}  // namespace tressa
