#include "log/record_pipeline.h"

#include <cstring>

#include "platform/quiet_thread.h"

namespace dayring {

namespace {

// Whether the channel's next read or end test may ask the host for bytes: no line end lies in
// its buffer before the last byte (a CR there needs the next byte to see whether a LF follows).
bool may_refill(const InputChannel& channel) {
    if (channel.next + 1 >= channel.count) return true;
    return std::memchr(channel.buffer + channel.next, '\r', channel.count - channel.next - 1) ==
           nullptr;
}

// The line's head is copied in one piece where the line is long enough, as nearly all are.
LineRecord line_record_of(const LogRecord& record) {
    LineRecord line;
    const size_t size = record.line.size();
    if (size >= LineRecord::HeadSize) {
        std::memcpy(line.head, record.line.data(), LineRecord::HeadSize);
        line.length = LineRecord::HeadSize;
    } else {
        std::memcpy(line.head, record.line.data(), size);
        line.length = static_cast<uint32_t>(size);
    }
    line.match = record.match;
    return line;
}

}  // namespace

RecordPipeline::RecordPipeline(TextFiles& files, const PatternMatcher& matcher)
    : files_(files),
      matcher_(matcher),
      ring_(std::make_unique<Batch[]>(Batches)),
      reader_(start_quiet_thread([this] { read_log(); })) {}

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
}

std::span<const LineRecord> RecordPipeline::next() {
    for (;;) {
        if (held_ != nullptr) {
            if (held_->error) std::rethrow_exception(held_->error);
            if (held_->last) return {};
            std::lock_guard lock(mutex_);
            ++released_;
            held_ = nullptr;
            freed_.notify_one();
        }
        {
            std::unique_lock lock(mutex_);
            handed_over_.wait(lock, [&] { return filled_ > released_; });
            held_ = &ring_[released_ % Batches];
        }
        if (held_->count > 0) return {held_->records.data(), held_->count};
    }
}

// A free batch of the ring to fill, once the caller has released one; null when the pipeline
// stops.
RecordPipeline::Batch* RecordPipeline::free_batch() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return stopping_ || filled_ - released_ < Batches; });
    if (stopping_) return nullptr;
    Batch* batch = &ring_[filled_ % Batches];
    batch->count = 0;
    batch->last = false;
    batch->error = nullptr;
    return batch;
}

void RecordPipeline::hand_over() {
    std::lock_guard lock(mutex_);
    ++filled_;
    handed_over_.notify_one();
}

// The loop of the record-by-record reading, on the reading thread: read a record, then test for
// the end. A batch is handed over when it is full, and also, on a log that cannot be seeked,
// whenever the read buffer is used up, since the next read may wait long for its bytes.
void RecordPipeline::read_log() {
    struct Ended {
        RecordPipeline& pipeline;
        ~Ended() {
            std::lock_guard lock(pipeline.mutex_);
            pipeline.reading_ended_ = true;
        }
    } ended{*this};
    writing_ = free_batch();
    if (writing_ == nullptr) return;
    const InputChannel* channel = files_.channel(FileChannel);
    const bool may_wait = channel != nullptr && !channel->seekable;
    try {
        LogReader log(files_, matcher_);
        LogRecord record;
        for (;;) {
            log.read_without_time(record);
            writing_->records[writing_->count++] = line_record_of(record);
            if (writing_->count == BatchRecords ||
                (may_wait && !log.holds_lines() && may_refill(*channel))) {
                hand_over();
                writing_ = free_batch();
                if (writing_ == nullptr) return;
            }
            if (log.at_end()) break;
        }
        writing_->last = true;
    } catch (...) {
        writing_->error = std::current_exception();
    }
    hand_over();
}

}  // namespace dayring
