// A short window of one file's records, given in time order. Web servers write a request's
// start time when it ends, so a line is now and then a second or two behind the one before;
// held for a window of log time (and at most a bounded number of bytes), such records take
// their place. A record later than the window is given where it stands, as without one.
//
// Records are held as they are where their text is the reader's block (most are), and copied
// only when the reader is about to refill the block, or when one runs backwards: the prefix
// written in front of a record's text takes the bytes of the line before it, which must then
// have been given already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "formats/record_reader.h"

namespace dayring::formats {

class RecordWindow {
  public:
    // seconds of log time; most_bytes held at most (then the oldest go early).
    explicit RecordWindow(int64_t seconds, size_t most_bytes = 8u << 20);
    RecordWindow(const RecordWindow&) = delete;
    RecordWindow& operator=(const RecordWindow&) = delete;

    // Takes the record, in its place by time (equal times in the order held): its text as it
    // is where in_block (it stays until keep_own_bytes), else a copy.
    void hold(const Record& record, bool in_block) {
        // Nearly every record: in the block, not before the last one held.
        if (in_block && count_ <= mask_ && record.seconds >= newest_ &&
            (count_ == 0 || !at(count_ - 1).before(record))) {
            at(count_++) = Held{record.seconds,
                                record.nanos,
                                record.pass_through,
                                true,
                                record.text,
                                record.size,
                                0};
            bytes_ += record.size + PrefixRoom;
            newest_ = record.seconds;
            return;
        }
        hold_in_general(record, in_block);
    }
    // Empty again, for a reader of other records, with a window of seconds; its memory is kept.
    void restart(int64_t seconds);
    // Copies the texts still in the reader's block, which is about to be refilled.
    void keep_own_bytes();
    // Whether the oldest record held may go: the newest is more than the window after it, or
    // the window holds too much (bytes or records).
    bool ready() const {
        return count_ > 0 && (newest_ - front().seconds > seconds_ || bytes_ > most_bytes_ ||
                              count_ >= MostRecords);
    }
    bool empty() const { return count_ == 0; }
    // Gives the oldest record held; its text stays valid until the next hold or give.
    void give(Record& record) {
        const Held& held = front();
        record.seconds = held.seconds;
        record.nanos = held.nanos;
        record.pass_through = held.pass_through;
        record.text = held.text;
        record.size = held.size;
        bytes_ -= held.size + PrefixRoom;
        const bool copied = !held.in_block;
        const size_t block = held.block;
        head_ = (head_ + 1) & mask_;
        --count_;
        // A copy's block is let go at the next give or copy, when its text is no longer used.
        release_given();
        if (copied) given_block_ = block;
    }
    // Records that came before one held already, and were put before it.
    uint64_t moved() const { return moved_; }

  private:
    struct Held {
        int64_t seconds;
        int32_t nanos;
        bool pass_through;
        bool in_block;  // the text is the reader's
        char* text;     // PrefixRoom writable bytes before it
        size_t size;
        size_t block;  // for a copy, its block's number, counted from the first
        bool before(const Record& record) const {
            return record.seconds < seconds || (record.seconds == seconds && record.nanos < nanos);
        }
    };
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t used = 0;
        size_t live = 0;  // records held in it
    };
    // However small the records, the ring of those held stays a few MiB.
    static constexpr size_t MostRecords = 1 << 16;
    // A record is at most PrefixRoom + RecordText bytes: many fit in a block.
    static constexpr size_t BlockSize = 256 << 10;
    static_assert(BlockSize >= 8 * (PrefixRoom + RecordText));
    char* room_for(size_t size, size_t& block);
    void release(size_t block);
    void release_given() {
        if (given_block_ != NoBlock) release(given_block_);
        given_block_ = NoBlock;
    }
    static constexpr size_t NoBlock = SIZE_MAX;
    size_t given_block_ = NoBlock;  // the block of the copy given last
    void copy(Held& held);
    // The records held, oldest first, in a ring of a power of two.
    Held& at(size_t index) { return ring_[(head_ + index) & mask_]; }
    const Held& front() const { return ring_[head_]; }
    void grow();
    void hold_in_general(const Record& record, bool in_block);

    int64_t seconds_;
    size_t most_bytes_;
    std::vector<Held> ring_;
    size_t mask_ = 0;  // its size less one
    size_t head_ = 0;
    size_t count_ = 0;
    std::deque<Block> blocks_;  // blocks_[0] is block number first_block_
    size_t first_block_ = 0;
    std::unique_ptr<char[]> spare_;  // a freed block, kept for the next
    size_t bytes_ = 0;
    int64_t newest_ = INT64_MIN;
    uint64_t moved_ = 0;
};

// Here rather than in the .cpp: with a window, this is the work for every record.
inline RecordReader::Step RecordReader::next_in_window(Record& record) {
    for (;;) {
        if (window_->ready()) {
            window_->give(record);
            return Step::Record;
        }
        const Step step = take_same_second(record) ? Step::Record : next_in_general(record);
        if (step == Step::Record) {
            window_->hold(record, record.text >= block_ && record.text < block_ + BlockSize);
            stats_.moved = window_->moved();
            continue;
        }
        // At the end of what there is (for now, when following), everything held goes.
        if (!window_->empty()) {
            window_->give(record);
            return Step::Record;
        }
        return step;
    }
}

}  // namespace dayring::formats
