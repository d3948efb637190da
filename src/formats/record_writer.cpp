#include "formats/record_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dayring::formats {

namespace {

// The value must lie in 0 to 99: 7 gives "07", while 100 would give a character past '9'.
inline void two_digits(char* out, int64_t value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

int64_t PrefixClock::write_new_prefix(int64_t utc, char* out) {
    second_ = utc;
    const int64_t minute = floor_div(utc, 60);
    if (minute == minute_) {
        const int64_t second = utc - minute * 60;
        std::memcpy(out, minute_text_, 15);
        two_digits(out + 15, second);
        out[17] = ' ';
        // The rest of the second's prefix is the minute's already. (Copying it back from out
        // would wait for the bytes just stored there.)
        two_digits(second_text_ + 15, second);
        second_local_ = minute_local_ + second;
        return second_local_;
    }
    const int64_t local = zone_.to_local(utc);
    const int64_t day = floor_div(local, 86400);
    if (day != day_) {
        const CivilDate date = civil_from_days(day);
        two_digits(date_, date.month);
        date_[2] = '/';
        two_digits(date_ + 3, date.day);
        date_[5] = '/';
        two_digits(date_ + 6, ((date.year % 100) + 100) % 100);
        date_[8] = ' ';
        day_ = day;
    }
    std::memcpy(out, date_, 9);
    const int64_t second_of_day = local - day * 86400;
    two_digits(out + 9, second_of_day / 3600);
    out[11] = ':';
    two_digits(out + 12, second_of_day / 60 % 60);
    out[14] = ':';
    two_digits(out + 15, second_of_day % 60);
    out[17] = ' ';
    // Only a zone whose offset is whole minutes keeps a UTC minute within one local minute.
    // and only while the offset holds to the minute's end.
    if ((local - utc) % 60 == 0 &&
        zone_.to_local(minute * 60 + 59) == minute * 60 + 59 + local - utc) {
        minute_ = minute;
        minute_local_ = local - (utc - minute * 60);
        std::memcpy(minute_text_, out, 15);
    } else {
        minute_ = INT64_MIN;
    }
    std::memcpy(second_text_, out, PrefixRoom);
    second_local_ = local;
    return local;
}

int64_t PrefixClock::stamp(Record& record) {
    if (record.pass_through) return local_time(record.seconds);
    // The 18 bytes before record.text must be writable and belong to the record.
    return write_prefix(record.seconds, record.text - PrefixRoom);
}

RecordWriter::RecordWriter(OutputSink& sink, size_t buffer)
    : sink_(sink), capacity_(std::max(buffer, PrefixRoom + RecordText + 2)) {
    buffer_ = static_cast<char*>(::operator new[](capacity_, std::align_val_t{64}));
}

RecordWriter::~RecordWriter() { ::operator delete[](buffer_, std::align_val_t{64}); }

bool RecordWriter::make_room(size_t size) {
    // After the flush the buffer holds no kept line, so it can be replaced without copying.
    if (!flush()) return false;
    if (size > capacity_) {
        // Longer than any record the reader gives: room is made for it.
        ::operator delete[](buffer_, std::align_val_t{64});
        capacity_ = size;
        buffer_ = static_cast<char*>(::operator new[](capacity_, std::align_val_t{64}));
    }
    return true;
}

bool RecordWriter::flush() {
    if (failed_) return false;
    if (used_ > 0 && !sink_.write(buffer_, used_)) failed_ = true;
    // Emptied after a failed write too: those bytes are dropped, and failed_ stays set for good.
    used_ = placed_end_ = 0;
    return !failed_;
}

}  // namespace dayring::formats
