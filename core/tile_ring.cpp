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
    // fixed most, so memory stays bounded whatever the thread count.
    constexpr int32_t kMostChunks = 50;
    const int32_t threads = pool.Threads();
    chunks_.resize(static_cast<std::size_t>(std::min(2 + 3 * threads, kMostChunks)));
    for (Chunk& c : chunks_) {
        c.output_ = &output;
        c.tileColumns_ = tiles_ > 0 ? tileColumns_ : 0;  // 0: the image has no tiles
    }
    queue_.resize(static_cast<std::size_t>(tiles_) * chunks_.size());
    head_.assign(static_cast<std::size_t>(tiles_), 0);
    tail_.assign(static_cast<std::size_t>(tiles_), 0);
    held_.assign(static_cast<std::size_t>(tiles_), 0);
    runnable_.resize(static_cast<std::size_t>(tiles_));
    if (threads > 1) pool_.Launch(threads - 1, [this](int32_t, int32_t) { WorkerLoop(); });
}

template <typename Pixel>
TileRing<Pixel>::~TileRing() {
    {
        Lock lock = Hold();
        stop_ = true;
        workEpoch_.fetch_add(1, std::memory_order_release);
        workerWake_.notify_all();
    }
    pool_.Wait();
}

// Waking a sleeping thread costs the waker a system call and the sleeper a long delay, so a
// thread out of work first watches its epoch for news for a few tens of microseconds. True when
// there is news; the lock is held on entry and on return.
template <typename Pixel>
bool TileRing<Pixel>::SpinFor(Lock& lock, const std::atomic<uint64_t>& epoch) {
    constexpr int32_t kSpins = 2000;
    const uint64_t seen = epoch.load(std::memory_order_relaxed);
    lock.unlock();
    for (int32_t i = 0; i < kSpins && epoch.load(std::memory_order_acquire) == seen; ++i) SpinPause();
    LockBusy(lock);
    return stop_ || epoch.load(std::memory_order_relaxed) != seen;
}

template <typename Pixel>
void TileRing<Pixel>::WakeWorkers(int32_t count) {
    workEpoch_.fetch_add(1, std::memory_order_release);
    for (int32_t i = std::min(count, idle_); i > 0; --i) workerWake_.notify_one();
}

template <typename Pixel>
void TileRing<Pixel>::WakeCaller() {
    callerEpoch_.fetch_add(1, std::memory_order_release);
    if (callerWaits_) callerWake_.notify_one();
}

template <typename Pixel>
void TileRing<Pixel>::WaitAsCaller(Lock& lock) {
    if (SpinFor(lock, callerEpoch_)) return;
    callerWaits_ = true;
    callerWake_.wait(lock);
    callerWaits_ = false;
}

// Out of memory on a worker: nothing more is filled, and the caller's next wait throws it. The
// lock is held.
template <typename Pixel>
void TileRing<Pixel>::Fail(std::exception_ptr error) {
    if (!error_) error_ = error;
    stopFilling_ = true;
}


template <typename Pixel>
bool TileRing<Pixel>::CanFill() const {
    return !stopFilling_ && nextFill_ < fillCount_ && chunks_[SlotOf(nextFill_)].state_ == Chunk::State::kFree;
}

template <typename Pixel>
void TileRing<Pixel>::FillOne(Lock& lock) {
    const int64_t index = nextFill_++;
    Chunk& chunk = chunks_[SlotOf(index)];
    chunk.state_ = Chunk::State::kFilling;
    ++filling_;
    lock.unlock();
    std::exception_ptr error;
    try {
        chunk.Clear();
        chunk.entries_.reserve(static_cast<std::size_t>(reserve_));
        chunk.spans_.reserve(static_cast<std::size_t>(reserve_));
        fill_(fillContext_, index, chunk);
        chunk.SortByTile();
    } catch (...) {
        error = std::current_exception();
    }
    LockBusy(lock);
    if (error) Fail(error);
    chunk.state_ = Chunk::State::kSorted;
    --filling_;
    WakeCaller();
}

namespace {
// A tile's entries are scattered through the chunk, and were written on the filler's core: each is
// asked for this many entries before it is drawn, while the ones before it draw.
constexpr int32_t kAhead = 4;
}  // namespace

// Draws the tile's queued chunks in order, the lock released while drawing.
template <typename Pixel>
void TileRing<Pixel>::RunTile(Lock& lock, int32_t tile) {
    const std::size_t slots = chunks_.size();
    const int32_t top = tile / tileColumns_ * kBandRows;
    const int32_t bottom = top + kBandRows - 1;
    const int32_t left = tile % tileColumns_ * kTileColumns;
    const int32_t right = left + kTileColumns - 1;
    while (head_[tile] != tail_[tile]) {
        Chunk& chunk = chunks_[queue_[tile * slots + static_cast<std::size_t>(head_[tile] % static_cast<int64_t>(slots))]];
        lock.unlock();
        const int32_t local = tile - chunk.tileLo_;
        const int32_t end = chunk.tileStart_[local + 1];
        for (int32_t k = chunk.tileStart_[local]; k < end; ++k) {
            const int32_t i = chunk.tileEntries_[k];
            if (i >= chunk.limit_) break;  // entries are in order
            if (k + kAhead < end) __builtin_prefetch(&chunk.entries_[chunk.tileEntries_[k + kAhead]]);
            const Entry& e = chunk.entries_[i];
            draw_(e.segment, e.radius, output_, e.color, top, bottom, left, right);
        }
        LockBusy(lock);
        ++head_[tile];
        if (--chunk.pending_ == 0) {
            chunk.state_ = Chunk::State::kFree;
            --published_;
            WakeCaller();
            if (fillAnywhere_ && CanFill()) WakeWorkers(1);
        }
    }
    held_[tile] = 0;
}

template <typename Pixel>
bool TileRing<Pixel>::HelpOnce(Lock& lock, bool caller) {
    // Filling only here: the caller waits for that chunk, so it comes first.
    if (caller && !fillAnywhere_ && CanFill()) {
        FillOne(lock);
        return true;
    }
    if (runnableCount_ > 0) {
        const int32_t tile = runnable_[runnableHead_];
        runnableHead_ = runnableHead_ + 1 == tiles_ ? 0 : runnableHead_ + 1;
        --runnableCount_;
        RunTile(lock, tile);
        return true;
    }
    if ((caller || fillAnywhere_) && CanFill()) {
        FillOne(lock);
        return true;
    }
    return false;
}

template <typename Pixel>
void TileRing<Pixel>::WorkerLoop() {
    Lock lock = Hold();
    while (!stop_) {
        if (HelpOnce(lock, false)) continue;
        if (SpinFor(lock, workEpoch_)) continue;
        ++idle_;
        workerWake_.wait(lock);
        --idle_;
    }
}

template <typename Pixel>
typename TileRing<Pixel>::Chunk& TileRing<Pixel>::AwaitFilled(int64_t index) {
    Lock lock = Hold();
    Chunk& chunk = chunks_[SlotOf(index)];
    // The slot cannot be reused before this index is published, so its state is this index's.
    while (nextFill_ <= index || chunk.state_ != Chunk::State::kSorted) {
        if (error_) std::rethrow_exception(error_);
        if (!HelpOnce(lock, true)) WaitAsCaller(lock);
    }
    if (error_) std::rethrow_exception(error_);
    return chunk;
}

template <typename Pixel>
void TileRing<Pixel>::Publish(int32_t limit) {
    Lock lock = Hold();
    Chunk& chunk = chunks_[SlotOf(nextPublish_++)];
    chunk.limit_ = std::min(limit, chunk.Size());
    ToTiles(chunk);
}

// Queues a sorted chunk on every tile it draws in; the lock is held.
template <typename Pixel>
void TileRing<Pixel>::ToTiles(Chunk& chunk) {
    chunk.pending_ = 0;
    int32_t woken = 0;
    const std::size_t slots = chunks_.size();
    const int32_t slot = static_cast<int32_t>(&chunk - chunks_.data());
    for (int32_t b = chunk.tileLo_; b <= chunk.tileHi_; ++b) {
        const int32_t local = b - chunk.tileLo_;
        const int32_t first = chunk.tileStart_[local];
        if (first == chunk.tileStart_[local + 1] || chunk.tileEntries_[first] >= chunk.limit_) continue;
        queue_[b * slots + static_cast<std::size_t>(tail_[b]++ % static_cast<int64_t>(slots))] = slot;
        ++chunk.pending_;
        if (!held_[b]) {
            held_[b] = 1;
            ++woken;
            const int32_t at = runnableHead_ + runnableCount_++;
            runnable_[at < tiles_ ? at : at - tiles_] = b;
        }
    }
    if (chunk.pending_ == 0) {
        chunk.state_ = Chunk::State::kFree;
        WakeCaller();
        if (fillAnywhere_ && CanFill()) ++woken;
    } else {
        chunk.state_ = Chunk::State::kPublished;
        ++published_;
    }
    WakeWorkers(woken);
}

template <typename Pixel>
void TileRing<Pixel>::StopFilling() {
    Lock lock = Hold();
    stopFilling_ = true;
}

template <typename Pixel>
void TileRing<Pixel>::Drain() {
    Lock lock = Hold();
    while (published_ > 0 || filling_ > 0) {
        if (error_) std::rethrow_exception(error_);
        if (!HelpOnce(lock, true)) WaitAsCaller(lock);
    }
}

template class TileRing<Pixel8>;
template class TileRing<Pixel16>;

}  // namespace tressa
