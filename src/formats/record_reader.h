// Records from a log's bytes: lines end at LF, CR LF or CR; empty lines are dropped; the
// format is found from the first lines (or given); a line whose time the format can read starts
// a record, any other line joins the record before it after a blank (lines before the first
// record go in front of it, each followed by a blank). NUL bytes are dropped and 1Ah becomes a
// blank, so that the drawing program reads the text as it is; a record's text is cut at
// RecordText bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "formats/log_format.h"
#include "formats/zone_cache.h"
#include "platform/byte_source.h"

namespace dayring::formats {

// The longest record text written: the drawing program takes lines of up to 32766 bytes.
constexpr size_t RecordText = 32000;
// The room in front of every record's text, where the time prefix can be written in place.
constexpr size_t PrefixRoom = 18;

struct Record {
    int64_t seconds = 0;   // the instant, seconds since 1970 UTC
    int32_t nanos = 0;     // and its fraction, which orders a merge but is never shown
    char* text = nullptr;  // PrefixRoom writable bytes lie before it
    size_t size = 0;
    bool pass_through = false;  // already in the column layout: written as it is

    std::string_view view() const { return {text, size}; }
    bool before(const Record& other) const {
        return seconds < other.seconds || (seconds == other.seconds && nanos < other.nanos);
    }
};

struct FileStats {
    const LogFormat* format = nullptr;
    uint64_t records = 0;
    uint64_t joined = 0;      // lines without a time, joined to a record
    uint64_t cut = 0;         // records whose text was cut
    uint64_t impossible = 0;  // lines whose date is none (Feb 30), joined as lines without a time
    uint64_t moved = 0;       // records that ran backwards and were put in their place
    bool unknown_format = false;
    std::string first_line;  // the file's first line (its start), for the unknown-format message
    std::string failure;     // why reading stopped early, when it did
};

class RecordWindow;

// What a reader allocates, handed on from one reader to the next of a thread, so that readers
// made one after another cost no allocation and no fresh memory: a reader takes what it finds
// here and puts it back when it ends.
struct ReaderMemory {
    ReaderMemory();
    ~ReaderMemory();
    ReaderMemory(const ReaderMemory&) = delete;
    ReaderMemory& operator=(const ReaderMemory&) = delete;
    std::unique_ptr<uint32_t[]> line_ends;
    std::unique_ptr<char[]> texts[2];
    std::unique_ptr<RecordWindow> window;
};

struct ReaderSetup {
    // The formats detection tries, in order (one when it is forced).
    std::span<const LogFormat> formats;
    // The zone a time without an offset is read in (TZ's).
    ZoneCache* zone = nullptr;
    // Year-less times take the year of this instant in zone, less one for a later month.
    int64_t year_base = 0;
    // At the end of what there is, the record in hand is given at once and the reader waits for
    // more instead of ending.
    bool follow = false;
    // Records are held this many seconds of log time and given in time order (0: as they
    // come); see record_window.h.
    int64_t reorder = 0;
    // Memory for the block, for readers made one after another: BlockMemory bytes aligned to
    // 64, every byte written once, kept by the caller (null: the reader's own).
    char* block_memory = nullptr;
    // The memory of the reader before, for readers made one after another (null: the reader's
    // own).
    ReaderMemory* memory = nullptr;
};

// Whether the fields name a day that is: a year-less date takes the year of the base, less one
// for a month after the base's.
bool names_a_day(const ParsedTime& time, int base_year, int base_month) noexcept;

class RecordReader {
  public:
    RecordReader(ByteSource& source, const ReaderSetup& setup);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    enum class Step {
        Record,   // record holds the next record, valid until the next call
        Waiting,  // nothing more now (following): ask again when the source has grown
        End,
    };
    Step next(Record& record) {
        if (window_) return next_in_window(record);
        if (take_same_second(record)) return Step::Record;
        return next_in_general(record);
    }

    const FileStats& stats() const { return stats_; }
    ByteSource& source() { return source_; }

    static constexpr size_t BlockSize = 1 << 20;
    static constexpr size_t BlockRoom = 64;
    static constexpr size_t BlockMemory = BlockRoom + BlockSize + BlockRoom;
    static_assert(BlockRoom >= PrefixRoom);

  private:
    struct Assembly {
        std::unique_ptr<char[]> bytes;  // PrefixRoom bytes, then up to RecordText of text
        // A record of one clean line still in the block is not copied: its text is there (the
        // block keeps PrefixRoom bytes in front of its start, and the bytes before any later
        // line have been read already). It is copied to bytes before the block is refilled.
        char* view = nullptr;
        size_t size = 0;  // of the text
        bool active = false;
        bool cut = false;
        int64_t seconds = 0;
        int32_t nanos = 0;
    };

    // The common case of a busy log, taken here without the general assembly: a clean line of
    // the same second as the line before, whose record is still in the block. Gives that record
    // and starts the line's; false (nothing taken) for any other line.
    bool take_same_second(Record& record);
    // What follows the second in such a line: its fraction, and its offset where that has the
    // bytes of the one before; false when the line needs the general reading.
    bool read_after_same_second(const char* line, size_t size, int64_t& seconds, int32_t& nanos);
    // Gives the record in hand, assembled, as the one just read.
    void give_current(Record& record) noexcept {
        record.seconds = last_seconds_ = current_.seconds;
        record.nanos = last_nanos_ = current_.nanos;
        record.text = current_.view;
        record.size = current_.size;
        record.pass_through = format_->pass_through;
        given_any_ = true;
    }
    // A line of the same minute as the minute memo whose second is new to the second memo:
    // the second memo becomes the line's, its instant worked out from the minute's.
    bool enter_same_minute(const char* line, size_t size);
    // The local seconds a time's fields name.
    int64_t local_of(const ParsedTime& time);
    // Whether the fields name a real time: a leap second becomes the last second of its minute,
    // and a date that is none (a year-less Feb 29 of a common year too) makes the line one
    // without a time, the memos forgotten so that the next line is read whole.
    bool settle_time(ParsedTime& time);
    Step next_in_general(Record& record);
    Step next_in_window(Record& record);
    // Finds the line ends of the next window of the block.
    void index_window();
    // Handles one line; true when it completed a record (now in ready_).
    bool take_line(std::string_view line);
    void start_record(std::string_view line, const ParsedTime& time);
    void append(Assembly& record, std::string_view text);
    void begin_record(Assembly& record);
    void keep_in_own_bytes(Assembly& record);
    bool flush_record();
    // A line of the same second as the record in hand, which it completes: gives that record
    // and starts the line's.
    bool next_of_same_second(std::string_view line, Record& record);
    bool read_record_time(std::string_view line, ParsedTime& time);
    // Where the line's time starts: after the format's text, at 0 when it has none; npos when
    // the line has not that text.
    size_t time_start(std::string_view line) const;
    bool read_after_second(std::string_view line, size_t at, ParsedTime& time);
    void give(Record& record);
    void resolve(const ParsedTime& time, int64_t& seconds, int32_t& nanos);

    ByteSource& source_;
    ReaderSetup setup_;
    FileStats stats_;
    std::unique_ptr<RecordWindow> window_;
    char* allocation_ = nullptr;
    char* block_ = nullptr;  // BlockSize bytes, with BlockRoom in front
    size_t at_ = 0;
    size_t end_ = 0;
    // The line ends of the block are found a window at a time, all at once, so that finding
    // the next one costs no search.
    static constexpr size_t Window = 16 * 1024;
    std::unique_ptr<uint32_t[]> line_ends_;  // their positions, Window + 2 of room
    size_t end_count_ = 0;
    size_t next_end_ = 0;
    size_t indexed_ = 0;  // the block is searched up to here
    size_t bad_end_ = 0;  // the end of the last 64 bytes found to hold a NUL or 1Ah (0: none)
    bool ended_ = false;
    bool clean_line_ = false;   // the line in hand holds no NUL and no 1Ah
    bool wide_ends_ = false;    // line ends are found 32 bytes at a time (the processor can)
    std::string carry_;         // a line spanning blocks
    std::string before_first_;  // lines before the first record
    uint64_t lines_seen_ = 0;   // while the format is not known yet
    const LogFormat* format_ = nullptr;
    // The fields up to the minute of the last line read, and the bytes they came from: the
    // next line of the same minute reads only its seconds.
    struct MinuteMemo {
        size_t step = 0;  // the pattern's minute step (0: the format has none)
        size_t length = 0;
        char bytes[64];
        ParsedTime time;
        bool has_local = false;  // local: the minute's start in local seconds
        int64_t local = 0;
        // utc: the minute's start in UTC, when every second of it has one offset in the zone
        bool has_utc = false;
        int64_t utc = 0;
    } memo_;
    // The bytes the pattern matches between the minute and the second (usually a colon).
    char between_[8] = {};
    size_t between_length_ = SIZE_MAX;  // SIZE_MAX: none known
    // The same up to the second, with the instant it names once it has been worked out: the
    // next line of the same second reads only what follows (a fraction, an offset).
    struct SecondMemo {
        size_t step = 0;  // the pattern's second step (0: the format has none)
        size_t length = 0;
        char bytes[64];
        ParsedTime time;
        bool has_local = false;
        bool has_utc = false;  // utc: the local second in the zone, for a line without an offset
        int64_t local = 0;
        int64_t utc = 0;
    } second_;
    // What may follow the second in the format, for take_same_second.
    enum class AfterSecond : uint8_t {
        Other,           // read in general
        Nothing,         // the pattern ends at the second
        Fraction,        // an optional fraction, then blanks at most: nothing that can fail
        FractionOffset,  // an optional fraction and an offset
    } after_second_ = AfterSecond::Other;
    // The offset text of the last line that had one, for a pattern ending in a fraction and an
    // offset: a line whose offset has the same bytes reads none.
    struct OffsetMemo {
        bool after_fraction = false;
        size_t length = 0;
        char bytes[8] = {};
        int32_t offset = 0;
    } offset_;
    // For a pattern whose steps after the second are blanks, bytes and an offset, ending in a
    // byte: the text those steps took last, and what they read. A line with the same bytes
    // there reads the same (nothing they take looks past the final byte).
    struct TailMemo {
        bool usable = false;
        size_t length = 0;
        char bytes[16] = {};
        bool has_offset = false;
        int32_t offset = 0;
    } tail_;
    // Where the time of the line at found_for_ starts, found by next_of_same_second for the
    // general reading to use again.
    const char* found_for_ = nullptr;
    size_t found_at_ = 0;
    bool second_hit_ = false;  // the time last read is the second memo's second
    Assembly current_;
    Assembly ready_;
    bool has_ready_ = false;
    bool given_any_ = false;
    int64_t last_seconds_ = 0;
    int32_t last_nanos_ = 0;
    int days_year_ = -1, days_month_ = 0, days_day_ = 0;  // the last date turned into days
    int64_t days_ = 0;
    int base_year_ = 1970;
    int base_month_ = 1;
};

// Copies text to out, NUL dropped and 1Ah made a blank; gives how many bytes it wrote.
size_t copy_harmless(const char* text, size_t size, char* out) noexcept;

namespace detail {

inline uint64_t load_word(const char* at) noexcept {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

// Whether the line starts with the length bytes of a memo: whole words, the last one
// overlapping the one before, without a call.
inline bool same_start(const char* line, const char* memo, size_t length) noexcept {
    if (length < 8) {
        // A byte or two (what lies between a minute and its second) is common.
        for (size_t i = 0; i < length; ++i)
            if (line[i] != memo[i]) return false;
        return true;
    }
    // The usual times take two or three words.
    uint64_t differ = load_word(line) ^ load_word(memo);
    differ |= load_word(line + length - 8) ^ load_word(memo + length - 8);
    if (length <= 16) return differ == 0;
    differ |= load_word(line + 8) ^ load_word(memo + 8);
    for (size_t i = 16; i + 8 < length; i += 8) differ |= load_word(line + i) ^ load_word(memo + i);
    return differ == 0;
}

// The bytes of an 8-byte word loaded from memory that are not decimal digits, as the high bit
// of each.
inline uint64_t non_digits(uint64_t word) noexcept {
    const uint64_t x = word ^ 0x3030303030303030u;
    return (((x & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | x) & 0x8080808080808080u;
}

}  // namespace detail

// Here rather than in the .cpp: this is the work for nearly every line of a busy log.
inline bool RecordReader::read_after_same_second(const char* line, size_t size, int64_t& seconds,
                                                 int32_t& nanos) {
    // The words below are read with the first byte in memory as their lowest.
    if constexpr (std::endian::native != std::endian::little) return false;
    size_t at = second_.length;
    nanos = 0;
    if (after_second_ != AfterSecond::Nothing && at < size &&
        (line[at] == '.' || line[at] == ',')) {
        // Up to seven digits, read a word at a time; more (or a line that ends within the word)
        // are read in general.
        if (at + 9 > size) return false;
        const uint64_t others = detail::non_digits(detail::load_word(line + at + 1));
        if (others == 0) return false;
        const int digits = std::countr_zero(others) / 8;
        if (digits > 0) {
            constexpr int32_t Scale[8] = {0,      100000000, 10000000, 1000000,
                                          100000, 10000,     1000,     100};
            int32_t value = 0;
            for (int i = 1; i <= digits; ++i) value = value * 10 + (line[at + i] - '0');
            nanos = value * Scale[digits];
            at += 1 + static_cast<size_t>(digits);
        }
    }
    if (after_second_ == AfterSecond::FractionOffset) {
        const size_t length = offset_.length;
        if (length == 0 || at + 8 > size) return false;
        const uint64_t mask = ~uint64_t{0} >> (64 - 8 * length);
        if (((detail::load_word(line + at) ^ detail::load_word(offset_.bytes)) & mask) != 0)
            return false;
        seconds = second_.local - offset_.offset;
        return true;
    }
    if (!second_.has_utc) {
        second_.utc = setup_.zone ? setup_.zone->to_utc(second_.local) : second_.local;
        second_.has_utc = true;
    }
    seconds = second_.utc;
    return true;
}

inline bool RecordReader::enter_same_minute(const char* line, size_t size) {
    const size_t minute = memo_.length;
    const size_t length = minute + between_length_ + 2;
    if (between_length_ > sizeof between_ || minute == 0 || length > sizeof second_.bytes ||
        size < length || !detail::same_start(line, memo_.bytes, minute) ||
        !detail::same_start(line + minute, between_, between_length_))
        return false;
    const char tens = line[length - 2], ones = line[length - 1];
    if (tens < '0' || tens > '5' || ones < '0' || ones > '9') return false;
    const int second = (tens - '0') * 10 + (ones - '0');
    if (second > 59) return false;
    if (!memo_.has_local) {
        memo_.local = local_of(memo_.time);
        memo_.has_local = true;
        int32_t offset = 0;
        memo_.has_utc = memo_.local % 60 == 0 &&
                        (!setup_.zone || setup_.zone->uniform_minute(memo_.local, offset));
        memo_.utc = memo_.local - offset;
    }
    // The line lies in the block, which can be read 64 bytes past any line's start.
    std::memcpy(second_.bytes, line, sizeof second_.bytes);
    second_.length = length;
    second_.time = memo_.time;
    second_.time.second = second;
    second_.local = memo_.local + second;
    second_.has_local = true;
    second_.has_utc = memo_.has_utc;
    second_.utc = memo_.utc + second;
    return true;
}

[[gnu::always_inline]] inline bool RecordReader::take_same_second(Record& record) {
    if (after_second_ == AfterSecond::Other || !current_.view || has_ready_) return false;
    while (next_end_ < end_count_) {
        const size_t begin = at_;
        const size_t stop = line_ends_[next_end_];
        if (stop == begin) {
            // An empty line, or the LF of a CR LF.
            ++next_end_;
            ++at_;
            continue;
        }
        const char* line = block_ + begin;
        const size_t size = stop - begin;
        int64_t seconds;
        int32_t nanos;
        if (bad_end_ > begin || size > RecordText) return false;
        if (!second_.has_local || size < second_.length ||
            !detail::same_start(line, second_.bytes, second_.length)) {
            if (!enter_same_minute(line, size)) return false;
        }
        if (!read_after_same_second(line, size, seconds, nanos)) return false;
        ++next_end_;
        at_ = stop + 1;
        // The LF of a CR LF, which ends an empty line.
        if (next_end_ < end_count_ && line_ends_[next_end_] == at_ && block_[stop] == '\r' &&
            block_[at_] == '\n')
            ++next_end_, ++at_;
        give_current(record);
        current_.seconds = seconds;
        current_.nanos = nanos;
        current_.view = const_cast<char*>(line);
        current_.size = size;
        ++stats_.records;
        return true;
    }
    return false;
}

}  // namespace dayring::formats

// The window of late records, and the reader's step through it.
#include "formats/record_window.h"  // IWYU pragma: export
