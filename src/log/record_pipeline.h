// The log's records read and matched on a thread of their own while the caller draws: the
// reading thread hands over compact records in batches through a small ring, so that neither
// side waits for the other while both have work; where matching is the heavier work and the
// matcher can be used from both threads at once, the caller takes part of it. What the caller
// sees is what reading record by record (read_record, at_log_end) gives: the same records in the
// same order, and an error raised at the same record, with the same call site.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "log/record_source.h"
#include "platform/quiet_thread.h"

namespace dayring {

// How much of the matching the caller takes: of every RunsPerRound runs of lines read in place,
// the first share() are left to it. The share grows while the caller has to wait for records
// and shrinks while the reading waits for the caller; it stays 0 for a caller that cannot match.
// The reading thread's alone.
class MatchingShare {
  public:
    static constexpr unsigned RunsPerRound = 8;

    explicit MatchingShare(bool caller_matches) : caller_matches_(caller_matches) {}
    // Whether the run of lines about to be read is left to the caller.
    bool leave_next_run() noexcept { return runs_++ % RunsPerRound < share_; }
    void caller_waited() noexcept {
        if (caller_matches_ && share_ < RunsPerRound) ++share_;
    }
    void reading_waited() noexcept {
        if (share_ > 0) --share_;
    }
    unsigned share() const noexcept { return share_; }

  private:
    bool caller_matches_;
    unsigned share_ = 0;
    unsigned runs_ = 0;
};

// The log's deliveries, made on the reading thread, kept to be told to the files' read watch on
// the caller's thread just before the record they were read for: of the first TellsFirstBytes
// bytes (the delivery that crosses that mark cut there) and of the end, which with what opening
// the log read before is all a watch that looks at the log's start needs; the rest goes by
// untold. A place is a batch's number in the order of batches and a record's index in it.
class DeliveryRelay {
  public:
    static constexpr size_t TellsFirstBytes = 64 * 1024;

    // Keeps and tells nothing without a watch.
    explicit DeliveryRelay(ReadWatch* watch);
    bool telling() const noexcept { return watch_ != nullptr; }
    ReadWatch* watch() const noexcept { return watch_; }

    // On the reading thread: these bytes were delivered before the record at that place.
    void keep(std::string_view bytes, size_t batch, size_t record);
    // On the caller's thread: tells the watch of every delivery kept for a place up to this one.
    void tell_up_to(size_t batch, size_t record);
    // On the caller's thread: where handing out the batch's records from `from` must stop, at
    // most at `end`, so that the next delivery kept is told before its record.
    size_t stop_before(size_t batch, size_t from, size_t end);

  private:
    struct Delivery {
        size_t batch;
        size_t record;
        size_t at;  // its bytes in bytes_
        size_t size;
    };

    ReadWatch* watch_;
    std::mutex mutex_;
    // Written once and never moved, so that they are told outside the lock.
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    std::vector<Delivery> deliveries_;
    size_t told_ = 0;  // deliveries told so far
};

// Reads the open log on channel 1 from its next line to its end on a thread of its own, started
// at construction. The log's channel belongs to that thread until the pipeline is destroyed;
// destroying it stops the thread wherever it is, a read waiting on a pipe included, and joins it.
//
// A log whose reads may wait (a pipe, a FIFO) hands over what it has read as soon as its next
// read would wait, so that a live log shows each record promptly; and the caller's wait for
// records is the files' read watch's, told before_read with a descriptor that becomes readable
// when records are handed over, so that the picture stays alive meanwhile as when the caller
// reads the log itself.
class RecordPipeline final : public RecordSource {
  public:
    static constexpr size_t BatchRecords = 4096;
    static constexpr size_t Batches = 8;
    // The bytes of the lines a batch leaves to the caller to match: room for a whole batch of
    // lines of the usual length, so that a share of the matching as large as the caller can take
    // never falls back to the reading thread for want of room.
    static constexpr size_t StoreSize = 1024 * 1024;
    // Whether the log on this channel is one for the pipeline: a file, a pipe, a FIFO or a
    // socket. A terminal or another character device is read on the thread that draws: it
    // delivers what is typed, a line at a time, and its waits are those of the person at it.
    static bool reads_channel(const InputChannel& channel) noexcept { return !channel.raw; }

    // The files' read watch is told of the log's deliveries on the caller's thread, in next(),
    // as DeliveryRelay tells.
    static constexpr size_t TellsFirstBytes = DeliveryRelay::TellsFirstBytes;

    // Lines are matched with matcher on the reading thread, and, where it is shareable(), some
    // runs of them on the caller's thread with the same matcher while the caller would
    // otherwise wait (MatchingShare). The matcher must stay while the pipeline lives.
    RecordPipeline(TextFiles& files, const PatternMatcher& matcher);
    ~RecordPipeline() override;
    RecordPipeline(const RecordPipeline&) = delete;
    RecordPipeline& operator=(const RecordPipeline&) = delete;

    // The next records, in the log's order; empty once the log has no more lines. The records
    // stay valid until the next call. An error met in reading is raised here, once the records
    // read before it have been handed out.
    std::span<const LineRecord> next() override;

  private:
    struct Batch {
        std::array<LineRecord, BatchRecords> records;
        // Room after the last line for a matcher that reads a little past a line's end.
        std::array<char, StoreSize + 64> store;  // touched only as far as it is used
        size_t stored = 0;
        size_t left = 0;  // lines left to the caller
        size_t count = 0;
        bool last = false;         // the log ends after these records
        std::exception_ptr error;  // raised after these records
    };

    void read_log();
    Batch* free_batch();
    bool take_free_batch();
    void hand_over();
    void hand_over_before_wait(int descriptor);
    void wait_for_batch(std::unique_lock<std::mutex>& lock);
    void leave_to_caller(std::string_view bytes, LineRecord& line);
    void match_left_lines(Batch& batch);
    std::span<const LineRecord> hand_out();

    // Stands for the files' watch while the pipeline reads: the log's deliveries, made on the
    // reading thread, are kept for next() to tell; other channels are read by the caller and
    // told at once.
    class Relay final : public ReadWatch {
      public:
        explicit Relay(RecordPipeline& pipeline) : pipeline_(pipeline) {}
        void before_read(int16_t channel, int descriptor) override;
        void delivered(int16_t channel, std::string_view bytes) override;

      private:
        RecordPipeline& pipeline_;
    };
    TextFiles& files_;
    const PatternMatcher& matcher_;
    MatchingShare share_;  // the reading thread's
    // The caller's: the lines left to it and their matches, for one pass over them.
    std::array<std::string_view, BatchRecords> left_lines_;
    std::array<int, BatchRecords> left_matches_;
    std::unique_ptr<Batch[]> ring_;

    std::mutex mutex_;
    std::condition_variable handed_over_;
    std::condition_variable freed_;
    size_t filled_ = 0;    // batches handed over so far
    size_t released_ = 0;  // batches the caller is done with
    bool stopping_ = false;
    bool reading_ended_ = false;
    bool caller_waited_ = false;  // since the last batch was handed over
    // A log whose reads may wait, read while a watch keeps the picture alive: the caller waits
    // for records in the watch, on this signal, raised at a hand-over while it is wanted.
    std::unique_ptr<WakeSignal> handed_over_signal_;
    bool signal_wanted_ = false;

    Batch* writing_ = nullptr;  // the reading thread's; null until the next record needs one
    Batch* held_ = nullptr;     // the caller's, until its next call
    size_t held_number_ = 0;    // its place in the order of batches
    size_t handed_ = 0;         // how many of its records were handed out

    // The files' watch, told of the log's deliveries through the relay; the Relay stands for
    // it while the pipeline reads.
    ReadWatch* watch_;
    DeliveryRelay deliveries_;
    Relay relay_{*this};

    std::thread reader_;
};

}  // namespace dayring
