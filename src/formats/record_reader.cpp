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

// Writes base plus the position of every set bit of bits to ends from count on, in order, and
// gives the new count. Two are written whatever there are, without a branch per position (a
// chunk of a log rarely holds more than two line ends): ends has room for two beyond the last.
inline size_t put_positions(uint32_t* ends, size_t count, size_t base, uint64_t bits) noexcept {
    const int total = std::popcount(bits);
    uint32_t* out = ends + count;
    const auto at = static_cast<uint32_t>(base);
    out[0] = at + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
    out[1] = at + static_cast<uint32_t>(std::countr_zero(bits));
    bits &= bits - 1;
    for (int i = 2; i < total; ++i) {
        out[i] = at + static_cast<uint32_t>(std::countr_zero(bits));
        bits &= bits - 1;
    }
    return count + static_cast<size_t>(total);
}

// The line ends (CR and LF) and the harmful bytes (NUL and 1Ah) among the 64 bytes at at, as
// bits.
inline void chunk_masks(const char* at, uint64_t& ends, uint64_t& bad) noexcept {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i eof = _mm_set1_epi8(0x1a);
    ends = 0;
    bad = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        const auto bits = [](__m128i hits) {
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
        };
        ends |= bits(_mm_or_si128(_mm_cmpeq_epi8(piece, cr), _mm_cmpeq_epi8(piece, lf))) << 16 * i;
        bad |= bits(_mm_or_si128(_mm_cmpeq_epi8(piece, zero), _mm_cmpeq_epi8(piece, eof)))
               << 16 * i;
    }
#else
    ends = 0;
    bad = 0;
    for (int i = 0; i < 64; ++i) {
        ends |= uint64_t{at[i] == '\r' || at[i] == '\n'} << i;
        bad |= uint64_t{at[i] == '\0' || at[i] == '\x1a'} << i;
    }
#endif
}

// Keeps the bits of a chunk's first size bytes, for the last chunk of a window.
inline void keep_first(uint64_t& ends, uint64_t& bad, size_t size) noexcept {
    if (size >= 64) return;
    const uint64_t keep = (uint64_t{1} << size) - 1;
    ends &= keep;
    bad &= keep;
}

// The positions of the line ends in [from, to) of the block, in order, written to ends; gives
// their count. bad_end becomes the end of the last chunk holding a harmful byte, if there is one.
// The block has 64 readable bytes after to; ends has room for to - from + 2 positions.
size_t index_line_ends(const char* block, size_t from, size_t to, uint32_t* ends,
                       size_t& bad_end) noexcept {
    size_t count = 0;
    for (size_t base = from; base < to; base += 64) {
        uint64_t line_ends, bad;
        chunk_masks(block + base, line_ends, bad);
        keep_first(line_ends, bad, to - base);
        if (bad) bad_end = base + 64;
        count = put_positions(ends, count, base, line_ends);
    }
    return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define DAYRING_WIDE_LINE_ENDS 1
[[gnu::target("avx2,popcnt,bmi")]] inline uint64_t wide_mask(__m256i hits) noexcept {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hits)));
}

// The same, thirty-two bytes at a time, where the processor offers it (and counts and finds
// bits in one instruction, as every processor with these vectors does).
[[gnu::target("avx2,popcnt,bmi")]] size_t index_line_ends_wide(const char* block, size_t from,
                                                               size_t to, uint32_t* ends,
                                                               size_t& bad_end) noexcept {
    // A byte is a line end when it equals the entry its low four bits pick from this table,
    // and harmful when it equals the one from the second: a byte with its high bit set picks 0,
    // which it never equals.
    constexpr char No = static_cast<char>(0xFF);
    const __m256i end_table =
        _mm256_setr_epi8(No, No, No, No, No, No, No, No, No, No, '\n', No, No, '\r', No, No, No, No,
                         No, No, No, No, No, No, No, No, '\n', No, No, '\r', No, No);
    const __m256i bad_table =
        _mm256_setr_epi8(0, No, No, No, No, No, No, No, No, No, 0x1a, No, No, No, No, No, 0, No, No,
                         No, No, No, No, No, No, No, 0x1a, No, No, No, No, No);
    size_t count = 0;
    for (size_t base = from; base < to; base += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + base));
        const __m256i high =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + base + 32));
        uint64_t line_ends =
            wide_mask(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(end_table, low), low)) |
            wide_mask(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(end_table, high), high)) << 32;
        const __m256i bad_low = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(bad_table, low), low);
        const __m256i bad_high = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(bad_table, high), high);
        const __m256i harmful = _mm256_or_si256(bad_low, bad_high);
        if (!_mm256_testz_si256(harmful, harmful)) {
            uint64_t bad = wide_mask(bad_low) | wide_mask(bad_high) << 32;
            keep_first(line_ends, bad, to - base);
            if (bad) bad_end = base + 64;
        } else {
            uint64_t none = 0;
            keep_first(line_ends, none, to - base);
        }
        count = put_positions(ends, count, base, line_ends);
    }
    return count;
}

bool wide_line_ends_available() {
    static const bool available = __builtin_cpu_supports("avx2") &&
                                  __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
    return available;
}
#endif

using detail::load_word;
using detail::same_start;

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
    // The chunks of a window are read whole: 64 bytes after the block can be read too.
    if (setup.block_memory) {
        allocation_ = setup.block_memory;
        block_ = allocation_ + BlockRoom;
    }
    ReaderMemory* memory = setup.memory;
    // Only the ends found are read.
    if (memory && memory->line_ends)
        line_ends_ = std::move(memory->line_ends);
    else
        line_ends_ = std::make_unique_for_overwrite<uint32_t[]>(Window + 2);
#if defined(DAYRING_WIDE_LINE_ENDS)
    wide_ends_ = wide_line_ends_available();
#endif
    // Only the bytes of the texts assembled are read.
    for (int i = 0; i < 2; ++i) {
        Assembly& record = i == 0 ? current_ : ready_;
        if (memory && memory->texts[i])
            record.bytes = std::move(memory->texts[i]);
        else
            record.bytes = std::make_unique_for_overwrite<char[]>(PrefixRoom + RecordText);
    }
    if (setup_.reorder > 0) {
        if (memory && memory->window) {
            window_ = std::move(memory->window);
            window_->restart(setup_.reorder);
        } else {
            window_ = std::make_unique<RecordWindow>(setup_.reorder);
        }
    }
    if (setup_.zone) {
        const int64_t local = setup_.zone->to_local(setup_.year_base);
        const CivilDate date = civil_from_days(floor_div(local, 86400));
        base_year_ = static_cast<int>(date.year);
        base_month_ = date.month;
    }
}

RecordReader::~RecordReader() {
    if (allocation_ && !setup_.block_memory) ::operator delete[](allocation_, std::align_val_t{64});
    if (ReaderMemory* memory = setup_.memory) {
        memory->line_ends = std::move(line_ends_);
        memory->texts[0] = std::move(current_.bytes);
        memory->texts[1] = std::move(ready_.bytes);
        if (window_) memory->window = std::move(window_);
    }
}

ReaderMemory::ReaderMemory() = default;
ReaderMemory::~ReaderMemory() = default;

int64_t RecordReader::local_of(const ParsedTime& time) {
    int year = time.year;
    if (year < 0) year = time.month > base_month_ ? base_year_ - 1 : base_year_;
    if (year != days_year_ || time.month != days_month_ || time.day != days_day_) {
        days_ = days_from_civil(year, time.month, time.day);
        days_year_ = year, days_month_ = time.month, days_day_ = time.day;
    }
    return days_ * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

bool names_a_day(const ParsedTime& time, int base_year, int base_month) noexcept {
    if (time.epoch || time.day <= 28) return true;
    const int year = time.year >= 0            ? time.year
                     : time.month > base_month ? base_year - 1
                                               : base_year;
    return real_date(year, time.month, time.day);
}

bool RecordReader::settle_time(ParsedTime& time) {
    if (time.epoch) return true;
    if (time.second == 60) time.second = 59;
    if (names_a_day(time, base_year_, base_month_)) return true;
    ++stats_.impossible;
    memo_.length = 0;
    memo_.has_local = false;
    second_.length = 0;
    second_.has_local = second_.has_utc = false;
    second_hit_ = false;
    return false;
}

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
        local = local_of(time);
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
    // What it held was given already: only a record in hand may be taken as a view.
    current_.active = false;
    current_.view = nullptr;
    has_ready_ = true;
    last_seconds_ = ready_.seconds;
    last_nanos_ = ready_.nanos;
    return true;
}

bool RecordReader::read_after_second(std::string_view line, size_t at, ParsedTime& time) {
    const CompiledPattern& steps = format_->steps;
    const size_t second = second_.step;
    if (!offset_.after_fraction) {
        if (!tail_.usable)
            return read_time_steps(steps, second, steps.size(), line, at, time) !=
                   std::string_view::npos;
        if (tail_.length > 0 && line.size() >= at + tail_.length &&
            std::memcmp(line.data() + at, tail_.bytes, tail_.length) == 0) {
            time.has_offset = tail_.has_offset;
            time.offset = tail_.offset;
            return true;
        }
        const size_t end = read_time_steps(steps, second, steps.size(), line, at, time);
        if (end == std::string_view::npos) return false;
        if (end - at <= sizeof tail_.bytes) {
            tail_.length = end - at;
            std::memcpy(tail_.bytes, line.data() + at, tail_.length);
            tail_.has_offset = time.has_offset;
            tail_.offset = time.offset;
        }
        return true;
    }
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

size_t RecordReader::time_start(std::string_view line) const {
    const std::string& after = format_->after;
    if (after.empty()) return 0;
    if (after.size() == 1) {
        const void* found = std::memchr(line.data(), after[0], line.size());
        return found ? static_cast<size_t>(static_cast<const char*>(found) - line.data()) + 1
                     : std::string_view::npos;
    }
    const size_t at = line.find(after);
    return at == std::string_view::npos ? at : at + after.size();
}

bool RecordReader::read_record_time(std::string_view line, ParsedTime& time) {
    second_hit_ = false;
    const size_t step = memo_.step;
    if (step == 0) return read_line_time(*format_, line, time);
    // The memos hold the bytes from the time's start, wherever in the line it stands.
    if (!format_->after.empty()) {
        const size_t start = line.data() == found_for_ ? found_at_ : time_start(line);
        found_for_ = nullptr;
        if (start == std::string_view::npos) return false;
        line.remove_prefix(start);
    }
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
            memo_.has_local = false;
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
        if (!format_ || !settle_time(time)) {
            format_ = nullptr;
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
        if (format_->structure == LineStructure::Text) {
            memo_.step = minute_step(format_->steps);
            if (memo_.step != 0) second_.step = second_step(format_->steps);
            const CompiledPattern& steps = format_->steps;
            const size_t second = second_.step;
            offset_.after_fraction =
                second != 0 && steps.size() == second + 2 && steps[second].code == 'f' &&
                (steps[second + 1].code == 'q' || steps[second + 1].code == 'z');
            tail_.usable = second != 0 && steps.size() > second && steps.back().code == 0 &&
                           std::all_of(steps.begin() + static_cast<ptrdiff_t>(second), steps.end(),
                                       [](const TimeStep& step) {
                                           return step.code == 0 || step.code == ' ' ||
                                                  step.code == 'z' || step.code == 'q';
                                       });
            if (second != 0) {
                between_length_ = 0;
                for (size_t i = memo_.step; i + 1 < second; ++i)
                    if (between_length_ < sizeof between_)
                        between_[between_length_++] = steps[i].literal;
                    else
                        between_length_ = SIZE_MAX;
            }
            // The fast step takes only times at the line's start.
            if (!format_->after.empty())
                after_second_ = AfterSecond::Other;
            else if (second != 0 && steps.size() == second)
                after_second_ = AfterSecond::Nothing;
            else if (offset_.after_fraction)
                after_second_ = AfterSecond::FractionOffset;
            else if (second != 0 && steps[second].code == 'f' &&
                     std::all_of(steps.begin() + static_cast<ptrdiff_t>(second) + 1, steps.end(),
                                 [](const TimeStep& step) { return step.code == ' '; }))
                after_second_ = AfterSecond::Fraction;
        }
        second_hit_ = false;
        start_record(line, time);
        return false;
    }
    if (read_record_time(line, time) && settle_time(time)) {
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

bool RecordReader::next_of_same_second(std::string_view line, Record& record) {
    // The common case of a busy log, taken without the general assembly: a clean line of the
    // same second as the line before, which was a record of its own still in the block.
    if (!current_.view || !clean_line_ || line.size() > RecordText || second_.length == 0)
        return false;
    std::string_view time_text = line;
    if (!format_->after.empty()) {
        const size_t start = time_start(line);
        found_for_ = line.data();
        found_at_ = start;
        if (start == std::string_view::npos) return false;
        time_text.remove_prefix(start);
    }
    if (time_text.size() < second_.length ||
        !same_start(time_text.data(), second_.bytes, second_.length))
        return false;
    ParsedTime time = second_.time;
    second_hit_ = true;
    if (!read_after_second(time_text, second_.length, time)) return false;
    found_for_ = nullptr;
    give_current(record);
    resolve(time, current_.seconds, current_.nanos);
    current_.view = const_cast<char*>(line.data());
    current_.size = line.size();
    ++stats_.records;
    return true;
}

void RecordReader::index_window() {
    const size_t to = std::min(end_, indexed_ + Window);
#if defined(DAYRING_WIDE_LINE_ENDS)
    end_count_ = wide_ends_ ? index_line_ends_wide(block_, indexed_, to, line_ends_.get(), bad_end_)
                            : index_line_ends(block_, indexed_, to, line_ends_.get(), bad_end_);
#else
    end_count_ = index_line_ends(block_, indexed_, to, line_ends_.get(), bad_end_);
#endif
    next_end_ = 0;
    indexed_ = to;
}

RecordReader::Step RecordReader::next_in_general(Record& record) {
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
        if (next_end_ == end_count_) {
            if (indexed_ < end_) {
                index_window();
                continue;
            }
            if (at_ < end_) {
                // The line goes on in the next block.
                const size_t room = LongestCarry - std::min(LongestCarry, carry_.size());
                carry_.append(block_ + at_, std::min(room, end_ - at_));
                at_ = end_;
            }
            keep_in_own_bytes(current_);
            if (window_) window_->keep_own_bytes();
            // The block is made at the first read: a reader made and never read costs little.
            if (!allocation_) {
                allocation_ =
                    static_cast<char*>(::operator new[](BlockMemory, std::align_val_t{64}));
                std::memset(allocation_, 0, BlockMemory);
                block_ = allocation_ + BlockRoom;
            }
            const SourceRead read = source_.read(block_, BlockSize);
            switch (read.kind) {
                case SourceRead::Kind::Data:
                    at_ = 0;
                    end_ = read.count;
                    indexed_ = 0;
                    bad_end_ = 0;
                    continue;
                case SourceRead::Kind::Restart:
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
        // The next line: up to the next CR or LF. The LF of a CR LF ends an empty line, which
        // is dropped like any other.
        const size_t begin = at_;
        const size_t stop = line_ends_[next_end_++];
        at_ = stop + 1;
        clean_line_ = bad_end_ <= begin;
        const std::string_view line(block_ + begin, stop - begin);
        bool completed;
        if (!carry_.empty()) {
            const size_t room = LongestCarry - std::min(LongestCarry, carry_.size());
            carry_.append(line.data(), std::min(room, line.size()));
            completed = take_line(carry_);
            carry_.clear();
        } else {
            if (line.empty()) continue;
            if (next_of_same_second(line, record)) return Step::Record;
            completed = take_line(line);
        }
        if (completed) continue;
    }
}

}  // namespace dayring::formats
