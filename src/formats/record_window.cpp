#include "formats/record_window.h"

#include <cstring>

namespace dayring::formats {

RecordWindow::RecordWindow(int64_t seconds, size_t most_bytes)
    : seconds_(seconds), most_bytes_(most_bytes), ring_(64), mask_(63) {}

void RecordWindow::restart(int64_t seconds) {
    seconds_ = seconds;
    head_ = count_ = 0;
    for (Block& block : blocks_)
        if (!spare_) spare_ = std::move(block.bytes);
    blocks_.clear();
    first_block_ = 0;
    given_block_ = NoBlock;
    bytes_ = 0;
    newest_ = INT64_MIN;
    moved_ = 0;
}

char* RecordWindow::room_for(size_t size, size_t& block) {
    release_given();
    const size_t need = PrefixRoom + size;
    if (blocks_.empty() || blocks_.back().used + need > BlockSize) {
        Block fresh;
        // Only the bytes of the texts copied are read.
        fresh.bytes =
            spare_ ? std::move(spare_) : std::make_unique_for_overwrite<char[]>(BlockSize);
        blocks_.push_back(std::move(fresh));
    }
    Block& last = blocks_.back();
    char* text = last.bytes.get() + last.used + PrefixRoom;
    last.used += need;
    ++last.live;
    block = first_block_ + blocks_.size() - 1;
    return text;
}

// A block none of whose records is held any more goes, unless records are still being added
// to it; the first such block is kept for reuse.
void RecordWindow::release(size_t block) {
    --blocks_[block - first_block_].live;
    while (blocks_.size() > 1 && blocks_.front().live == 0) {
        if (!spare_) spare_ = std::move(blocks_.front().bytes);
        blocks_.pop_front();
        ++first_block_;
    }
    if (blocks_.size() == 1 && blocks_.front().live == 0) blocks_.front().used = 0;
}

void RecordWindow::copy(Held& held) {
    char* text = room_for(held.size, held.block);
    std::memcpy(text, held.text, held.size);
    held.text = text;
    held.in_block = false;
}

void RecordWindow::keep_own_bytes() {
    for (size_t i = 0; i < count_; ++i)
        if (at(i).in_block) copy(at(i));
}

void RecordWindow::grow() {
    std::vector<Held> larger(ring_.size() * 2);
    for (size_t i = 0; i < count_; ++i) larger[i] = at(i);
    ring_ = std::move(larger);
    mask_ = ring_.size() - 1;
    head_ = 0;
}

void RecordWindow::hold_in_general(const Record& record, bool in_block) {
    Held held{record.seconds, record.nanos, record.pass_through, true, record.text, record.size, 0};
    if (!in_block) copy(held);
    bytes_ += record.size + PrefixRoom;
    if (count_ == ring_.size()) grow();
    // A record more than the window late stays where it stands.
    if (count_ == 0 || !at(count_ - 1).before(record) || newest_ - record.seconds > seconds_) {
        at(count_++) = held;
        if (record.seconds > newest_) newest_ = record.seconds;
        return;
    }
    // Ran backwards: after the last record held that is not later than it. The texts held are
    // copied first, since this one's prefix takes the bytes before it.
    ++moved_;
    keep_own_bytes();
    size_t place = count_;
    while (place > 0 && at(place - 1).before(record)) {
        at(place) = at(place - 1);
        --place;
    }
    at(place) = held;
    ++count_;
}

}  // namespace dayring::formats
