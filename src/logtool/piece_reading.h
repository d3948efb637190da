// One large regular file read as pieces on several threads: each piece cut at a line that starts
// a record, read by a reader of its own in the format found at the file's start, its records
// placed as convert writes them; the pieces are then taken in the file's order. Where a piece's
// records could have been put in time order with those of another (the reorder window), the
// pieces from there on are read again as one, so that what comes out is what one reader gives.
//
// Why a piece's own reader gives what one reader of the whole gives there: a window puts a record
// before those it holds that are later than it, unless it is more than the window behind the
// newest. A piece is taken when none of its records is before one taken already (so that the
// newest is the same for both readers from its first record on) and none of the records after
// it is before its latest, as far as the piece after which every record that could be is too
// late to move. What one reader still holds from before then lies in front of the piece's own
// records, none of which goes before it: when its window is full those go first, and the
// piece's own go as they go from the piece's window. Reading again starts with the first piece
// not taken, whose records are not before any taken (the piece before looked): a reader that
// starts there has the newest of one reader from its first record on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "formats/record_reader.h"
#include "logtool/log_reading.h"
#include "platform/file_system.h"

namespace dayring::logtool {

// What the records of one piece became on the thread that read it.
struct PieceLines {
    struct Line {
        uint32_t size;  // without its CR LF
        uint32_t text;  // the bytes after its time prefix
        int64_t local;
    };
    // The lines kept, each with its CR LF, one after the other; 64 bytes more can be read.
    std::unique_ptr<char[]> store;
    size_t size = 0;
    size_t capacity = 0;
    std::vector<Line> lines;  // the same lines, when asked for
    // The caller's, filled as the lines are handed over: the lines counted by day, minute and
    // rule.
    struct Count {
        int64_t day;
        int minute;
        int rule;
        uint64_t count;
    };
    std::vector<Count> counts;
    // Sample lines the caller chose among the piece's, in the order of the lines: their local
    // minute and where their text lies in sample_text; and the lines it passed over.
    struct Sample {
        int64_t day;
        int minute;
        uint32_t at;
        uint32_t size;
    };
    std::vector<Sample> samples;
    std::string sample_text;
    uint64_t samples_passed = 0;
    std::vector<int64_t> days;     // the local days of its records, chosen or not
    uint64_t records = 0;          // kept
    int64_t earliest = INT64_MAX;  // the local times of the earliest and latest kept
    int64_t latest = INT64_MIN;
    uint64_t read_to = 0;  // the file has been read up to here

    std::string_view bytes() const { return {store.get(), size}; }
    void reserve(size_t bytes);
    void append(const char* bytes, size_t count);
    void clear();
};

// A run of a piece's lines, handed over where they are read instead of being kept: they lie in
// order in one piece of memory, each after the one before, with 64 bytes after the last that can
// be read, and stay there only during the call.
struct LineRun {
    std::span<const std::string_view> lines;  // without their CR LF
    std::span<const uint32_t> texts;          // the record's text: the last texts[i] bytes
    std::span<const int64_t> locals;          // their local times
};

struct PieceSetup {
    const ReadPlan* plan = nullptr;
    std::string path;
    uint64_t size = 0;  // as the file's first opening found it
    int64_t year_base = 0;
    TimeZone* input_zone = nullptr;   // the file's
    TimeZone* output_zone = nullptr;  // the one its lines are written in
    bool keep_lines = false;
    // Pieces read ahead of the one taken, beyond one a thread: more keep the threads busy when
    // one of them is slow, at the cost of their memory.
    unsigned spare_pieces = 1;
    // Done with each piece on the thread that read it, which is numbered from 0 to threads.
    std::function<void(PieceLines&, unsigned thread)> finish;
    // When given, the lines kept are handed over in runs as they are read, on the thread that
    // reads them, and none is kept in the piece's store.
    std::function<void(PieceLines&, const LineRun&, unsigned thread)> runs;
};

class PieceReading {
  public:
    // Null when the file is better read as it comes: one thread, a file too small to share, no
    // file that can be read at any byte, or a start in no format whose records are one line.
    static std::unique_ptr<PieceReading> start(const PieceSetup& setup);
    ~PieceReading();
    PieceReading(const PieceReading&) = delete;
    PieceReading& operator=(const PieceReading&) = delete;

    // The next piece's lines in the file's order, valid until the next call; null at the end.
    // What failed on a reading thread is thrown here.
    const PieceLines* next();
    // The file's summary so far.
    formats::FileStats stats() const;
    uint64_t size() const { return size_; }

    // How the file was read, for the tests: pieces taken as read, and bytes read again.
    uint64_t pieces_taken() const { return taken_; }
    uint64_t bytes_read_again() const { return again_; }

  private:
    struct Key {
        int64_t seconds = INT64_MIN;
        int32_t nanos = 0;
        bool before(const Key& other) const {
            return seconds < other.seconds || (seconds == other.seconds && nanos < other.nanos);
        }
    };
    struct Piece;
    struct Tools;
    struct OwnedReader;

    explicit PieceReading(const PieceSetup& setup);
    bool open();
    void work(unsigned thread);
    uint64_t find_cut(uint64_t nominal);
    bool read_region(uint64_t from, uint64_t to, std::string& bytes);
    bool line_key(std::string_view line, Key& key) const;
    // Reads records into the piece until its lines hold budget bytes or the reader ends; true
    // at the end.
    bool fill(formats::RecordReader& reader, Tools& tools, Piece& piece, size_t budget);
    // A reader of the file from begin to end.
    std::unique_ptr<OwnedReader> reader_for(uint64_t begin, uint64_t end, Tools& tools);
    // Whether the front piece gives what one reader would give there, waiting for the pieces
    // after it that could say otherwise.
    bool front_is_clean(std::unique_lock<std::mutex>& lock);
    void take_front(Piece& piece);
    void stop_threads();
    const PieceLines* next_again();

    PieceSetup setup_;
    const ReadPlan& plan_;
    std::unique_ptr<FileSystem> files_;
    int handle_ = -1;
    uint64_t size_ = 0;
    const formats::LogFormat* format_ = nullptr;
    uint64_t first_end_ = 0;  // the end of the first record's line
    int base_year_ = 1970, base_month_ = 1;
    std::unique_ptr<TimeZone> input_zone_, output_zone_;  // the setup's, one thread at a time
    std::mutex zone_mutex_;
    std::vector<std::unique_ptr<Tools>> tools_;  // one per thread, the last for this one
    size_t in_flight_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
    std::deque<std::unique_ptr<Piece>> pieces_;  // from the one taken last
    std::vector<std::unique_ptr<Piece>> spare_;  // given up, to be used again
    uint64_t released_ = 0;                      // pieces given up before pieces_
    std::mutex cut_mutex_;                       // held by the thread cutting the next piece
    uint64_t cut_ = 0;                           // where the next piece starts (cut_mutex_)
    bool cut_all_ = false;                       // the last piece is handed out
    bool stopped_ = false;
    std::exception_ptr error_;
    bool front_taken_ = false;
    bool ended_ = false;
    std::string cut_bytes_;  // cut_mutex_

    // What the pieces taken gave.
    formats::FileStats stats_;
    bool took_any_ = false;
    Key newest_;  // the latest record taken
    uint64_t taken_ = 0;
    uint64_t again_ = 0;

    // Reading again as one from a piece on: the reader, and the lines it gives.
    std::unique_ptr<OwnedReader> again_reader_;
    std::unique_ptr<Piece> again_piece_;
};

}  // namespace dayring::logtool

namespace dayring::logtool {

// Pieces of the inputs' one file, when it is a large regular file read as a whole, not followed,
// not compressed; null otherwise (the inputs are then read as they come).
std::unique_ptr<PieceReading> read_in_pieces(
    LogInputs& inputs, const ReadPlan& plan, bool keep_lines, unsigned spare_pieces = 1,
    std::function<void(PieceLines&, unsigned thread)> finish = nullptr);
// The same with each piece's lines handed to runs as they are read, then finish done.
std::unique_ptr<PieceReading> read_in_runs(
    LogInputs& inputs, const ReadPlan& plan, unsigned spare_pieces,
    std::function<void(PieceLines&, const LineRun&, unsigned thread)> runs,
    std::function<void(PieceLines&, unsigned thread)> finish = nullptr);

// The days of a piece's records, counted for the file's summary.
void count_piece_days(LogInputs& inputs, const PieceLines& piece);

}  // namespace dayring::logtool
