#include "formats/record_writer.h"

#include <cstring>
#include <new>

namespace dayring::formats {

namespace {

inline void two_digits(char* out, int64_t value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

int64_t PrefixClock::write_prefix(int64_t utc, char* out) {
    const int64_t minute = floor_div(utc, 60);
    if (minute == minute_) {
        const int64_t second = utc - minute * 60;
        std::memcpy(out, minute_text_, 15);
        two_digits(out + 15, second);
        out[17] = ' ';
        return minute_local_ + second;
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
    if ((local - utc) % 60 == 0) {
        minute_ = minute;
        minute_local_ = local - (utc - minute * 60);
        std::memcpy(minute_text_, out, 15);
    } else {
        minute_ = INT64_MIN;
    }
    return local;
}

int64_t PrefixClock::stamp(Record& record) {
    if (record.pass_through) return zone_.to_local(record.seconds);
    return write_prefix(record.seconds, record.text - PrefixRoom);
}

RecordWriter::RecordWriter(OutputSink& sink, size_t buffer)
    : sink_(sink),
      buffer_(static_cast<char*>(::operator new[](buffer, std::align_val_t{64}))),
      capacity_(buffer) {}

RecordWriter::~RecordWriter() { ::operator delete[](buffer_, std::align_val_t{64}); }

bool RecordWriter::put(const char* bytes, size_t size) {
    if (failed_) return false;
    if (used_ + size > capacity_) {
        if (!flush()) return false;
        if (size > capacity_) {
            if (!sink_.write(bytes, size)) failed_ = true;
            return !failed_;
        }
    }
    std::memcpy(buffer_ + used_, bytes, size);
    used_ += size;
    return true;
}

bool RecordWriter::write(const Record& record) {
    const char* start = record.pass_through ? record.text : record.text - PrefixRoom;
    const size_t size = record.size + (record.pass_through ? 0 : PrefixRoom);
    if (used_ + size + 2 <= capacity_ && !failed_) {
        std::memcpy(buffer_ + used_, start, size);
        buffer_[used_ + size] = '\r';
        buffer_[used_ + size + 1] = '\n';
        used_ += size + 2;
        return true;
    }
    return put(start, size) && put("\r\n", 2);
}

bool RecordWriter::flush() {
    if (failed_) return false;
    if (used_ > 0 && !sink_.write(buffer_, used_)) failed_ = true;
    used_ = 0;
    return !failed_;
}

}  // namespace dayring::formats
