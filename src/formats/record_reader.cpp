#include "formats/record_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dayring::formats {

namespace {

// A line longer than this is kept only in its start: its text is cut long before.
constexpr size_t LongestCarry = 64 * 1024;
constexpr size_t FirstLineShown = 200;

// Whether any of the eight bytes is 00h or 1Ah.
inline bool word_has_harmful(uint64_t word) noexcept {
    constexpr uint64_t Ones = 0x0101010101010101u;
    constexpr uint64_t Highs = 0x8080808080808080u;
    const uint64_t sub = word ^ (Ones * 0x1A);
    return (((word - Ones) & ~word) | ((sub - Ones) & ~sub)) & Highs;
}

}  // namespace

size_t copy_harmless(const char* text, size_t size, char* out) noexcept {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        if (word_has_harmful(word)) break;
        std::memcpy(out + i, &word, 8);
    }
    size_t written = i;
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == '\0') continue;
        out[written++] = c == '\x1a' ? ' ' : c;
    }
    return written;
}

RecordReader::RecordReader(ByteSource& source, const ReaderSetup& setup)
    : source_(source), setup_(setup) {
    block_ = static_cast<char*>(::operator new[](BlockSize, std::align_val_t{64}));
    for (Assembly* record : {&current_, &ready_})
        record->bytes.reserve(PrefixRoom + RecordText + 1);
    if (setup_.zone) {
        const int64_t local = setup_.zone->to_local(setup_.year_base);
        const CivilDate date = civil_from_days(floor_div(local, 86400));
        base_year_ = static_cast<int>(date.year);
        base_month_ = date.month;
    }
}

RecordReader::~RecordReader() {
    ::operator delete[](block_, std::align_val_t{64});
}

void RecordReader::resolve(const ParsedTime& time, int64_t& seconds, int32_t& nanos) {
    nanos = time.nanos;
    if (time.epoch) {
        seconds = time.epoch_seconds;
        return;
    }
    int year = time.year;
    if (year < 0) year = time.month > base_month_ ? base_year_ - 1 : base_year_;
    const int64_t local = days_from_civil(year, time.month, time.day) * 86400 + time.hour * 3600 +
                          time.minute * 60 + time.second;
    if (time.has_offset)
        seconds = local - time.offset;
    else
        seconds = setup_.zone ? setup_.zone->to_utc(local) : local;
}

void RecordReader::append(Assembly& record, std::string_view text) {
    const size_t used = record.bytes.size() - PrefixRoom;
    size_t take = text.size();
    if (used + take > RecordText) {
        take = RecordText - used;
        record.cut = true;
    }
    if (take == 0) return;
    const size_t old = record.bytes.size();
    record.bytes.resize(old + take);
    const size_t written = copy_harmless(text.data(), take, record.bytes.data() + old);
    record.bytes.resize(old + written);
}

void RecordReader::start_record(std::string_view line, const ParsedTime& time) {
    current_.bytes.assign(PrefixRoom, ' ');
    current_.active = true;
    current_.cut = false;
    resolve(time, current_.seconds, current_.nanos);
    if (!before_first_.empty()) {
        append(current_, before_first_);
        before_first_.clear();
        before_first_.shrink_to_fit();
    }
    append(current_, line);
    ++stats_.records;
}

// Moves the record in hand to ready_.
bool RecordReader::flush_record() {
    if (!current_.active) return false;
    if (current_.cut) ++stats_.cut;
    std::swap(current_, ready_);
    current_.active = false;
    has_ready_ = true;
    last_seconds_ = ready_.seconds;
    last_nanos_ = ready_.nanos;
    return true;
}

bool RecordReader::take_line(std::string_view line) {
    if (line.empty()) return false;
    if (stats_.first_line.empty() && lines_seen_ == 0 && !format_)
        stats_.first_line.assign(line.substr(0, FirstLineShown));
    ParsedTime time;
    if (!format_) {
        format_ = recognise_line(setup_.formats, line, time);
        if (!format_) {
            ++lines_seen_;
            ++stats_.joined;
            if (before_first_.size() < RecordText) {
                before_first_.append(line.substr(0, RecordText));
                before_first_.push_back(' ');
            }
            if (lines_seen_ >= DetectionLines) {
                stats_.unknown_format = true;
                ended_ = true;
            }
            return false;
        }
        stats_.format = format_;
        start_record(line, time);
        return false;
    }
    if (read_line_time(*format_, line, time)) {
        const bool completed = flush_record();
        start_record(line, time);
        return completed;
    }
    ++stats_.joined;
    if (current_.active) {
        append(current_, " ");
        append(current_, line);
        return false;
    }
    if (given_any_) {
        // The record it belongs to was given already (a followed file paused after it): the
        // line becomes a record of that record's time.
        current_.bytes.assign(PrefixRoom, ' ');
        current_.active = true;
        current_.cut = false;
        current_.seconds = last_seconds_;
        current_.nanos = last_nanos_;
        append(current_, line);
        return false;
    }
    if (before_first_.size() < RecordText) {
        before_first_.append(line.substr(0, RecordText));
        before_first_.push_back(' ');
    }
    return false;
}

void RecordReader::give(Record& record) {
    has_ready_ = false;
    given_any_ = true;
    record.seconds = ready_.seconds;
    record.nanos = ready_.nanos;
    record.text = ready_.bytes.data() + PrefixRoom;
    record.size = ready_.bytes.size() - PrefixRoom;
    record.pass_through = format_ && format_->pass_through;
}

RecordReader::Step RecordReader::next(Record& record) {
    for (;;) {
        if (has_ready_) {
            give(record);
            return Step::Record;
        }
        if (ended_) {
            if (flush_record()) continue;
            if (!format_ && lines_seen_ > 0) stats_.unknown_format = true;
            return Step::End;
        }
        if (at_ == end_) {
            const SourceRead read = source_.read(block_, BlockSize);
            switch (read.kind) {
                case SourceRead::Kind::Data:
                    at_ = 0;
                    end_ = read.count;
                    next_lf_ = 0;
                    if (skip_lf_ && end_ > 0 && block_[0] == '\n') at_ = 1;
                    if (end_ > 0) skip_lf_ = false;
                    continue;
                case SourceRead::Kind::Restart:
                    skip_lf_ = false;
                    if (!carry_.empty() && take_line(carry_)) {
                        carry_.clear();
                        continue;
                    }
                    carry_.clear();
                    continue;
                case SourceRead::Kind::Failed:
                    stats_.failure = read.message;
                    [[fallthrough]];
                case SourceRead::Kind::End:
                    if (setup_.follow && read.kind == SourceRead::Kind::End) {
                        // A line still being written waits for its end.
                        if (flush_record()) continue;
                        return Step::Waiting;
                    }
                    ended_ = true;
                    if (!carry_.empty()) {
                        take_line(carry_);
                        carry_.clear();
                    }
                    continue;
            }
        }
        // The next line end in the block: the first CR or LF.
        const char* begin = block_ + at_;
        if (next_lf_ <= at_) {
            const void* lf = std::memchr(begin, '\n', end_ - at_);
            next_lf_ = lf ? static_cast<size_t>(static_cast<const char*>(lf) - block_) : end_;
        }
        const void* cr = std::memchr(begin, '\r', next_lf_ - at_);
        const size_t stop =
            cr ? static_cast<size_t>(static_cast<const char*>(cr) - block_) : next_lf_;
        if (stop == end_) {
            // The line goes on in the next block.
            const size_t room = LongestCarry - std::min(LongestCarry, carry_.size());
            carry_.append(begin, std::min(room, end_ - at_));
            at_ = end_;
            continue;
        }
        std::string_view line(begin, stop - at_);
        at_ = stop + 1;
        if (block_[stop] == '\r') {
            if (at_ < end_) {
                if (block_[at_] == '\n') ++at_;
            } else {
                skip_lf_ = true;
            }
        }
        bool completed;
        if (!carry_.empty()) {
            const size_t room = LongestCarry - std::min(LongestCarry, carry_.size());
            carry_.append(line.data(), std::min(room, line.size()));
            completed = take_line(carry_);
            carry_.clear();
        } else {
            completed = take_line(line);
        }
        if (completed) continue;
    }
}

}  // namespace dayring::formats
