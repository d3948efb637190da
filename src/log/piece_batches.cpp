/*
 * Passes batches of records from the filling threads to one caller in piece order, with one mutex
 * over the ring, the free lists and the end marks. A filler draws a free batch, fills it without
 * the lock and appends it to its piece's slot, and finish() then marks the piece done. next()
 * walks the current slot's batches, gives each back to its owner on the following call, and goes
 * on to the next slot once a done piece is used up.
 */
#include "log/piece_batches.h"

#include <algorithm>

namespace dayring {

PieceBatches::PieceBatches(unsigned threads, size_t pieces_in_flight)
    : ring_(std::max<size_t>(pieces_in_flight, 1)) {
    for (unsigned k = 0; k < std::max(threads, 1u); ++k) {
        auto thread = std::make_unique<Thread>();
        for (size_t b = 0; b < BatchesPerThread; ++b) {
            thread->batches.push_back(std::make_unique_for_overwrite<Batch>());
            thread->batches.back()->owner = thread.get();
            thread->free.push_back(thread->batches.back().get());
        }
        threads_.push_back(std::move(thread));
    }
}

PieceBatches::~PieceBatches() { join(); }

void PieceBatches::start(const PatternMatcher& matcher,
                         const std::function<void(unsigned thread, const PatternMatcher&)>& work,
                         const std::function<void()>& wake_all) {
    if (!matcher.shareable())
        for (auto& thread : threads_) thread->own_matcher = matcher.copy_for_another_thread();
    try {
        for (unsigned k = 0; k < threads_.size(); ++k) {
            Thread& thread = *threads_[k];
            const PatternMatcher& own = thread.own_matcher ? *thread.own_matcher : matcher;
            // The thread keeps a reference to its matcher, so a shared one must outlive the
            // threads; work is copied.
            thread.thread = start_quiet_thread([work, k, &own] { work(k, own); });
        }
    } catch (...) {
        stop(wake_all);
        join();
        throw;
    }
}

void PieceBatches::stop(const std::function<void()>& wake_all) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& thread : threads_) thread->freed.notify_all();
        wake_all();
    }
}

void PieceBatches::join() {
    for (auto& thread : threads_)
        if (thread->thread.joinable()) thread->thread.join();
}

// The bound only goes down: calls with 7, 5 and 6 leave 5.
void PieceBatches::end_before(size_t piece) noexcept { end_piece_ = std::min(end_piece_, piece); }

// A batch that holds no record is never handed over: an empty run of records is the end.
PieceBatches::Filler::~Filler() {
    if (batch_ == nullptr) return;
    if (batch_->count > 0) {
        batches_.hand_over(piece_, batch_);
        return;
    }
    std::lock_guard lock(batches_.mutex_);
    // Nobody is notified, as only the thread running this filler waits on this free list.
    thread_.free.push_back(batch_);
}

PieceBatches::Batch* PieceBatches::free_batch(Thread& thread) {
    std::unique_lock lock(mutex_);
    thread.freed.wait(lock, [&] { return stopping_ || !thread.free.empty(); });
    if (stopping_) return nullptr;
    Batch* batch = thread.free.back();
    thread.free.pop_back();
    batch->count = 0;
    return batch;
}

void PieceBatches::hand_over(size_t piece, Batch* batch) {
    std::lock_guard lock(mutex_);
    piece_at(piece).batches.push_back(batch);
    wake_caller(piece);
}

void PieceBatches::finish(size_t piece, bool last, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    Piece& state = piece_at(piece);
    // The piece's filler must be gone by now: the caller may leave a done piece at once and would
    // miss a later batch.
    state.done = true;
    state.last = last;
    state.error = std::move(error);
    wake_caller(piece);
}

// Under the lock: the caller waits for this piece.
void PieceBatches::wake_caller(size_t piece) {
    // Batches of later pieces just lie in their slots; the caller finds them without waiting when
    // it gets there.
    if (piece != current_) return;
    if (wake_wanted_) wake_->raise();
    handed_over_.notify_one();
}

void PieceBatches::wait_for(std::unique_lock<std::mutex>& lock, Piece& piece, Caller& caller) {
    const auto ready = [&] { return piece.taken < piece.batches.size() || piece.done; };
    if (ready()) return;
    if (wake_ != nullptr) {
        // Set before the lock is let go, so that a hand-over during before_wait raises the signal.
        wake_wanted_ = true;
        lock.unlock();
        caller.before_wait();
        lock.lock();
        wake_wanted_ = false;
        wake_->clear();
    }
    handed_over_.wait(lock, ready);
}

std::span<const LineRecord> PieceBatches::next(Caller& caller) {
    std::unique_lock lock(mutex_);
    if (held_ != nullptr) {
        held_->owner->free.push_back(held_);
        held_->owner->freed.notify_one();
        held_ = nullptr;
    }
    for (;;) {
        if (ended_) return {};
        Piece& piece = piece_at(current_);
        wait_for(lock, piece, caller);
        if (piece.taken < piece.batches.size()) {
            held_ = piece.batches[piece.taken++];
            const std::span<const LineRecord> records(held_->records.data(), held_->count);
            // Taken is already counted up, so 1 means the first batch.
            if (piece.taken == 1) {
                const size_t number = current_;
                lock.unlock();
                caller.first_batch_of(number);
            }
            return records;
        }
        if (piece.error || piece.last) {
            // Set before the error is thrown, so that a further call returns empty instead of
            // raising it again.
            ended_ = true;
            end_before(current_);
            const std::exception_ptr error = piece.error;
            lock.unlock();
            caller.ended();
            if (error) std::rethrow_exception(error);
            return {};
        }
        // The slot must be empty before current_ grows, which lets a new piece in: with a ring of
        // 8, leaving piece 3 admits piece 11 to the same slot.
        piece = Piece();
        ++current_;
        caller.moved_on();
    }
}

}  // namespace dayring
