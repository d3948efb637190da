#include "logtool/piece_reading.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "formats/record_window.h"
#include "formats/record_writer.h"
#include "logtool/record_choice.h"
#include "platform/logs/log_source.h"

namespace dayring::logtool {

namespace {

using formats::Record;
using formats::RecordReader;

// A line longer than this is no place to cut: a reader keeps only the start of a line that
// runs over its block, and such a line is never read here to see what it holds.
constexpr size_t LongestCut = 4096;
// The bytes looked at around a piece's nominal end for a place to cut, most of them after it.
constexpr uint64_t LookBack = 2 * 1024;
constexpr uint64_t LookAhead = 6 * 1024;
// The start looked at for the first record, as a reader would find it.
constexpr uint64_t StartLooked = 1 << 20;

// Where the next CR or LF at or after from lies in bytes; npos when none does. A plain loop:
// the standard search for one of several bytes looks each of them up in the set in turn.
size_t line_end_from(std::string_view bytes, size_t from) {
    for (size_t at = from; at < bytes.size(); ++at)
        if (bytes[at] == '\n' || bytes[at] == '\r') return at;
    return std::string_view::npos;
}

// Formats whose records take several lines keep the reading as it comes.
bool records_are_lines(const formats::LogFormat& format) {
    return format.name != "apt-history" && format.name != "apt-term";
}

std::string error_text(FileError error) {
    switch (error) {
        case FileError::IoError:
            return "Input/output error";
        case FileError::AccessDenied:
            return "Permission denied";
        default:
            return "the file could not be read";
    }
}

// The lines of a thread's pieces on their way to the caller's runs. A line that lies in the
// reader's block as the drawing program reads it (a record already in the column layout) is
// handed over where it is; any other is placed in a room of the batch's own, the time prefix
// written in front of its text. Lines in the block stay there until the reader reads the file
// again, which its source says first, so the run is handed over then.
class LineBatch {
  public:
    static constexpr size_t MostLines = 4096;
    static constexpr size_t Room = 256 << 10;

    using Handler = std::function<void(PieceLines&, const LineRun&, unsigned thread)>;

    LineBatch(const Handler& handler, unsigned thread)
        : handler_(handler),
          thread_(thread),
          room_(std::make_unique<char[]>(Room + 64)),
          lines_(std::make_unique_for_overwrite<std::string_view[]>(MostLines)),
          texts_(std::make_unique_for_overwrite<uint32_t[]>(MostLines)),
          locals_(std::make_unique_for_overwrite<int64_t[]>(MostLines)) {}

    // The lines that follow are the piece's, in a reader whose block is there.
    void start(PieceLines& piece, const char* block) {
        piece_ = &piece;
        block_start_ = block + RecordReader::BlockRoom;
        block_end_ = block_start_ + RecordReader::BlockSize;
        last_end_ = nullptr;
    }
    // The line of a record, and its local time.
    std::string_view place(const Record& record, formats::PrefixClock& clock, int64_t& local) {
        const bool in_block = record.pass_through && record.text >= block_start_ &&
                              record.text + record.size <= block_end_;
        if (record.pass_through) local = local_time(clock, record.seconds);
        if (in_block) {
            if (count_ > 0 && (!in_place_ || record.text < last_end_)) flush();
            in_place_ = true;
            return record.view();
        }
        const size_t prefix = record.pass_through ? 0 : formats::PrefixRoom;
        const size_t size = prefix + record.size;
        if (count_ > 0 && (in_place_ || used_ + size + 2 > Room)) flush();
        in_place_ = false;
        char* line = room_.get() + used_;
        if (!record.pass_through) local = clock.write_prefix(record.seconds, line);
        std::memcpy(line + prefix, record.text, record.size);
        line[size] = '\r';
        line[size + 1] = '\n';
        return {line, size};
    }
    // The line placed last goes to the caller.
    void keep(std::string_view line, size_t text, int64_t local) {
        lines_[count_] = line;
        texts_[count_] = static_cast<uint32_t>(text);
        locals_[count_] = local;
        ++count_;
        if (in_place_)
            last_end_ = line.data() + line.size();
        else
            used_ += line.size() + 2;
        if (count_ == MostLines) flush();
    }
    // The reader is about to read into its block.
    void before_read() {
        if (in_place_ && count_ > 0) flush();
        last_end_ = nullptr;
    }
    void flush() {
        if (count_ > 0) {
            const LineRun run{
                {lines_.get(), count_}, {texts_.get(), count_}, {locals_.get(), count_}};
            handler_(*piece_, run, thread_);
        }
        count_ = 0;
        used_ = 0;
    }

  private:
    static constexpr int64_t Quarter = 900;

    // The zone's offset is the same for the quarter of an hour in hand while it is the same at
    // the quarter's two ends: what the zone's cache answers for every time in it then (its
    // quarters are these), for one look-up a quarter instead of one a record.
    int64_t local_time(formats::PrefixClock& clock, int64_t utc) {
        if (uniform_ && static_cast<uint64_t>(utc) - static_cast<uint64_t>(quarter_) <
                            static_cast<uint64_t>(Quarter))
            return utc + offset_;
        quarter_ = floor_div(utc, Quarter) * Quarter;
        offset_ = clock.local_time(quarter_) - quarter_;
        const int64_t end = quarter_ + Quarter - 1;
        uniform_ = clock.local_time(end) - end == offset_;
        return uniform_ ? utc + offset_ : clock.local_time(utc);
    }

    const Handler& handler_;
    unsigned thread_;
    PieceLines* piece_ = nullptr;
    const char* block_start_ = nullptr;  // the reader's block, where its lines lie
    const char* block_end_ = nullptr;
    // Room bytes, and 64 that a matcher may read past the last line: all written once.
    std::unique_ptr<char[]> room_;
    size_t used_ = 0;
    bool in_place_ = false;
    const char* last_end_ = nullptr;  // of the last line kept in the block
    std::unique_ptr<std::string_view[]> lines_;
    std::unique_ptr<uint32_t[]> texts_;
    std::unique_ptr<int64_t[]> locals_;
    size_t count_ = 0;
    bool uniform_ = false;
    int64_t quarter_ = 0;  // the start of the quarter in hand, as UTC
    int64_t offset_ = 0;
};

// A span of the file, read at its offsets in the same blocks as a reader of the whole file
// reads it (so that a line over a block's end is kept as far as it would be).
class PieceSource final : public ByteSource {
  public:
    PieceSource(FileSystem& files, int handle, const std::string& name, uint64_t begin,
                uint64_t end, LineBatch* batch)
        : files_(files), handle_(handle), name_(name), at_(begin), end_(end), batch_(batch) {}

    SourceRead read(char* bytes, size_t size) override {
        if (batch_) batch_->before_read();
        if (at_ >= end_) return {};
        constexpr uint64_t Block = RecordReader::BlockSize;
        const uint64_t want = std::min({uint64_t{size}, Block - at_ % Block, end_ - at_});
        const ReadResult read = files_.read_at(handle_, at_, bytes, want);
        if (read.error != FileError::None)
            return {SourceRead::Kind::Failed, 0, error_text(read.error)};
        if (read.count == 0) return {};
        at_ += read.count;
        return {SourceRead::Kind::Data, read.count, {}};
    }
    const std::string& name() const override { return name_; }
    uint64_t position() const override { return at_; }

  private:
    FileSystem& files_;
    int handle_;
    const std::string& name_;
    uint64_t at_;
    uint64_t end_;
    LineBatch* batch_;  // whose lines in the block go before it is read into
};

// A zone asked by one thread at a time: the host's zones share the process's settings.
class LockedZone final : public TimeZone {
  public:
    LockedZone(TimeZone& zone, std::mutex& mutex) : zone_(zone), mutex_(mutex) {}
    int32_t offset_at(int64_t utc) override {
        std::lock_guard lock(mutex_);
        return zone_.offset_at(utc);
    }
    int32_t offset_of_local(int64_t local) override {
        std::lock_guard lock(mutex_);
        return zone_.offset_of_local(local);
    }

  private:
    TimeZone& zone_;
    std::mutex& mutex_;
};

// The lines of a thread's writer go to the piece in hand.
struct PieceSink final : OutputSink {
    PieceLines* into = nullptr;
    bool write(const char* bytes, size_t size) override {
        into->append(bytes, size);
        return true;
    }
};

}  // namespace

void PieceLines::reserve(size_t bytes) {
    if (bytes + 64 <= capacity) return;
    auto grown = std::make_unique_for_overwrite<char[]>(bytes + 64);
    if (size) std::memcpy(grown.get(), store.get(), size);
    store = std::move(grown);
    capacity = bytes + 64;
}

void PieceLines::append(const char* bytes, size_t count) {
    if (size + count + 64 > capacity) reserve(std::max(capacity + capacity / 2, size + count));
    std::memcpy(store.get() + size, bytes, count);
    size += count;
    std::memset(store.get() + size, 0, 64);
}

void PieceLines::clear() {
    size = 0;
    lines.clear();
    counts.clear();
    samples.clear();
    sample_text.clear();
    samples_passed = 0;
    days.clear();
    records = 0;
    earliest = INT64_MAX;
    latest = INT64_MIN;
}

struct PieceReading::Piece {
    uint64_t begin = 0;
    uint64_t end = 0;  // the last piece reads on to the file's end, wherever it is then
    bool last = false;
    bool done = false;
    PieceLines lines;
    formats::FileStats stats;
    bool any = false;  // a record was read: its earliest and latest
    Key earliest;
    Key latest;
};

struct PieceReading::Tools {
    Tools(TimeZone& input_zone, TimeZone& output_zone, ChoiceSetup choice)
        : input(input_zone),
          output(output_zone),
          clock(output),
          choice(std::move(choice)),
          writer(sink, 64 << 10) {}
    ~Tools() {
        if (block) ::operator delete[](block, std::align_val_t{64});
    }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;
    formats::ZoneCache input;
    formats::ZoneCache output;
    formats::PrefixClock clock;
    RecordChoice choice;
    PieceSink sink;
    formats::RecordWriter writer;
    // The readers of this thread's pieces, one after another, read into this block, and use
    // the same memory.
    char* block = nullptr;
    formats::ReaderMemory memory;
    // Where their lines go when they are handed over in runs.
    std::unique_ptr<LineBatch> batch;
};

PieceReading::PieceReading(const PieceSetup& setup) : setup_(setup), plan_(*setup.plan) {}

PieceReading::~PieceReading() {
    stop_threads();
    if (handle_ >= 0) files_->close(handle_);
}

std::unique_ptr<PieceReading> PieceReading::start(const PieceSetup& setup) {
    const ReadPlan& plan = *setup.plan;
    if (plan.threads < 2 || plan.follow || plan.names.size() != 1 || plan.names[0] == "-")
        return nullptr;
    std::unique_ptr<PieceReading> reading(new PieceReading(setup));
    if (!reading->open()) return nullptr;
    const unsigned threads = plan.threads;
    reading->in_flight_ = threads + std::max(1u, setup.spare_pieces);
    reading->input_zone_ = std::make_unique<LockedZone>(*setup.input_zone, reading->zone_mutex_);
    reading->output_zone_ = std::make_unique<LockedZone>(*setup.output_zone, reading->zone_mutex_);
    for (unsigned thread = 0; thread <= threads; ++thread) {
        reading->tools_.push_back(std::make_unique<Tools>(
            *reading->input_zone_, *reading->output_zone_, copy_choice(plan)));
        if (reading->setup_.runs)
            reading->tools_.back()->batch =
                std::make_unique<LineBatch>(reading->setup_.runs, thread);
    }
    for (unsigned thread = 0; thread < threads; ++thread)
        reading->threads_.emplace_back([raw = reading.get(), thread] { raw->work(thread); });
    return reading;
}

// The file, opened to be read at its offsets, and its first record, found as a reader finds it.
bool PieceReading::open() {
    try {
        files_ = make_posix_file_system();
    } catch (const std::system_error&) {
        return false;  // read as it comes
    }
    const OpenedFile opened = files_->open_read(setup_.path);
    if (opened.handle < 0) return false;
    handle_ = opened.handle;
    if (!opened.readable_at_offsets) return false;
    // The file read is the one the name led to a moment before.
    const auto identity = posix::log_identity(setup_.path);
    const auto files = files_->opened_files();
    if (!identity || std::find(files.begin(), files.end(), *identity) == files.end()) return false;
    std::string start;
    if (!read_region(0, StartLooked, start)) return false;
    size_ = setup_.size;
    if (size_ < 2 * plan_.piece_bytes) return false;
    formats::ZoneCache zone(*setup_.input_zone);
    const int64_t local = zone.to_local(setup_.year_base);
    const CivilDate date = civil_from_days(floor_div(local, 86400));
    base_year_ = static_cast<int>(date.year);
    base_month_ = date.month;
    // The first line with a time, among the lines a reader looks at to find the format.
    size_t at = 0, lines = 0;
    while (at < start.size()) {
        const size_t stop = start.find_first_of("\r\n", at);
        if (stop == std::string::npos) return false;
        const std::string_view line(start.data() + at, stop - at);
        at = stop + 1;
        if (line.empty()) continue;
        if (line.size() > LongestCut || ++lines >= formats::DetectionLines) return false;
        formats::ParsedTime time;
        format_ = formats::recognise_line(plan_.candidates, line, time);
        if (format_ && formats::names_a_day(time, base_year_, base_month_)) break;
        format_ = nullptr;
    }
    if (!format_ || !records_are_lines(*format_)) return false;
    first_end_ = at;
    return true;
}

bool PieceReading::read_region(uint64_t from, uint64_t to, std::string& bytes) {
    bytes.resize(to - from);
    size_t got = 0;
    while (got < bytes.size()) {
        const ReadResult read =
            files_->read_at(handle_, from + got, bytes.data() + got, bytes.size() - got);
        if (read.error != FileError::None) return false;
        if (read.count == 0) break;
        got += read.count;
    }
    bytes.resize(got);
    return true;
}

// The instant a line's time names, near enough to choose a place to cut by.
bool PieceReading::line_key(std::string_view line, Key& key) const {
    formats::ParsedTime time;
    if (line.size() > LongestCut || !formats::read_line_time(*format_, line, time) ||
        !formats::names_a_day(time, base_year_, base_month_))
        return false;
    if (time.epoch) {
        key = {time.epoch_seconds, time.nanos};
        return true;
    }
    const int year = time.year >= 0             ? time.year
                     : time.month > base_month_ ? base_year_ - 1
                                                : base_year_;
    key.seconds = days_from_civil(year, time.month, time.day) * 86400 + time.hour * 3600 +
                  time.minute * 60 + time.second - (time.has_offset ? time.offset : 0);
    key.nanos = time.nanos;
    return true;
}

// Where the piece that would end at nominal ends: at a short line that starts a record, chosen
// where the records near it before are not later than those after; the file's size when there
// is none.
uint64_t PieceReading::find_cut(uint64_t nominal) {
    uint64_t at = std::max(nominal, first_end_);
    struct Start {
        uint64_t position;
        Key key;
    };
    std::vector<Start> starts;
    while (at < size_) {
        const uint64_t from = at > LookBack ? at - LookBack : 0;
        const uint64_t to = std::min(size_, at + LookAhead);
        if (!read_region(from, to, cut_bytes_)) return size_;
        const std::string_view bytes = cut_bytes_;
        starts.clear();
        size_t begin = line_end_from(bytes, 0);
        while (begin != std::string_view::npos && begin + 1 < bytes.size()) {
            ++begin;
            // The LF of a CR LF starts no line.
            if (bytes[begin] == '\n' && bytes[begin - 1] == '\r') {
                begin = line_end_from(bytes, begin);
                continue;
            }
            const size_t stop = line_end_from(bytes, begin);
            if (stop == std::string_view::npos) break;
            Key key;
            if (stop > begin && line_key(bytes.substr(begin, stop - begin), key))
                starts.push_back({from + begin, key});
            begin = stop;
        }
        // The first start after which no record is earlier than one before it; else the first.
        std::vector<Key> earliest_after(starts.size() + 1);
        earliest_after[starts.size()].seconds = INT64_MAX;
        for (size_t i = starts.size(); i-- > 0;)
            earliest_after[i] =
                starts[i].key.before(earliest_after[i + 1]) ? starts[i].key : earliest_after[i + 1];
        Key latest;
        std::optional<uint64_t> first;
        for (size_t i = 0; i < starts.size(); ++i) {
            if (starts[i].position >= at) {
                if (!earliest_after[i].before(latest)) return starts[i].position;
                if (!first) first = starts[i].position;
            }
            if (latest.before(starts[i].key)) latest = starts[i].key;
        }
        if (first) return *first;
        at = to;
    }
    return size_;
}

struct PieceReading::OwnedReader {
    OwnedReader(FileSystem& files, int handle, const std::string& name, uint64_t begin,
                uint64_t end, const formats::ReaderSetup& setup, LineBatch* batch)
        : source(files, handle, name, begin, end, batch), reader(source, setup) {}
    PieceSource source;
    RecordReader reader;
};

std::unique_ptr<PieceReading::OwnedReader> PieceReading::reader_for(uint64_t begin, uint64_t end,
                                                                    Tools& tools) {
    formats::ReaderSetup setup;
    // The start finds the format as a whole file's reader does; a piece is known to be in it.
    setup.formats = begin == 0 ? plan_.candidates : std::span<const formats::LogFormat>(format_, 1);
    setup.zone = &tools.input;
    setup.year_base = setup_.year_base;
    setup.reorder = plan_.reorder;
    if (!tools.block) {
        tools.block =
            static_cast<char*>(::operator new[](RecordReader::BlockMemory, std::align_val_t{64}));
        std::memset(tools.block, 0, RecordReader::BlockMemory);
    }
    setup.block_memory = tools.block;
    setup.memory = &tools.memory;
    return std::make_unique<OwnedReader>(*files_, handle_, setup_.path, begin, end, setup,
                                         tools.batch.get());
}

bool PieceReading::fill(RecordReader& reader, Tools& tools, Piece& piece, size_t budget) {
    PieceLines& lines = piece.lines;
    tools.sink.into = &lines;
    formats::RecordWriter& writer = tools.writer;
    RecordChoice& choice = tools.choice;
    const bool choosing = choice.chooses_anything();
    LineBatch* const batch = tools.batch.get();
    if (batch) batch->start(lines, tools.block);
    size_t handed = 0;  // the bytes of the lines handed over
    int64_t day_start = INT64_MIN;
    bool ended = false;
    Record record;
    for (;;) {
        if (reader.next(record) != RecordReader::Step::Record) {
            ended = true;
            break;
        }
        const Key key{record.seconds, record.nanos};
        if (!piece.any) piece.earliest = piece.latest = key, piece.any = true;
        if (key.before(piece.earliest)) piece.earliest = key;
        if (piece.latest.before(key)) piece.latest = key;
        int64_t local = 0;
        const std::string_view line = batch ? batch->place(record, tools.clock, local)
                                            : writer.place(record, tools.clock, local);
        // Most records fall on the day of the record before (unsigned: no overflow).
        if (static_cast<uint64_t>(local) - static_cast<uint64_t>(day_start) >= 86400) {
            const int64_t day = floor_div(local, 86400);
            day_start = day * 86400;
            if (lines.days.empty() || lines.days.back() != day) lines.days.push_back(day);
        }
        if (choosing && !choice.keep(line, record.view(), local)) continue;
        if (batch)
            batch->keep(line, record.size, local), handed += line.size() + 2;
        else
            writer.keep();
        ++lines.records;
        lines.earliest = std::min(lines.earliest, local);
        lines.latest = std::max(lines.latest, local);
        if (setup_.keep_lines)
            lines.lines.push_back(
                {static_cast<uint32_t>(line.size()), static_cast<uint32_t>(record.size), local});
        if ((lines.records & 0xFF) == 0 && lines.size + handed >= budget) break;
    }
    if (batch)
        batch->flush();
    else
        writer.flush();
    return ended;
}

void PieceReading::work(unsigned thread) {
    Tools& tools = *tools_[thread];
    try {
        for (;;) {
            Piece* piece = nullptr;
            {
                // One thread at a time cuts the next piece, without keeping the others from
                // handing theirs in.
                std::lock_guard cutting(cut_mutex_);
                std::unique_ptr<Piece> fresh;
                {
                    std::unique_lock lock(mutex_);
                    // At most so many pieces are read and not yet given up.
                    changed_.wait(
                        lock, [&] { return stopped_ || cut_all_ || pieces_.size() < in_flight_; });
                    if (stopped_ || cut_all_) return;
                    if (spare_.empty()) {
                        fresh = std::make_unique<Piece>();
                    } else {
                        fresh = std::move(spare_.back());
                        spare_.pop_back();
                        fresh->lines.clear();
                        fresh->done = fresh->any = false;
                    }
                }
                fresh->begin = cut_;
                fresh->end = find_cut(cut_ + plan_.piece_bytes);
                fresh->last = fresh->end >= size_;
                if (fresh->last) fresh->end = UINT64_MAX;
                cut_ = fresh->end;
                piece = fresh.get();
                std::lock_guard lock(mutex_);
                pieces_.push_back(std::move(fresh));
                if (piece->last) cut_all_ = true;
                changed_.notify_all();
            }
            // Room for what its lines usually take, written to once.
            if (!setup_.runs)
                piece->lines.reserve(plan_.piece_bytes + plan_.piece_bytes / 4 + (64 << 10));
            auto owned = reader_for(piece->begin, piece->end, tools);
            fill(owned->reader, tools, *piece, SIZE_MAX);
            piece->stats = owned->reader.stats();
            piece->lines.read_to = std::min(owned->source.position(), size_);
            if (setup_.finish) setup_.finish(piece->lines, thread);
            std::lock_guard lock(mutex_);
            piece->done = true;
            changed_.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
        stopped_ = true;
        changed_.notify_all();
    }
}

void PieceReading::stop_threads() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

bool PieceReading::front_is_clean(std::unique_lock<std::mutex>& lock) {
    const Piece& front = *pieces_.front();
    if (plan_.reorder == 0 || !front.stats.failure.empty()) return true;
    // Its records are not before any taken: a reader of the whole would put none of them
    // among those, and its window's newest is the piece's own from its first record on.
    if (took_any_ && front.any && front.earliest.before(newest_)) return false;
    // What such a reader still holds from before lies in front of them: when its window is full
    // those go first, and the piece's own go as they go from the piece's window.
    // No record after it is put among its own: none is before its latest, up to the piece
    // after which every record not late by more than the window is later anyway.
    Key latest = newest_;
    if (front.any && latest.before(front.latest)) latest = front.latest;
    Key through = latest;
    for (size_t next = 1;; ++next) {
        if (through.seconds != INT64_MIN && through.seconds - latest.seconds > plan_.reorder)
            return true;
        if (next == pieces_.size() && cut_all_) return true;
        if (next >= in_flight_) return false;  // too far to wait for
        changed_.wait(lock, [&] {
            return stopped_ || (next < pieces_.size() && pieces_[next]->done) ||
                   (next == pieces_.size() && cut_all_);
        });
        if (stopped_) return false;
        if (next == pieces_.size()) return true;
        const Piece& later = *pieces_[next];
        if (later.any && later.earliest.before(latest)) return false;
        if (!later.stats.failure.empty()) return true;
        if (later.any && through.before(later.latest)) through = later.latest;
    }
}

namespace {

// Adds what a later part of the file read to `total`; the part that comes first also gives the
// file's format and first line.
void add_stats(formats::FileStats& total, const formats::FileStats& part, bool first) {
    if (first) {
        total.format = part.format;
        total.first_line = part.first_line;
        total.unknown_format = part.unknown_format;
    }
    total.records += part.records;
    total.joined += part.joined;
    total.cut += part.cut;
    total.impossible += part.impossible;
    total.moved += part.moved;
    if (total.failure.empty()) total.failure = part.failure;
}

}  // namespace

void PieceReading::take_front(Piece& piece) {
    ++taken_;
    formats::FileStats& stats = piece.stats;
    add_stats(stats_, stats, !took_any_ && released_ == 0);
    if (piece.any) {
        if (!took_any_ || newest_.before(piece.latest)) newest_ = piece.latest;
        took_any_ = true;
    }
}

const PieceLines* PieceReading::next() {
    if (again_reader_) return next_again();
    std::unique_lock lock(mutex_);
    if (front_taken_) {
        // Its memory, written to already, serves a piece to come.
        spare_.push_back(std::move(pieces_.front()));
        pieces_.pop_front();
        ++released_;
        front_taken_ = false;
        changed_.notify_all();
        if (!stats_.failure.empty()) ended_ = true;
    }
    if (ended_) return nullptr;
    changed_.wait(lock, [&] {
        return stopped_ || (!pieces_.empty() && pieces_.front()->done) ||
               (pieces_.empty() && cut_all_);
    });
    if (error_) std::rethrow_exception(error_);
    if (pieces_.empty()) {
        ended_ = true;
        return nullptr;
    }
    if (front_is_clean(lock)) {
        if (error_) std::rethrow_exception(error_);
        Piece& front = *pieces_.front();
        take_front(front);
        front_taken_ = true;
        return &front.lines;
    }
    if (error_) std::rethrow_exception(error_);
    // From the front on, one reader reads the rest, with what it would hold there.
    const uint64_t begin = pieces_.front()->begin;
    lock.unlock();
    stop_threads();
    pieces_.clear();
    again_ = size_ - std::min(size_, begin);
    again_reader_ = reader_for(begin, UINT64_MAX, *tools_.back());
    again_piece_ = std::make_unique<Piece>();
    return next_again();
}

const PieceLines* PieceReading::next_again() {
    if (ended_) return nullptr;
    Piece& piece = *again_piece_;
    piece.lines.clear();
    const bool end = fill(again_reader_->reader, *tools_.back(), piece, plan_.piece_bytes);
    piece.lines.read_to = std::min(again_reader_->source.position(), size_);
    if (setup_.finish) setup_.finish(piece.lines, static_cast<unsigned>(tools_.size() - 1));
    if (end) {
        ended_ = true;
        if (piece.lines.records == 0 && piece.lines.days.empty()) return nullptr;
    }
    return &piece.lines;
}

formats::FileStats PieceReading::stats() const {
    formats::FileStats stats = stats_;
    if (again_reader_) {
        const formats::FileStats& rest = again_reader_->reader.stats();
        add_stats(stats, rest, !took_any_ && taken_ == 0);
    }
    return stats;
}

}  // namespace dayring::logtool

namespace dayring::logtool {

namespace {

std::unique_ptr<PieceReading> read_pieces_with(
    LogInputs& inputs, const ReadPlan& plan, bool keep_lines, unsigned spare_pieces,
    std::function<void(PieceLines&, unsigned thread)> finish,
    std::function<void(PieceLines&, const LineRun&, unsigned thread)> runs) {
    if (inputs.failed() || inputs.inputs().size() != 1 || plan.names.size() != 1) return nullptr;
    LogInput& input = inputs.inputs().front();
    if (input.followed || !input.compression.empty() || !input.reader) return nullptr;
    ByteSource& source = input.reader->source();
    const auto size = source.known_size();
    if (!size || source.position() != 0) return nullptr;
    PieceSetup setup;
    setup.plan = &plan;
    setup.path = plan.names.front();
    setup.size = *size;
    setup.year_base = source.modification_time().value_or(posix::present_time());
    setup.input_zone = plan.input_zone.get();
    for (const ReadPlan::FileZone& zone : plan.file_zones)
        if (zone.file == 0) setup.input_zone = zone.zone.get();
    setup.output_zone = plan.output_zone ? plan.output_zone.get() : plan.input_zone.get();
    setup.keep_lines = keep_lines;
    setup.spare_pieces = spare_pieces;
    setup.finish = std::move(finish);
    setup.runs = std::move(runs);
    return PieceReading::start(setup);
}

}  // namespace

std::unique_ptr<PieceReading> read_in_pieces(
    LogInputs& inputs, const ReadPlan& plan, bool keep_lines, unsigned spare_pieces,
    std::function<void(PieceLines&, unsigned thread)> finish) {
    return read_pieces_with(inputs, plan, keep_lines, spare_pieces, std::move(finish), nullptr);
}

std::unique_ptr<PieceReading> read_in_runs(
    LogInputs& inputs, const ReadPlan& plan, unsigned spare_pieces,
    std::function<void(PieceLines&, const LineRun&, unsigned thread)> runs,
    std::function<void(PieceLines&, unsigned thread)> finish) {
    return read_pieces_with(inputs, plan, false, spare_pieces, std::move(finish), std::move(runs));
}

void count_piece_days(LogInputs& inputs, const PieceLines& piece) {
    for (const int64_t day : piece.days) inputs.count_day(0, day * 86400);
}

}  // namespace dayring::logtool
