// The records of a log read in pieces on several threads at once, handed to the caller strictly
// in the pieces' order: each thread fills batches of its own with the records of the piece it
// reads, hands each over to that piece as soon as it is full (and the last one when the piece
// is read), and the caller takes a piece's batches in order, then the next piece's. The pieces
// in flight are a ring from the caller's piece on, and a thread fills at most BatchesPerThread
// batches before the caller has given one of them back: so the memory is bounded whatever the
// log's length, and a thread reads on while the caller is still at the pieces before its own.
//
// The sources that cut a log into pieces (a regular file read at offsets, a stream read in order
// and cut into chunks) keep what is theirs beside the ring, under the ring's lock: which piece a
// thread takes next, and where a piece's bytes are.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "log/record_source.h"
#include "platform/quiet_thread.h"

namespace dayring {

class PieceBatches {
    struct Batch;
    struct Thread;

  public:
    static constexpr size_t BatchRecords = 2048;
    // Room for more than two pieces of lines of the usual length, so that the caller seldom
    // waits for the rest of a piece.
    static constexpr size_t BatchesPerThread = 12;

    // What the source does at the caller's moments in next().
    class Caller {
      public:
        // Outside the lock, when the caller is about to wait for a hand-over and a wake signal is
        // set: may wait on the signal by its own means (a hand-over raises it while it is wanted).
        virtual void before_wait() {}
        // Outside the lock: the piece's first batch is about to be handed out.
        virtual void first_batch_of(size_t /*piece*/) {}
        // Under the lock: the caller has moved on from the piece before the current one.
        virtual void moved_on() {}
        // Outside the lock: the caller has met the log's end or its error, which is raised next.
        virtual void ended() {}

      protected:
        ~Caller() = default;
    };

    // Batches for so many filling threads, and a ring of so many pieces in flight.
    PieceBatches(unsigned threads, size_t pieces_in_flight);
    ~PieceBatches();  // joins the threads, which must have been stopped or be ending
    PieceBatches(const PieceBatches&) = delete;
    PieceBatches& operator=(const PieceBatches&) = delete;

    // Starts the filling threads, each numbered and given its matcher: the one handed in, or a
    // copy of its own when its engine cannot be used from several threads at once. When one
    // cannot be started, those started are stopped and joined before the failure goes on.
    void start(const PatternMatcher& matcher,
               const std::function<void(unsigned thread, const PatternMatcher&)>& work,
               const std::function<void()>& wake_all);
    // Ends every wait of the filling threads for a batch (a filler gets none from now on) and,
    // under the lock, wakes the source's own waits through wake_all, which see stopping().
    void stop(const std::function<void()>& wake_all);
    // Waits for the filling threads to end, once they are stopped or have no more to do.
    void join();

    // The lock of the ring, and of what a source keeps beside it.
    std::mutex& mutex() noexcept { return mutex_; }
    // Under the lock:
    bool stopping() const noexcept { return stopping_; }
    // The piece the caller takes records from.
    size_t current() const noexcept { return current_; }
    // Whether the ring has room for the piece: it is not too far ahead of the caller.
    bool in_ring(size_t piece) const noexcept { return piece < current_ + ring_.size(); }
    // Whether the piece lies past the log's end as known so far: it is not read.
    bool past_end(size_t piece) const noexcept { return piece >= end_piece_; }
    // No piece from this one on is read.
    void end_before(size_t piece) noexcept;

    // One filling thread's records for one piece, handed over a batch at a time; the batch being
    // filled goes when the filler does.
    class Filler {
      public:
        Filler(PieceBatches& batches, unsigned thread, size_t piece) noexcept
            : batches_(batches), thread_(*batches.threads_[thread]), piece_(piece) {}
        ~Filler();
        Filler(const Filler&) = delete;
        Filler& operator=(const Filler&) = delete;

        // Adds the line's record and rule, with its time of day, whose error is raised here
        // before the record counts. False once the ring stops.
        bool add(std::string_view line, int match) {
            if (batch_ == nullptr && (batch_ = batches_.free_batch(thread_)) == nullptr)
                return false;
            LineRecord& record = batch_->records[batch_->count];
            record = line_record_of(line, match);
            // The threads that read have the time that the drawing one lacks.
            record.set_time_of_day();
            if (++batch_->count == BatchRecords) {
                batches_.hand_over(piece_, batch_);
                batch_ = nullptr;
            }
            return true;
        }

      private:
        PieceBatches& batches_;
        Thread& thread_;
        size_t piece_;
        Batch* batch_ = nullptr;
    };

    // The piece is read: the log ends in it (last), or an error ended its reading. Takes the lock.
    void finish(size_t piece, bool last, std::exception_ptr error);

    // With a wake signal, a caller that has to wait calls its before_wait first. Set before the
    // threads start.
    void set_wake_signal(WakeSignal* signal) noexcept { wake_ = signal; }

    // The caller's: the next batch of records in the log's order, valid until the next call;
    // empty at the end. An error is raised once every record before it has been taken.
    std::span<const LineRecord> next(Caller& caller);

  private:
    struct Batch {
        std::array<LineRecord, BatchRecords> records;
        size_t count = 0;
        Thread* owner = nullptr;
    };
    struct Thread {
        std::vector<std::unique_ptr<Batch>> batches;
        std::vector<Batch*> free;  // under the lock
        std::condition_variable freed;
        std::unique_ptr<PatternMatcher> own_matcher;
        std::thread thread;
    };
    // What is known of a piece in flight, at its place in the ring.
    struct Piece {
        std::vector<Batch*> batches;  // handed over, in order
        size_t taken = 0;             // of them, by the caller
        bool done = false;
        bool last = false;  // the log ends in it
        std::exception_ptr error;
    };

    Batch* free_batch(Thread& thread);
    void hand_over(size_t piece, Batch* batch);
    void wake_caller(size_t piece);
    void wait_for(std::unique_lock<std::mutex>& lock, Piece& piece, Caller& caller);
    Piece& piece_at(size_t piece) { return ring_[piece % ring_.size()]; }

    std::mutex mutex_;
    std::condition_variable handed_over_;  // to the caller: a batch or a piece's end
    std::vector<Piece> ring_;
    std::vector<std::unique_ptr<Thread>> threads_;
    size_t current_ = 0;
    size_t end_piece_ = SIZE_MAX;
    bool stopping_ = false;
    bool ended_ = false;  // the caller has met the end or the error
    Batch* held_ = nullptr;
    WakeSignal* wake_ = nullptr;
    bool wake_wanted_ = false;
};

}  // namespace dayring
