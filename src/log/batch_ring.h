// A ring of batches between a thread that fills them and one that takes them, in the order they
// were filled: the filling thread waits while every batch is filled and not yet released, the
// taking one while none is filled, so that neither waits for the other while both have work and
// the memory stays that of the ring. A batch's number is its place in the order of batches.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/quiet_thread.h"

namespace dayring {

template <class Batch, size_t Count>
class BatchRing {
  public:
    BatchRing() : batches_(std::make_unique_for_overwrite<Batch[]>(Count)) {}
    BatchRing(const BatchRing&) = delete;
    BatchRing& operator=(const BatchRing&) = delete;

    // The filling thread's. The next batch to fill, as the taker left it, once one is free;
    // nullptr once the ring is stopped. `waited` is set when every batch was still taken.
    Batch* free_batch(bool& waited) {
        std::unique_lock lock(mutex_);
        if (!stopping_ && filled_ - released_ == Count) {
            waited = true;
            freed_.wait(lock, [&] { return stopping_ || filled_ - released_ < Count; });
        }
        if (stopping_) return nullptr;
        return &batches_[filled_ % Count];
    }
    // The number of the batch being filled, which only the filling thread changes.
    size_t filling_number() const noexcept { return filled_; }
    // The batch filled goes to the taker. True when the taker waited for a batch since the
    // hand-over before.
    bool hand_over() {
        std::lock_guard lock(mutex_);
        ++filled_;
        const bool waited = taker_waited_;
        taker_waited_ = false;
        if (wake_wanted_) wake_->raise();
        handed_over_.notify_one();
        return waited;
    }

    // The taking thread's. With a wake signal, a taker that has to wait calls before_wait first,
    // outside the lock, which may wait on the signal by its own means: a hand-over raises it while
    // it is wanted. Set before the filling starts.
    void set_wake_signal(WakeSignal* signal) noexcept { wake_ = signal; }
    // The number of the next batch to take.
    size_t taking_number() const noexcept { return released_; }
    // The next batch handed over, once there is one.
    template <class BeforeWait>
    Batch& next_filled(BeforeWait&& before_wait) {
        std::unique_lock lock(mutex_);
        if (filled_ == released_) {
            taker_waited_ = true;
            if (wake_ != nullptr) {
                wake_wanted_ = true;
                lock.unlock();
                before_wait();
                lock.lock();
            }
            handed_over_.wait(lock, [&] { return filled_ > released_; });
            if (wake_ != nullptr) {
                wake_wanted_ = false;
                wake_->clear();
            }
        }
        return batches_[released_ % Count];
    }
    // Done with the batch taken: the filling side may fill it again.
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++released_;
        }
        freed_.notify_one();
    }

    // Ends the filling side's waits: it gets no batch from now on.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        freed_.notify_all();
    }

  private:
    std::unique_ptr<Batch[]> batches_;
    std::mutex mutex_;
    std::condition_variable handed_over_;
    std::condition_variable freed_;
    size_t filled_ = 0;    // batches handed over so far
    size_t released_ = 0;  // batches the taker is done with
    bool stopping_ = false;
    bool taker_waited_ = false;  // since the last hand-over
    WakeSignal* wake_ = nullptr;
    bool wake_wanted_ = false;
};

}  // namespace dayring
