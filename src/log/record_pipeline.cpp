#include "log/record_pipeline.h"

#include <algorithm>
#include <cstring>

namespace dayring {

namespace {

// Whether the channel's next read or end test may ask the host for bytes: no line end lies in
// its buffer before the last byte (a CR there needs the next byte to see whether a LF follows).
bool may_refill(const InputChannel& channel) {
    if (channel.next + 1 >= channel.count) return true;
    return std::memchr(channel.buffer + channel.next, '\r', channel.count - channel.next - 1) ==
           nullptr;
}

}  // namespace

// The line's bytes go to the batch's store for the caller to match; a line too long for what is
// left of the store is matched here.
void RecordPipeline::leave_to_caller(std::string_view bytes, LineRecord& line) {
    if (bytes.size() > StoreSize - writing_->stored) {
        line.match = matcher_.first_match(bytes);
        return;
    }
    std::memcpy(writing_->store.data() + writing_->stored, bytes.data(), bytes.size());
    line.bytes_at = static_cast<uint32_t>(writing_->stored);
    line.bytes_length = static_cast<uint32_t>(bytes.size());
    writing_->stored += bytes.size();
    ++writing_->left;
}

RecordPipeline::RecordPipeline(TextFiles& files, const PatternMatcher& matcher)
    : files_(files),
      matcher_(matcher),
      share_(matcher.shareable()),
      ring_(std::make_unique_for_overwrite<Batch[]>(Batches)),
      watch_(files.read_watch()),
      deliveries_(watch_) {
    const InputChannel* channel = files_.channel(FileChannel);
    if (watch_ != nullptr && channel != nullptr && channel->wait_descriptor >= 0)
        handed_over_signal_ = std::make_unique<WakeSignal>();
    // The relay stands in even without a watch: it is how the reading learns that a read of a
    // pipe is about to wait.
    files_.set_read_watch(&relay_);
    try {
        reader_ = start_quiet_thread([this] { read_log(); });
    } catch (...) {
        files_.set_read_watch(watch_);
        throw;
    }
}

void RecordPipeline::Relay::before_read(int16_t channel, int descriptor) {
    // On the reading thread, the log's; another channel is the caller's.
    if (channel == FileChannel)
        pipeline_.hand_over_before_wait(descriptor);
    else if (pipeline_.watch_ != nullptr)
        pipeline_.watch_->before_read(channel, descriptor);
}

void RecordPipeline::Relay::delivered(int16_t channel, std::string_view bytes) {
    RecordPipeline& p = pipeline_;
    if (!p.deliveries_.telling()) return;
    if (channel != FileChannel) {
        p.watch_->delivered(channel, bytes);
        return;
    }
    // On the reading thread, which alone moves filled_ and writes the batch. Without a batch
    // yet, the bytes come before the first record of the next one.
    p.deliveries_.keep(bytes, p.filled_, p.writing_ != nullptr ? p.writing_->count : 0);
}

DeliveryRelay::DeliveryRelay(ReadWatch* watch)
    : watch_(watch),
      bytes_(watch != nullptr ? std::make_unique_for_overwrite<char[]>(TellsFirstBytes) : nullptr) {
}

void DeliveryRelay::keep(std::string_view bytes, size_t batch, size_t record) {
    if (watch_ == nullptr) return;
    std::lock_guard lock(mutex_);
    if (bytes.empty()) {
        // The end, told once however often it is met.
        if (!deliveries_.empty() && deliveries_.back().size == 0) return;
    } else {
        bytes = bytes.substr(0, TellsFirstBytes - size_);
        if (bytes.empty()) return;
        std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    }
    deliveries_.push_back({batch, record, size_, bytes.size()});
    size_ += bytes.size();
}

void DeliveryRelay::tell_up_to(size_t batch, size_t record) {
    if (watch_ == nullptr) return;
    for (;;) {
        Delivery delivery;
        {
            std::lock_guard lock(mutex_);
            if (told_ == deliveries_.size()) return;
            delivery = deliveries_[told_];
            if (delivery.batch > batch || (delivery.batch == batch && delivery.record > record))
                return;
            ++told_;
        }
        watch_->delivered(FileChannel, {bytes_.get() + delivery.at, delivery.size});
    }
}

size_t DeliveryRelay::stop_before(size_t batch, size_t from, size_t end) {
    if (watch_ == nullptr) return end;
    std::lock_guard lock(mutex_);
    for (size_t k = told_; k < deliveries_.size(); ++k) {
        const Delivery& delivery = deliveries_[k];
        if (delivery.batch != batch) break;
        if (delivery.record > from) return std::min(end, delivery.record);
    }
    return end;
}

// A read of the log is about to be made: when it would wait, the records read so far are handed
// over first, however few, so that the caller draws them while the log is quiet.
void RecordPipeline::hand_over_before_wait(int descriptor) {
    if (writing_ == nullptr || writing_->count == 0 || readable_now(descriptor)) return;
    hand_over();
    writing_ = nullptr;
}

// The held batch's records from the next one handed out up to the next kept delivery.
std::span<const LineRecord> RecordPipeline::hand_out() {
    size_t end = deliveries_.stop_before(held_number_, handed_, held_->count);
    // The times of day are worked out here, which keeps the reading side, the busier one, to
    // reading and matching; an error one raises comes after the records before it.
    for (size_t k = handed_; k < end; ++k) {
        try {
            held_->records[k].set_time_of_day();
        } catch (...) {
            if (k == handed_) throw;
            end = k;
            break;
        }
    }
    const std::span<const LineRecord> records(held_->records.data() + handed_, end - handed_);
    handed_ = end;
    return records;
}

RecordPipeline::~RecordPipeline() {
    bool ended;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ended = reading_ended_;
    }
    freed_.notify_all();
    // The reading thread may be waiting for bytes that never come; only the host can end that.
    if (!ended) files_.interrupt_reads();
    reader_.join();
    if (!ended) files_.resume_reads();
    files_.set_read_watch(watch_);
}

std::span<const LineRecord> RecordPipeline::next() {
    for (;;) {
        if (held_ != nullptr) {
            deliveries_.tell_up_to(held_number_, handed_);
            if (handed_ < held_->count) return hand_out();
            if (held_->error) std::rethrow_exception(held_->error);
            if (held_->last) return {};
            std::lock_guard lock(mutex_);
            ++released_;
            held_ = nullptr;
            freed_.notify_one();
        }
        {
            std::unique_lock lock(mutex_);
            if (filled_ == released_) wait_for_batch(lock);
            held_number_ = released_;
            held_ = &ring_[released_ % Batches];
        }
        handed_ = 0;
        if (held_->left > 0) match_left_lines(*held_);
    }
}

// Every record handed over has been taken. On a log whose reads may wait, the wait is the
// watch's, as a read of the log made here would have been: first it is told of every delivery so
// far, which all come before the records still to come, then it waits on the signal, keeping the
// picture alive, and may end the program meanwhile.
void RecordPipeline::wait_for_batch(std::unique_lock<std::mutex>& lock) {
    caller_waited_ = true;
    if (handed_over_signal_) {
        signal_wanted_ = true;
        lock.unlock();
        deliveries_.tell_up_to(static_cast<size_t>(-1), 0);
        watch_->before_read(FileChannel, handed_over_signal_->descriptor());
        lock.lock();
    }
    handed_over_.wait(lock, [&] { return filled_ > released_; });
    if (handed_over_signal_) {
        signal_wanted_ = false;
        handed_over_signal_->clear();
    }
}

// The lines left to the caller lie in order in the batch's store: they are matched in one pass.
void RecordPipeline::match_left_lines(Batch& batch) {
    size_t left = 0;
    for (size_t k = 0; k < batch.count; ++k) {
        const LineRecord& line = batch.records[k];
        if (line.match == Unmatched)
            left_lines_[left++] =
                std::string_view(batch.store.data() + line.bytes_at, line.bytes_length);
    }
    matcher_.first_matches(std::span(left_lines_.data(), left),
                           std::span(left_matches_.data(), left));
    left = 0;
    for (size_t k = 0; k < batch.count; ++k)
        if (batch.records[k].match == Unmatched) batch.records[k].match = left_matches_[left++];
}

// A free batch of the ring to fill, once the caller has released one; null when the pipeline
// stops.
RecordPipeline::Batch* RecordPipeline::free_batch() {
    std::unique_lock lock(mutex_);
    if (!stopping_ && filled_ - released_ == Batches) {
        // The caller is behind: it has enough of its own to do.
        share_.reading_waited();
        freed_.wait(lock, [&] { return stopping_ || filled_ - released_ < Batches; });
    }
    if (stopping_) return nullptr;
    Batch* batch = &ring_[filled_ % Batches];
    batch->count = 0;
    batch->stored = 0;
    batch->left = 0;
    batch->last = false;
    batch->error = nullptr;
    return batch;
}

// The batch to write into, taken when the next record needs it; false when the pipeline stops.
bool RecordPipeline::take_free_batch() {
    if (writing_ == nullptr) writing_ = free_batch();
    return writing_ != nullptr;
}

void RecordPipeline::hand_over() {
    std::lock_guard lock(mutex_);
    ++filled_;
    // The caller had to wait: it can take a larger share of the matching.
    if (caller_waited_) share_.caller_waited();
    caller_waited_ = false;
    if (signal_wanted_) handed_over_signal_->raise();
    handed_over_.notify_one();
}

// The loop of the record-by-record reading, on the reading thread: read a record, then test for
// the end. A batch is handed over when it is full, and before a read of the log that would wait
// (hand_over_before_wait). A log that cannot be seeked and offers no descriptor to ask whether a
// read would wait hands over before every read that may ask the host for bytes.
void RecordPipeline::read_log() {
    struct Ended {
        RecordPipeline& pipeline;
        ~Ended() {
            std::lock_guard lock(pipeline.mutex_);
            pipeline.reading_ended_ = true;
        }
    } ended{*this};
    const InputChannel* channel = files_.channel(FileChannel);
    const bool before_every_read =
        channel != nullptr && !channel->seekable && channel->wait_descriptor < 0;
    try {
        LogReader log(files_, matcher_);
        LogRecord record;
        for (;;) {
            if (!log.holds_lines()) log.match_runs(!share_.leave_next_run());
            log.read_without_time(record);
            if (!take_free_batch()) return;
            LineRecord& line = writing_->records[writing_->count++];
            line = line_record_of(record.line, record.match);
            if (line.match == Unmatched) leave_to_caller(record.line, line);
            if (writing_->count == BatchRecords ||
                (before_every_read && !log.holds_lines() && may_refill(*channel))) {
                hand_over();
                writing_ = nullptr;
            }
            if (log.at_end()) break;
        }
        if (!take_free_batch()) return;
        writing_->last = true;
    } catch (...) {
        if (!take_free_batch()) return;
        writing_->error = std::current_exception();
    }
    hand_over();
}

}  // namespace dayring
