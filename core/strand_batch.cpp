/*
 * Draws strand segments on several threads while keeping the result of drawing them one by one.
 * Segments travel in chunks through a ring of slots: a chunk is filled, sorted into horizontal
 * bands, published in index order, queued on the bands it touches, and freed when the last of them
 * has drawn it. Only one thread runs a band at a time and its queue keeps publishing order, which
 * fixes the order of composites. The caller either fills chunks between Claim and Publish, or lets
 * the fill callback do it and calls AwaitFilled before Publish; Drain then finishes the work. One
 * mutex guards the ring and is released for the long steps.
 */
#include "strand_batch.h"

#include <algorithm>
#include <exception>

namespace tressa {

// A counting sort: count the entries of each band, turn the counts into offsets, then place the
// entry indexes. An entry is listed in every band it crosses, so with bands of 8 rows one covering
// rows 6 to 17 goes into bands 0, 1 and 2. Placing them by rising index keeps each band in drawing
// order.
template <typename Pixel>
void BandRing<Pixel>::Chunk::SortByBand() {
    bandLo_ = INT32_MAX;
    bandHi_ = -1;
    for (Entry& e : entries_) {
        e.rows = StrandSegmentRows(e.segment, e.radius, *output_);
        if (e.rows.first > e.rows.last) continue;  // nothing of it can land in the image
        bandLo_ = std::min(bandLo_, e.rows.first / kBandRows);
        bandHi_ = std::max(bandHi_, e.rows.last / kBandRows);
    }
    // No entry reaches the image. Low 0 with high -1 is an empty range, so ToBands queues nothing
    // and frees the slot at once.
    if (bandHi_ < 0) {
        bandLo_ = 0;
        return;
    }
    const int32_t span = bandHi_ - bandLo_ + 1;
    // Band b is counted at b + 1, so the running sum leaves its start at b: counts 2, 1, 3 become
    // 0, 2, 3, 6.
    bandStart_.assign(static_cast<std::size_t>(span) + 1, 0);
    for (const Entry& e : entries_) {
        if (e.rows.first > e.rows.last) continue;
        for (int32_t b = e.rows.first / kBandRows; b <= e.rows.last / kBandRows; ++b) ++bandStart_[b - bandLo_ + 1];
    }
    for (int32_t b = 0; b < span; ++b) bandStart_[b + 1] += bandStart_[b];
    bandEntries_.resize(static_cast<std::size_t>(bandStart_[span]));
    // bandStart_[b + 1] walks from band b's start to its end, then is put back.
    for (int32_t i = 0; i < static_cast<int32_t>(entries_.size()); ++i) {
        const Entry& e = entries_[i];
        if (e.rows.first > e.rows.last) continue;
        for (int32_t b = e.rows.first / kBandRows; b <= e.rows.last / kBandRows; ++b) {
            bandEntries_[bandStart_[b - bandLo_]++] = i;
        }
    }
    // Each element now holds its band's end, which is the next band's start, so moving them up by
    // one restores the offsets: 2, 3, 6, 6 becomes 0, 2, 3, 6.
    for (int32_t b = span; b > 0; --b) bandStart_[b] = bandStart_[b - 1];
    bandStart_[0] = 0;
}

template <typename Pixel>
BandRing<Pixel>::BandRing(const ImageWorld& output, WorkerPool& pool, int32_t reserve, Fill fill, void* fillContext,
                          int64_t fillCount, bool fillAnywhere)
    : output_(output),
      pool_(pool),
      fill_(fill),
      fillContext_(fillContext),
      fillCount_(fill != nullptr ? fillCount : 0),
      reserve_(reserve),
      fillAnywhere_(fillAnywhere),
      bands_(output.pixels != nullptr && output.height > 0 ? (output.height + kBandRows - 1) / kBandRows : 0) {
    // Enough chunks in flight that every thread finds bands to draw or a chunk to fill, and a
    // fixed most, so memory stays bounded whatever the thread count.
    constexpr int32_t kMostChunks = 50;
    const int32_t threads = pool.Threads();
    // Four threads get 14 chunks; the cap is reached at 16 threads.
    chunks_.resize(static_cast<std::size_t>(std::min(2 + 3 * threads, kMostChunks)));
    // The chunks keep a pointer to the output, so it has to outlive the ring.
    for (Chunk& c : chunks_) c.output_ = &output;
    // Each band has its own circular queue with room for every chunk. It cannot overflow, because
    // a slot is reused only after all bands holding it have drawn it.
    queue_.resize(static_cast<std::size_t>(bands_) * chunks_.size());
    head_.assign(static_cast<std::size_t>(bands_), 0);
    tail_.assign(static_cast<std::size_t>(bands_), 0);
    held_.assign(static_cast<std::size_t>(bands_), 0);
    runnable_.resize(static_cast<std::size_t>(bands_));
    toSort_.resize(chunks_.size());
    // Started last, so that workers find the ring fully built. The caller counts as one of the
    // threads; with a single thread it does all the work itself through HelpOnce.
    if (threads > 1) pool_.Launch(threads - 1, [this](int32_t, int32_t) { WorkerLoop(); });
}

// Stops the workers after the task each has in hand. Bands still waiting stay undrawn, so a
// complete image needs Drain first.
template <typename Pixel>
BandRing<Pixel>::~BandRing() {
    {
        Lock lock(mutex_);
        stop_ = true;
        epoch_.fetch_add(1, std::memory_order_release);
        workerWake_.notify_all();
    }
    // Waits outside the locked block, since the workers need the mutex to see stop_ and leave.
    pool_.Wait();
}

// Waking a sleeping thread costs the waker a system call and the sleeper a long delay, so a
// thread out of work first watches for news for a few tens of microseconds. True when there
// is news; the lock is held on entry and on return.
template <typename Pixel>
bool BandRing<Pixel>::SpinFor(Lock& lock, uint64_t seen) {
    constexpr int32_t kSpins = 2000;
    lock.unlock();
    for (int32_t i = 0; i < kSpins && epoch_.load(std::memory_order_acquire) == seen; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    lock.lock();
    // The epoch changes only under the lock, so this second look settles the matter: on false, the
    // thread can go to sleep without missing a wake-up.
    return stop_ || epoch_.load(std::memory_order_relaxed) != seen;
}

// The lock is held. Raising the epoch reaches threads that are still spinning; a notification goes
// only to sleepers, and to no more of them than there is work for.
template <typename Pixel>
void BandRing<Pixel>::WakeWorkers(int32_t count) {
    epoch_.fetch_add(1, std::memory_order_release);
    for (int32_t i = std::min(count, idle_); i > 0; --i) workerWake_.notify_one();
}

template <typename Pixel>
void BandRing<Pixel>::WakeCaller() {
    epoch_.fetch_add(1, std::memory_order_release);
    if (callerWaits_) callerWake_.notify_one();
}

// May return without any news, so callers test their condition again in a loop. callerWaits_ is
// set under the lock, so a later WakeCaller is sure to see it.
template <typename Pixel>
void BandRing<Pixel>::WaitAsCaller(Lock& lock) {
    if (SpinFor(lock, epoch_.load(std::memory_order_relaxed))) return;
    callerWaits_ = true;
    callerWake_.wait(lock);
    callerWaits_ = false;
}

// Out of memory on a worker: nothing more is filled, and the caller's next wait throws it. The
// lock is held.
template <typename Pixel>
void BandRing<Pixel>::Fail(std::exception_ptr error) {
    if (!error_) error_ = error;
    stopFilling_ = true;
}


// Without a fill function fillCount_ is 0 and this is never true. When the next slot is still in
// use, filling pauses until its bands are drawn.
template <typename Pixel>
bool BandRing<Pixel>::CanFill() const {
    return !stopFilling_ && nextFill_ < fillCount_ && chunks_[SlotOf(nextFill_)].state_ == Chunk::State::kFree;
}

template <typename Pixel>
void BandRing<Pixel>::FillOne(Lock& lock) {
    // The index and slot are taken before the lock is released, so no two threads fill the same
    // chunk.
    const int64_t index = nextFill_++;
    Chunk& chunk = chunks_[SlotOf(index)];
    chunk.state_ = Chunk::State::kFilling;
    ++filling_;
    lock.unlock();
    std::exception_ptr error;
    try {
        chunk.Clear();
        chunk.entries_.reserve(static_cast<std::size_t>(reserve_));
        fill_(fillContext_, index, chunk);
        chunk.SortByBand();
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error) Fail(error);
    // Set after a failure too, so that a caller waiting in AwaitFilled leaves its loop and meets
    // the stored error.
    chunk.state_ = Chunk::State::kSorted;
    --filling_;
    WakeCaller();
}

// Draws the band's queued chunks in order, the lock released while drawing.
template <typename Pixel>
void BandRing<Pixel>::RunBand(Lock& lock, int32_t band) {
    const std::size_t slots = chunks_.size();
    while (head_[band] != tail_[band]) {
        // Head and tail only count up; the remainder picks the place in the band's circular queue.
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
        // The last band to finish with a chunk frees its slot, which may be the one the next fill
        // or Claim waits for.
        if (--chunk.pending_ == 0) {
            chunk.state_ = Chunk::State::kFree;
            --published_;
            WakeCaller();
            if (fillAnywhere_ && CanFill()) WakeWorkers(1);
        }
    }
    // Cleared under the same hold of the lock that found the queue empty. Otherwise ToBands could
    // queue a chunk, see the band as held, and leave it with nobody to draw it.
    held_[band] = 0;
}

// Does one piece of work and returns true, or returns false without having released the lock.
// Drawing goes before sorting and sorting before further filling, so chunks under way are
// finished, and their slots freed, before new ones begin.
template <typename Pixel>
bool BandRing<Pixel>::HelpOnce(Lock& lock, bool caller) {
    // Filling only here: the caller waits for that chunk, so it comes first.
    if (caller && !fillAnywhere_ && CanFill()) {
        FillOne(lock);
        return true;
    }
    if (runnableCount_ > 0) {
        const int32_t band = runnable_[runnableHead_];
        runnableHead_ = runnableHead_ + 1 == bands_ ? 0 : runnableHead_ + 1;
        --runnableCount_;
        RunBand(lock, band);
        return true;
    }
    if (toSortCount_ > 0) {
        SortOne(lock);
        return true;
    }
    if ((caller || fillAnywhere_) && CanFill()) {
        FillOne(lock);
        return true;
    }
    return false;
}

template <typename Pixel>
void BandRing<Pixel>::WorkerLoop() {
    Lock lock(mutex_);
    while (!stop_) {
        if (HelpOnce(lock, false)) continue;
        // HelpOnce found nothing and kept the lock, so the epoch read here matches that finding
        // and any later work changes it.
        if (SpinFor(lock, epoch_.load(std::memory_order_relaxed))) continue;
        ++idle_;
        workerWake_.wait(lock);
        --idle_;
    }
}

// Hands the caller the next slot to fill outside the lock. Publish takes slots by count, so each
// Claim needs its Publish, in the same order. While the ring is full the caller helps with the
// work, which also lets a single thread get through.
template <typename Pixel>
typename BandRing<Pixel>::Chunk& BandRing<Pixel>::Claim() {
    Lock lock(mutex_);
    Chunk* chunk = &chunks_[SlotOf(nextFill_)];
    while (chunk->state_ != Chunk::State::kFree) {
        if (error_) std::rethrow_exception(error_);
        if (!HelpOnce(lock, true)) WaitAsCaller(lock);
    }
    ++nextFill_;
    chunk->state_ = Chunk::State::kFilling;
    chunk->Clear();
    chunk->entries_.reserve(static_cast<std::size_t>(reserve_));
    return *chunk;
}

// Returns the chunk the fill callback made for this index, already sorted, so the caller can look
// at it before choosing the limit for Publish.
template <typename Pixel>
typename BandRing<Pixel>::Chunk& BandRing<Pixel>::AwaitFilled(int64_t index) {
    Lock lock(mutex_);
    Chunk& chunk = chunks_[SlotOf(index)];
    // The slot cannot be reused before this index is published, so its state is this index's.
    while (nextFill_ <= index || chunk.state_ != Chunk::State::kSorted) {
        if (error_) std::rethrow_exception(error_);
        if (!HelpOnce(lock, true)) WaitAsCaller(lock);
    }
    // A failed fill ends as kSorted as well, so the error is checked again before the chunk is
    // handed out.
    if (error_) std::rethrow_exception(error_);
    return chunk;
}

template <typename Pixel>
void BandRing<Pixel>::Publish(int32_t limit) {
    Lock lock(mutex_);
    Chunk& chunk = chunks_[SlotOf(nextPublish_++)];
    // Only the first `limit` entries are drawn; a limit of 10 on a chunk of 6 becomes 6.
    chunk.limit_ = std::min(limit, chunk.Size());
    // Chunks from the fill callback are sorted already and go straight to the bands, which is why
    // AwaitFilled has to come first.
    if (fill_ != nullptr) {
        ToBands(chunk);
        ++nextToBands_;
        return;
    }
    chunk.state_ = Chunk::State::kFilled;
    // The sort queue is circular: with 5 slots, head 3 and two waiting, the next goes to 5 - 5 =
    // 0.
    const int32_t at = toSortHead_ + toSortCount_++;
    const int32_t slots = static_cast<int32_t>(chunks_.size());
    toSort_[at < slots ? at : at - slots] = static_cast<int32_t>(&chunk - chunks_.data());
    WakeWorkers(1);
}

// Sorts a chunk the caller filled, then hands every sorted chunk that is next in line to the bands.
template <typename Pixel>
void BandRing<Pixel>::SortOne(Lock& lock) {
    Chunk& chunk = chunks_[toSort_[toSortHead_]];
    toSortHead_ = toSortHead_ + 1 == static_cast<int32_t>(chunks_.size()) ? 0 : toSortHead_ + 1;
    --toSortCount_;
    ++sorting_;
    lock.unlock();
    std::exception_ptr error;
    try {
        chunk.SortByBand();
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error) Fail(error);
    --sorting_;
    chunk.state_ = Chunk::State::kSorted;
    // Sorts may end out of order. If chunk 4 is ready before chunk 3, it stays here until the sort
    // of 3 passes both on, which keeps the publishing order in every band.
    while (nextToBands_ < nextPublish_ && chunks_[SlotOf(nextToBands_)].state_ == Chunk::State::kSorted) {
        ToBands(chunks_[SlotOf(nextToBands_++)]);
    }
    WakeCaller();
}

// Queues a sorted chunk on every band it draws in; the lock is held.
template <typename Pixel>
void BandRing<Pixel>::ToBands(Chunk& chunk) {
    chunk.pending_ = 0;
    int32_t woken = 0;
    const std::size_t slots = chunks_.size();
    const int32_t slot = static_cast<int32_t>(&chunk - chunks_.data());
    for (int32_t b = chunk.bandLo_; b <= chunk.bandHi_; ++b) {
        const int32_t local = b - chunk.bandLo_;
        const int32_t first = chunk.bandStart_[local];
        // The band's entries are in order, so if the first lies beyond the limit, they all do.
        if (first == chunk.bandStart_[local + 1] || chunk.bandEntries_[first] >= chunk.limit_) continue;
        queue_[b * slots + static_cast<std::size_t>(tail_[b]++ % static_cast<int64_t>(slots))] = slot;
        ++chunk.pending_;
        // A held band is already waiting or being drawn, and RunBand will find the new chunk at
        // its tail. Listing a band only when it is not held also keeps two threads off the same
        // rows and the runnable list within bands_ places.
        if (!held_[b]) {
            held_[b] = 1;
            ++woken;
            const int32_t at = runnableHead_ + runnableCount_++;
            runnable_[at < bands_ ? at : at - bands_] = b;
        }
    }
    if (chunk.pending_ == 0) {
        chunk.state_ = Chunk::State::kFree;
        WakeCaller();
    } else {
        chunk.state_ = Chunk::State::kPublished;
        ++published_;
    }
    WakeWorkers(woken);
}

// Fills already running still finish, and Drain waits for them; only new ones are prevented.
template <typename Pixel>
void BandRing<Pixel>::StopFilling() {
    Lock lock(mutex_);
    stopFilling_ = true;
}

template <typename Pixel>
void BandRing<Pixel>::Drain() {
    Lock lock(mutex_);
    // The last condition covers chunks that are published but held back by the unfinished sort of
    // an earlier one.
    while (published_ > 0 || filling_ > 0 || sorting_ > 0 || toSortCount_ > 0 || nextToBands_ < nextPublish_) {
        if (error_) std::rethrow_exception(error_);
        if (!HelpOnce(lock, true)) WaitAsCaller(lock);
    }
}

// The member definitions live in this source file, so another pixel type needs its own line here
// to link.
template class BandRing<Pixel8>;
template class BandRing<Pixel16>;

}  // namespace tressa
