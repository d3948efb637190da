#include "formats/record_reader.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// The first CR or LF in [from, to), or to; harmful tells whether a NUL or 1Ah may lie before
// it (false: it certainly does not).
inline const char* find_line_end(const char* from, const char* to, bool& harmful) noexcept {
    harmful = false;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i eof = _mm_set1_epi8(0x1a);
    // Sixty-four bytes a round while they last: most lines end in the first or second.
    const auto ends_of = [&](const char* at) {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<uint64_t>(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(piece, cr), _mm_cmpeq_epi8(piece, lf)))));
    };
    const auto bad_of = [&](const char* at) {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(piece, zero), _mm_cmpeq_epi8(piece, eof)))));
    };
    while (from + 64 <= to) {
        const uint64_t ends = ends_of(from) | ends_of(from + 16) << 16 | ends_of(from + 32) << 32 |
                              ends_of(from + 48) << 48;
        const uint64_t bad = bad_of(from) | bad_of(from + 16) << 16 | bad_of(from + 32) << 32 |
                             bad_of(from + 48) << 48;
        if (ends) {
            const int at = __builtin_ctzll(ends);
            harmful |= (bad & ((uint64_t{1} << at) - 1)) != 0;
            return from + at;
        }
        harmful |= bad != 0;
        from += 64;
    }
    while (from + 16 <= to) {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const int ends =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(piece, cr), _mm_cmpeq_epi8(piece, lf)));
        const int bad = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(piece, zero), _mm_cmpeq_epi8(piece, eof)));
        if (ends) {
            const int at = __builtin_ctz(static_cast<unsigned>(ends));
            harmful |= (bad & ((1 << at) - 1)) != 0;
            return from + at;
        }
        harmful |= bad != 0;
        from += 16;
    }
#else
    harmful = true;
#endif
    for (; from < to; ++from) {
        if (*from == '\r' || *from == '\n') return from;
        harmful |= *from == '\0' || *from == '\x1a';
    }
    return to;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define DAYRING_WIDE_LINE_ENDS 1
[[gnu::target("avx2")]] inline uint64_t wide_mask(__m256i hits) noexcept {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hits)));
}

// The same, thirty-two bytes at a time, where the processor offers it.
[[gnu::target("avx2")]] const char* find_line_end_wide(const char* from, const char* to,
                                                       bool& harmful) noexcept {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    const __m256i eof = _mm256_set1_epi8(0x1a);
    bool bad_before = false;
    while (from + 64 <= to) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        const uint64_t ends =
            wide_mask(_mm256_or_si256(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(low, lf))) |
            wide_mask(_mm256_or_si256(_mm256_cmpeq_epi8(high, cr), _mm256_cmpeq_epi8(high, lf)))
                << 32;
        const uint64_t bad =
            wide_mask(_mm256_or_si256(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(low, eof))) |
            wide_mask(_mm256_or_si256(_mm256_cmpeq_epi8(high, zero), _mm256_cmpeq_epi8(high, eof)))
                << 32;
        if (ends) {
            const int at = __builtin_ctzll(ends);
            harmful = bad_before || (bad & ((uint64_t{1} << at) - 1)) != 0;
            return from + at;
        }
        bad_before |= bad != 0;
        from += 64;
    }
    const char* end = find_line_end(from, to, harmful);
    harmful |= bad_before;
    return end;
}

bool wide_line_ends_available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

inline uint64_t load_word(const char* at) noexcept {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

// Whether the line starts with the length bytes of a memo: whole words, the last one
// overlapping the one before, without a call.
inline bool same_start(const char* line, const char* memo, size_t length) noexcept {
    if (length < 8) return std::memcmp(line, memo, length) == 0;
    uint64_t differ = 0;
    for (size_t i = 0; i + 8 < length; i += 8) differ |= load_word(line + i) ^ load_word(memo + i);
    differ |= load_word(line + length - 8) ^ load_word(memo + length - 8);
    return differ == 0;
}

}  // namespace

size_t copy_harmless(const char* text, size_t size, char* out) noexcept {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i eof = _mm_set1_epi8(0x1a);
    for (; i + 16 <= size; i += 16) {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(piece, zero), _mm_cmpeq_epi8(piece, eof));
        if (_mm_movemask_epi8(bad)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), piece);
    }
#endif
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
    allocation_ = static_cast<char*>(::operator new[](BlockRoom + BlockSize, std::align_val_t{64}));
    block_ = allocation_ + BlockRoom;
#if defined(DAYRING_WIDE_LINE_ENDS)
    wide_ends_ = wide_line_ends_available();
#endif
    for (Assembly* record : {&current_, &ready_})
        record->bytes = std::make_unique<char[]>(PrefixRoom + RecordText);
    if (setup_.zone) {
        const int64_t local = setup_.zone->to_local(setup_.year_base);
        const CivilDate date = civil_from_days(floor_div(local, 86400));
        base_year_ = static_cast<int>(date.year);
        base_month_ = date.month;
    }
}

RecordReader::~RecordReader() { ::operator delete[](allocation_, std::align_val_t{64}); }

void RecordReader::resolve(const ParsedTime& time, int64_t& seconds, int32_t& nanos) {
    nanos = time.nanos;
    if (time.epoch) {
        seconds = time.epoch_seconds;
        return;
    }
    const bool memo = second_hit_;
    int64_t local;
    if (memo && second_.has_local) {
        local = second_.local;
    } else {
        int year = time.year;
        if (year < 0) year = time.month > base_month_ ? base_year_ - 1 : base_year_;
        if (year != days_year_ || time.month != days_month_ || time.day != days_day_) {
            days_ = days_from_civil(year, time.month, time.day);
            days_year_ = year, days_month_ = time.month, days_day_ = time.day;
        }
        local = days_ * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
        if (memo) second_.local = local, second_.has_local = true;
    }
    if (time.has_offset) {
        seconds = local - time.offset;
    } else if (memo && second_.has_utc) {
        seconds = second_.utc;
    } else {
        seconds = setup_.zone ? setup_.zone->to_utc(local) : local;
        if (memo) second_.utc = seconds, second_.has_utc = true;
    }
}

void RecordReader::keep_in_own_bytes(Assembly& record) {
    if (!record.view) return;
    std::memcpy(record.bytes.get() + PrefixRoom, record.view, record.size);
    record.view = nullptr;
}

void RecordReader::append(Assembly& record, std::string_view text) {
    keep_in_own_bytes(record);
    size_t take = text.size();
    if (record.size + take > RecordText) {
        take = RecordText - record.size;
        record.cut = true;
    }
    char* out = record.bytes.get() + PrefixRoom + record.size;
    // Only the line just found in the block is known to be clean.
    const bool in_block = text.data() >= block_ && text.data() < block_ + end_;
    if (clean_line_ && in_block) {
        std::memcpy(out, text.data(), take);
        record.size += take;
    } else {
        record.size += copy_harmless(text.data(), take, out);
    }
}

void RecordReader::begin_record(Assembly& record) {
    record.view = nullptr;
    record.size = 0;
    record.active = true;
    record.cut = false;
}

void RecordReader::start_record(std::string_view line, const ParsedTime& time) {
    begin_record(current_);
    resolve(time, current_.seconds, current_.nanos);
    if (!before_first_.empty()) {
        append(current_, before_first_);
        before_first_.clear();
        before_first_.shrink_to_fit();
    } else if (clean_line_ && line.size() <= RecordText && line.data() >= block_ &&
               line.data() < block_ + end_) {
        current_.view = const_cast<char*>(line.data());
        current_.size = line.size();
        ++stats_.records;
        return;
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

bool RecordReader::read_after_second(std::string_view line, size_t at, ParsedTime& time) {
    const CompiledPattern& steps = format_->steps;
    const size_t second = second_.step;
    if (!offset_.after_fraction)
        return read_time_steps(steps, second, steps.size(), line, at, time) !=
               std::string_view::npos;
    at = read_time_fraction(line, at, time);
    // The offset of the line before, byte for byte: it names the same offset.
    const size_t length = offset_.length;
    bool same = false;
    if (length > 0 && line.size() >= at + 8) {
        // The bytes of the offset only: the first in memory are the low ones on a little-endian
        // machine, the high ones elsewhere.
        const uint64_t mask = std::endian::native == std::endian::little
                                  ? ~uint64_t{0} >> (64 - 8 * length)
                                  : ~uint64_t{0} << (64 - 8 * length);
        same = ((load_word(line.data() + at) ^ load_word(offset_.bytes)) & mask) == 0;
    } else if (length > 0 && line.size() >= at + length) {
        same = std::memcmp(line.data() + at, offset_.bytes, length) == 0;
    }
    if (same) {
        time.has_offset = true;
        time.offset = offset_.offset;
        return true;
    }
    const size_t end = read_time_steps(steps, second + 1, second + 2, line, at, time);
    if (end == std::string_view::npos) return false;
    // Z, +hhmm and +hh:mm end where they end whatever follows; +hh looks at what follows.
    const size_t taken = end - at;
    if (time.has_offset && (taken == 1 || taken == 5 || taken == 6)) {
        std::memcpy(offset_.bytes, line.data() + at, taken);
        offset_.length = taken;
        offset_.offset = time.offset;
    }
    return true;
}

bool RecordReader::read_record_time(std::string_view line, ParsedTime& time) {
    second_hit_ = false;
    const size_t step = memo_.step;
    if (step == 0) return read_line_time(*format_, line, time);
    const CompiledPattern& steps = format_->steps;
    const size_t second = second_.step;
    // A line of the same second as one before: only what follows the second is read.
    if (second_.length > 0 && line.size() >= second_.length &&
        same_start(line.data(), second_.bytes, second_.length)) {
        time = second_.time;
        second_hit_ = true;
        return read_after_second(line, second_.length, time);
    }
    size_t at;
    if (memo_.length > 0 && line.size() >= memo_.length &&
        same_start(line.data(), memo_.bytes, memo_.length)) {
        time = memo_.time;
        at = memo_.length;
    } else {
        time = ParsedTime{};
        at = read_time_steps(steps, 0, step, line, 0, time);
        if (at == std::string_view::npos) return false;
        if (at <= sizeof memo_.bytes) {
            std::memcpy(memo_.bytes, line.data(), at);
            memo_.length = at;
            memo_.time = time;
        }
    }
    if (second != 0) {
        at = read_time_steps(steps, step, second, line, at, time);
        if (at == std::string_view::npos) return false;
        if (at <= sizeof second_.bytes) {
            std::memcpy(second_.bytes, line.data(), at);
            second_.length = at;
            second_.time = time;
            second_.has_local = second_.has_utc = false;
            second_hit_ = true;
        }
        return read_after_second(line, at, time);
    }
    return read_time_steps(steps, step, steps.size(), line, at, time) != std::string_view::npos;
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
        if (format_->after.empty()) {
            memo_.step = minute_step(format_->steps);
            if (memo_.step != 0) second_.step = second_step(format_->steps);
            const CompiledPattern& steps = format_->steps;
            const size_t second = second_.step;
            offset_.after_fraction =
                second != 0 && steps.size() == second + 2 && steps[second].code == 'f' &&
                (steps[second + 1].code == 'q' || steps[second + 1].code == 'z');
        }
        second_hit_ = false;
        start_record(line, time);
        return false;
    }
    if (read_record_time(line, time)) {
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
        begin_record(current_);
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
    record.text = ready_.view ? ready_.view : ready_.bytes.get() + PrefixRoom;
    record.size = ready_.size;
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
            keep_in_own_bytes(current_);
            const SourceRead read = source_.read(block_, BlockSize);
            switch (read.kind) {
                case SourceRead::Kind::Data:
                    at_ = 0;
                    end_ = read.count;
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
        bool harmful = false;
#if defined(DAYRING_WIDE_LINE_ENDS)
        const char* found = wide_ends_ ? find_line_end_wide(begin, block_ + end_, harmful)
                                       : find_line_end(begin, block_ + end_, harmful);
#else
        const char* found = find_line_end(begin, block_ + end_, harmful);
#endif
        const size_t stop = static_cast<size_t>(found - block_);
        clean_line_ = !harmful;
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
