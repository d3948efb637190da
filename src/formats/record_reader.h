// Records from a log's bytes: lines end at LF, CR LF or CR; empty lines are dropped; the
// format is found from the first lines (or given); a line whose time the format can read starts
// a record, any other line joins the record before it after a blank (lines before the first
// record go in front of it, each followed by a blank). NUL bytes are dropped and 1Ah becomes a
// blank, so that the drawing program reads the text as it is; a record's text is cut at
// RecordText bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "formats/log_format.h"
#include "formats/time_zone.h"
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
    uint64_t joined = 0;  // lines without a time, joined to a record
    uint64_t cut = 0;     // records whose text was cut
    bool unknown_format = false;
    std::string first_line;  // the file's first line (its start), for the unknown-format message
    std::string failure;     // why reading stopped early, when it did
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
};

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
    Step next(Record& record);

    const FileStats& stats() const { return stats_; }
    ByteSource& source() { return source_; }

    static constexpr size_t BlockSize = 1 << 20;
    static constexpr size_t BlockRoom = 64;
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

    bool refill();
    // Handles one line; true when it completed a record (now in ready_).
    bool take_line(std::string_view line);
    void start_record(std::string_view line, const ParsedTime& time);
    void append(Assembly& record, std::string_view text);
    void begin_record(Assembly& record);
    void keep_in_own_bytes(Assembly& record);
    bool flush_record();
    bool read_record_time(std::string_view line, ParsedTime& time);
    bool read_after_second(std::string_view line, size_t at, ParsedTime& time);
    void give(Record& record);
    void resolve(const ParsedTime& time, int64_t& seconds, int32_t& nanos);

    ByteSource& source_;
    ReaderSetup setup_;
    FileStats stats_;
    char* allocation_ = nullptr;
    char* block_ = nullptr;  // BlockSize bytes, with BlockRoom in front
    size_t at_ = 0;
    size_t end_ = 0;
    bool skip_lf_ = false;  // a CR ended the last block: an LF starting the next belongs to it
    bool ended_ = false;
    bool carry_cut_ = false;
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
    } memo_;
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
    // The offset text of the last line that had one, for a pattern ending in a fraction and an
    // offset: a line whose offset has the same bytes reads none.
    struct OffsetMemo {
        bool after_fraction = false;
        size_t length = 0;
        char bytes[8] = {};
        int32_t offset = 0;
    } offset_;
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

}  // namespace dayring::formats
