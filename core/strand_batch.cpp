#include "strand_batch.h"

#include <algorithm>

namespace tressa {

template <typename Pixel>
void BandRing<Pixel>::Chunk::SortByBand() {
    bandLo_ = INT32_MAX;
    bandHi_ = -1;
    for (const Entry& e : entries_) {
        bandLo_ = std::min(bandLo_, e.rows.first / kBandRows);
        bandHi_ = std::max(bandHi_, e.rows.last / kBandRows);
    }
    if (bandHi_ < 0) {
        bandLo_ = 0;
        return;
    }
    const int32_t span = bandHi_ - bandLo_ + 1;
    bandStart_.assign(static_cast<std::size_t>(span) + 1, 0);
    for (const Entry& e : entries_) {
        for (int32_t b = e.rows.first / kBandRows; b <= e.rows.last / kBandRows; ++b) ++bandStart_[b - bandLo_ + 1];
    }
    for (int32_t b = 0; b < span; ++b) bandStart_[b + 1] += bandStart_[b];
    bandEntries_.resize(static_cast<std::size_t>(bandStart_[span]));
    // bandStart_[b + 1] walks from band b's start to its end, then is put back.
    for (int32_t i = 0; i < static_cast<int32_t>(entries_.size()); ++i) {
        const Entry& e = entries_[i];
        for (int32_t b = e.rows.first / kBandRows; b <= e.rows.last / kBandRows; ++b) {
            bandEntries_[bandStart_[b - bandLo_]++] = i;
        }
    }
    for (int32_t b = span; b > 0; --b) bandStart_[b] = bandStart_[b - 1];
    bandStart_[0] = 0;
}

template <typename Pixel>
BandRing<Pixel>::BandRing(const ImageWorld& output, WorkerPool& pool, Fill fill, void* fillContext,
                          int64_t fillCount)
    : output_(output),
      pool_(pool),
      fill_(fill),
      fillContext_(fillContext),
      fillCount_(fill != nullptr ? fillCount : 0),
      bands_(output.pixels != nullptr && output.height > 0 ? (output.height + kBandRows - 1) / kBandRows : 0) {
    // Enough chunks in flight that every thread finds bands to draw or a chunk to fill.
    const int32_t threads = pool.Threads();
    chunks_.resize(static_cast<std::size_t>(2 + 3 * threads));
    for (Chunk& c : chunks_) c.output_ = &output;
    queue_.resize(static_cast<std::size_t>(bands_) * chunks_.size());
    head_.assign(static_cast<std::size_t>(bands_), 0);
    tail_.assign(static_cast<std::size_t>(bands_), 0);
    held_.assign(static_cast<std::size_t>(bands_), 0);
    runnable_.resize(static_cast<std::size_t>(bands_));
    if (threads > 1) pool_.Launch(threads - 1, [this](int32_t, int32_t) { WorkerLoop(); });
}

template <typename Pixel>
BandRing<Pixel>::~BandRing() {
    {
        Lock lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    pool_.Wait();
}

template <typename Pixel>
bool BandRing<Pixel>::CanFill() const {
    return !stopFilling_ && nextFill_ < fillCount_ && chunks_[SlotOf(nextFill_)].state_ == Chunk::State::kFree;
}

template <typename Pixel>
void BandRing<Pixel>::FillOne(Lock& lock) {
    const int64_t index = nextFill_++;
    Chunk& chunk = chunks_[SlotOf(index)];
    chunk.state_ = Chunk::State::kFilling;
    ++filling_;
    lock.unlock();
    chunk.Clear();
    fill_(fillContext_, index, chunk);
    chunk.SortByBand();
    lock.lock();
    chunk.state_ = Chunk::State::kFilled;
    --filling_;
    changed_.notify_all();
}

// Draws the band's queued chunks in order, the lock released while drawing.
template <typename Pixel>
void BandRing<Pixel>::RunBand(Lock& lock, int32_t band) {
    const std::size_t slots = chunks_.size();
    while (head_[band] != tail_[band]) {
        Chunk& chunk = chunks_[queue_[band * slots + static_cast<std::size_t>(head_[band] % static_cast<int64_t>(slots))]];
        lock.unlock();
        const int32_t top = band * kBandRows;
        const int32_t bottom = top + kBandRows - 1;
        const int32_t local = band - chunk.bandLo_;
        for (int32_t k = chunk.bandStart_[local]; k < chunk.bandStart_[local + 1]; ++k) {
            const int32_t i = chunk.bandEntries_[k];
            if (i >= chunk.limit_) break;  // entries are in order
            const Entry& e = chunk.entries_[i];
            DrawStrandSegmentRows<Pixel>(e.segment, e.radius, output_, e.color, top, bottom);
        }
        lock.lock();
        ++head_[band];
        if (--chunk.pending_ == 0) {
            chunk.state_ = Chunk::State::kFree;
            --published_;
            changed_.notify_all();
        }
    }
    held_[band] = 0;
}

template <typename Pixel>
bool BandRing<Pixel>::HelpOnce(Lock& lock) {
    if (runnableCount_ > 0) {
        const int32_t band = runnable_[runnableHead_];
        runnableHead_ = runnableHead_ + 1 == bands_ ? 0 : runnableHead_ + 1;
        --runnableCount_;
        RunBand(lock, band);
        return true;
    }
    if (CanFill()) {
        FillOne(lock);
        return true;
    }
    return false;
}

template <typename Pixel>
void BandRing<Pixel>::WorkerLoop() {
    Lock lock(mutex_);
    while (!stop_) {
        if (!HelpOnce(lock)) changed_.wait(lock);
    }
}

template <typename Pixel>
typename BandRing<Pixel>::Chunk& BandRing<Pixel>::Claim() {
    Lock lock(mutex_);
    Chunk* chunk = &chunks_[SlotOf(nextFill_)];
    while (chunk->state_ != Chunk::State::kFree) {
        if (!HelpOnce(lock)) changed_.wait(lock);
    }
    ++nextFill_;
    chunk->state_ = Chunk::State::kFilling;
    chunk->Clear();
    return *chunk;
}

template <typename Pixel>
typename BandRing<Pixel>::Chunk& BandRing<Pixel>::AwaitFilled(int64_t index) {
    Lock lock(mutex_);
    Chunk& chunk = chunks_[SlotOf(index)];
    // The slot cannot be reused before this index is published, so its state is this index's.
    while (nextFill_ <= index || chunk.state_ != Chunk::State::kFilled) {
        if (!HelpOnce(lock)) changed_.wait(lock);
    }
    return chunk;
}

template <typename Pixel>
void BandRing<Pixel>::Publish(int32_t limit) {
    Chunk& chunk = chunks_[SlotOf(nextPublish_)];
    if (fill_ == nullptr) chunk.SortByBand();  // the caller filled it
    Lock lock(mutex_);
    ++nextPublish_;
    chunk.limit_ = std::min(limit, chunk.Size());
    chunk.pending_ = 0;
    const std::size_t slots = chunks_.size();
    const int32_t slot = static_cast<int32_t>(&chunk - chunks_.data());
    for (int32_t b = chunk.bandLo_; b <= chunk.bandHi_; ++b) {
        const int32_t local = b - chunk.bandLo_;
        const int32_t first = chunk.bandStart_[local];
        if (first == chunk.bandStart_[local + 1] || chunk.bandEntries_[first] >= chunk.limit_) continue;
        queue_[b * slots + static_cast<std::size_t>(tail_[b]++ % static_cast<int64_t>(slots))] = slot;
        ++chunk.pending_;
        if (!held_[b]) {
            held_[b] = 1;
            const int32_t at = runnableHead_ + runnableCount_++;
            runnable_[at < bands_ ? at : at - bands_] = b;
        }
    }
    if (chunk.pending_ == 0) {
        chunk.state_ = Chunk::State::kFree;
    } else {
        chunk.state_ = Chunk::State::kPublished;
        ++published_;
    }
    changed_.notify_all();
}

template <typename Pixel>
void BandRing<Pixel>::StopFilling() {
    Lock lock(mutex_);
    stopFilling_ = true;
}

template <typename Pixel>
void BandRing<Pixel>::Drain() {
    Lock lock(mutex_);
    while (published_ > 0 || filling_ > 0) {
        if (!HelpOnce(lock)) changed_.wait(lock);
    }
}

template class BandRing<Pixel8>;
template class BandRing<Pixel16>;

}  // namespace tressa
