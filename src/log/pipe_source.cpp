#include "log/pipe_source.h"

#include <algorithm>
#include <string_view>

namespace dayring {

namespace {

constexpr char CarriageReturn = 0x0D;
constexpr char LineFeed = 0x0A;
constexpr char EndOfFile = 0x1A;
constexpr size_t Alignment = 64;
// Past a chunk's bytes, for a matcher or a scan that reads a little beyond a line's end.
constexpr size_t Slack = 64;

// Where a line starts for certain in bytes that begin at a line start: right after the last CR
// at or past `from` that ends a line however the bytes before it are read, and its LF; 0 when
// none does. A CR right after a LF or a NUL may belong to a line; one after any other byte, or
// at the start, ends one. The byte after the CR must be there, to tell whether a LF belongs to
// the line end.
size_t certain_line_start(std::string_view bytes, size_t from) {
    if (bytes.size() < 2) return 0;
    size_t before = bytes.size() - 1;  // a CR is looked for in [from, before)
    while (before > from) {
        const size_t found = bytes.rfind(CarriageReturn, before - 1);
        if (found == std::string_view::npos || found < from) return 0;
        if (found == 0 || (bytes[found - 1] != LineFeed && bytes[found - 1] != '\0'))
            return found + 1 + (bytes[found + 1] == LineFeed ? 1 : 0);
        before = found;
    }
    return 0;
}

// Copies the bytes to `to`, which may be where they are or before them, each run of NULs as one
// NUL: the text files drop NULs wherever they lie, and a run reads as one. Returns the count.
size_t copy_shortening_nul_runs(const char* from, size_t size, char* to) {
    size_t count = 0;
    bool after_nul = false;
    for (size_t k = 0; k < size; ++k) {
        const char byte = from[k];
        if (byte == '\0' && after_nul) continue;
        after_nul = byte == '\0';
        to[count++] = byte;
    }
    return count;
}

}  // namespace

// The lines of a chunk read byte by byte as the text files read them, from a line start on and
// resumed where the last look ended: a CR ends a line unless the line's last byte before it
// (NULs left out) is a LF, a LF right after the CR belongs to the line end, and a 1Ah ends the
// file. A CR that is the last byte ends no line yet. Only the bytes after the last line start
// found for certain are read so: the scan skips to it.
void PipeSource::LineScan::restart_at(size_t line_start) {
    state = State::Start;
    start = line_start;
    scanned = line_start;
    length = 0;
}

void PipeSource::LineScan::scan(std::string_view bytes) {
    for (size_t k = scanned; k < bytes.size() && !end_of_file; ++k) {
        const char byte = bytes[k];
        if (state == State::AfterCarriageReturn) {
            state = State::Start;
            start = k;
            length = 0;
            if (byte == LineFeed) {
                start = k + 1;
                continue;
            }
        }
        switch (byte) {
            case EndOfFile:
                end_of_file = true;
                break;
            case '\0':
                continue;
            case CarriageReturn:
                state = state == State::AfterLineFeed ? State::Inside : State::AfterCarriageReturn;
                break;
            case LineFeed:
                state = State::AfterLineFeed;
                break;
            default:
                state = State::Inside;
                break;
        }
        ++length;
    }
    scanned = bytes.size();
}

// Whether the line begun at `start` is already longer than a line may be (a CR at its end may
// still end it), so that reading it raises its error whatever follows.
bool PipeSource::LineScan::too_long() const noexcept {
    return length > static_cast<size_t>(TextFiles::LongestLine) + 1;
}

PipeSource::PipeSource(TextFiles& files, const PatternMatcher& matcher, unsigned threads,
                       size_t chunk_size)
    : files_(files),
      channel_(*files.channel(FileChannel)),
      chunk_size_(std::max<size_t>(chunk_size, 1)),
      watch_(files.read_watch()),
      deliveries_(watch_) {
    threads = std::clamp(threads, 1u, ReadingOptions::MostThreads);
    // Enough chunks in flight for every thread and a few more, so that the reading goes on while
    // the caller is still at the pieces before; few enough to keep the memory bounded.
    const size_t pieces = static_cast<size_t>(threads) + 4;
    published_.assign(pieces, nullptr);
    // One chunk per piece in flight, and the one being read.
    for (size_t k = 0; k <= pieces; ++k) {
        auto chunk = std::make_unique<Chunk>();
        chunk->storage =
            std::make_unique_for_overwrite<char[]>(chunk_size_ + CarryRoom + Slack + Alignment);
        const auto address = reinterpret_cast<uintptr_t>(chunk->storage.get());
        chunk->bytes = chunk->storage.get() + (Alignment - address % Alignment) % Alignment;
        free_chunks_.push_back(chunk.get());
        chunks_.push_back(std::move(chunk));
    }
    batches_.emplace(threads, pieces);
    if (watch_ != nullptr && channel_.wait_descriptor >= 0) {
        wake_ = std::make_unique<WakeSignal>();
        batches_->set_wake_signal(wake_.get());
    }
    // The relay stands in even without a watch: the caller's watch is told on its own thread.
    files_.set_read_watch(&relay_);
    try {
        batches_->start(
            matcher, [this](unsigned thread, const PatternMatcher& own) { work(thread, own); },
            [this] {
                claimable_.notify_all();
                roomy_.notify_all();
            });
        reader_ = start_quiet_thread([this] { read_stream(); });
    } catch (...) {
        stop();
        files_.set_read_watch(watch_);
        throw;
    }
}

PipeSource::~PipeSource() {
    stop();
    files_.set_read_watch(watch_);
}

void PipeSource::stop() {
    batches_->stop([this] {
        claimable_.notify_all();
        roomy_.notify_all();
    });
    stop_reading();
    batches_->join();
}

// The reading thread may be waiting for bytes that never come; only the host can end that wait.
void PipeSource::stop_reading() {
    bool reading;
    {
        std::lock_guard lock(batches_->mutex());
        reading = reader_.joinable() && !reading_ended_;
        roomy_.notify_all();
    }
    if (reading) files_.interrupt_reads();
    if (reader_.joinable()) reader_.join();
    if (reading) files_.resume_reads();
}

void PipeSource::Relay::before_read(int16_t channel, int descriptor) {
    // The log's reads are the reading thread's, which hands over what it has before one waits.
    if (channel != FileChannel && source_.watch_ != nullptr)
        source_.watch_->before_read(channel, descriptor);
}

void PipeSource::Relay::delivered(int16_t channel, std::string_view bytes) {
    PipeSource& s = source_;
    if (!s.deliveries_.telling()) return;
    if (channel != FileChannel) {
        s.watch_->delivered(channel, bytes);
        return;
    }
    // On the reading thread: told before the first record of the chunk the bytes were read for.
    s.deliveries_.keep(bytes, s.reading_chunk_, 0);
}

// The stream read in order, a chunk at a time, each starting where the last one's lines end.
void PipeSource::read_stream() {
    struct Ended {
        PipeSource& source;
        ~Ended() {
            std::lock_guard lock(source.batches_->mutex());
            source.reading_ended_ = true;
        }
    } ended{*this};
    Chunk* chunk = take_chunk(0);
    if (chunk == nullptr) return;
    chunk->size = 0;
    LineScan scan;
    for (size_t number = 0;; ++number) {
        reading_chunk_ = number;
        size_t cut = 0;
        if (!fill(*chunk, scan, cut)) return publish(number, chunk);
        Chunk* next = take_chunk(number + 1);
        if (next == nullptr) return;
        // What follows the cut starts a line: the next chunk begins with it, and its scan goes on
        // where this one's ended.
        next->size = copy_shortening_nul_runs(chunk->bytes + cut, chunk->size - cut, next->bytes);
        chunk->size = cut;
        scan.start = 0;
        scan.scanned = next->size;
        publish(number, chunk);
        chunk = next;
    }
}

// Reads into the chunk until it is full or the stream has nothing more for now, then finds its
// cut: the last line start, the bytes from it going to the next chunk. False when the stream ends
// in the chunk (its end, a refused read, a 1Ah, a line too long that raises its error): the
// chunk is the last one, all of it.
bool PipeSource::fill(Chunk& chunk, LineScan& scan, size_t& cut) {
    chunk.final = false;
    chunk.after = FileError::None;
    const size_t capacity = chunk_size_ + CarryRoom;
    for (;;) {
        const bool full = chunk.size >= chunk_size_;
        if (full || read_would_wait()) {
            const std::string_view bytes(chunk.bytes, chunk.size);
            if (const size_t sure = certain_line_start(bytes, scan.scanned); sure > scan.start)
                scan.restart_at(sure);
            scan.scan(bytes);
            // After a 1Ah, or a line that raises its error, nothing counts.
            if (scan.end_of_file || scan.too_long()) {
                chunk.final = true;
                return false;
            }
            if (scan.start > 0) {
                cut = scan.start;
                return true;
            }
            // One line that has not ended yet, NULs and all: it is kept short enough to end.
            if (full) {
                chunk.size = copy_shortening_nul_runs(chunk.bytes, chunk.size, chunk.bytes);
                scan.scanned = chunk.size;
            }
        }
        ReadResult read;
        try {
            read =
                files_.read_bytes(FileChannel, {chunk.bytes + chunk.size, capacity - chunk.size});
        } catch (...) {
            read.error = FileError::IoError;
        }
        if (read.error != FileError::None || read.count == 0) {
            chunk.final = true;
            chunk.after = read.error;
            return false;
        }
        chunk.size += read.count;
    }
}

// Whether the next read of the log may wait: it goes to the host (nothing left in the channel's
// buffer or its replay) and the host has nothing for now, or cannot tell.
bool PipeSource::read_would_wait() const {
    const InputChannel& channel = channel_;
    if (channel.next < channel.count) return false;
    if (channel.replaying && channel.replay_at < channel.delivered.size()) return false;
    if (channel.wait_descriptor < 0) return !channel.seekable;
    return !readable_now(channel.wait_descriptor);
}

// A chunk to read into for the piece of that number, once one is free and the ring has room for
// the piece; null when the source stops or no piece from there on is wanted.
PipeSource::Chunk* PipeSource::take_chunk(size_t number) {
    PieceBatches& batches = *batches_;
    std::unique_lock lock(batches.mutex());
    roomy_.wait(lock, [&] {
        return batches.stopping() || batches.past_end(number) ||
               (!free_chunks_.empty() && batches.in_ring(number));
    });
    if (batches.stopping() || batches.past_end(number)) return nullptr;
    Chunk* chunk = free_chunks_.back();
    free_chunks_.pop_back();
    return chunk;
}

void PipeSource::publish(size_t number, Chunk* chunk) {
    {
        std::lock_guard lock(batches_->mutex());
        if (batches_->stopping() || batches_->past_end(number)) {
            free_chunks_.push_back(chunk);
            return;
        }
        chunk_of(number) = chunk;
    }
    claimable_.notify_one();
}

// Takes the chunks in order as the reading cuts them.
void PipeSource::work(unsigned thread, const PatternMatcher& matcher) {
    PieceBatches& batches = *batches_;
    // The thread's own reading of the chunks' lines.
    TextFiles files(files_.file_system());
    for (;;) {
        size_t number;
        Chunk* chunk;
        {
            std::unique_lock lock(batches.mutex());
            claimable_.wait(lock, [&] {
                return batches.stopping() || batches.past_end(next_claim_) ||
                       (batches.in_ring(next_claim_) && chunk_of(next_claim_) != nullptr);
            });
            if (batches.stopping() || batches.past_end(next_claim_)) return;
            number = next_claim_++;
            chunk = chunk_of(number);
        }
        bool last = false;
        std::exception_ptr error;
        try {
            read_chunk(thread, files, number, *chunk, matcher, last);
        } catch (...) {
            error = std::current_exception();
        }
        if (last || error) {
            std::lock_guard lock(batches.mutex());
            batches.end_before(number + 1);
        }
        finish_piece(number, chunk, last, error);
    }
}

// Reads the chunk's lines as reading the stream from its first byte reads them, and the end test
// after each: before its first line too, but in the first chunk, whose first record is always
// read. last tells whether the log ended in the chunk.
void PipeSource::read_chunk(unsigned thread, TextFiles& files, size_t number, const Chunk& chunk,
                            const PatternMatcher& matcher, bool& last) {
    files.open_bytes(FileChannel, {chunk.bytes, chunk.size}, chunk.after);
    const InputChannel& channel = *files.channel(FileChannel);
    // Past the bytes of a chunk that is not the last one, the next chunk's lines follow.
    const auto chunk_done = [&] {
        return !chunk.final && channel.buffer_offset + channel.next == chunk.size;
    };

    PieceBatches::Filler records(*batches_, thread, number);
    if (number > 0 && at_log_end(files)) {
        last = true;
        return;
    }
    std::array<std::string_view, 256> lines;
    std::array<int, 256> matches;
    LogRecord record;
    for (;;) {
        const size_t count = files.read_lines_in_place(FileChannel, lines);
        if (count > 0) {
            matcher.first_matches(std::span(lines.data(), count), std::span(matches.data(), count));
            for (size_t k = 0; k < count; ++k)
                if (!records.add(lines[k], matches[k])) return;
        } else {
            read_record(files, matcher, record);
            if (!records.add(record.line, record.match)) return;
        }
        if (chunk_done()) return;
        if (at_log_end(files)) {
            last = true;
            return;
        }
    }
}

// The piece is read: its chunk is free for the reading again, and then the piece is done (its
// place in the ring may then be taken by a chunk to come).
void PipeSource::finish_piece(size_t piece, Chunk* chunk, bool last, std::exception_ptr error) {
    {
        std::lock_guard lock(batches_->mutex());
        chunk_of(piece) = nullptr;
        free_chunks_.push_back(chunk);
        // After the log's end or an error, no thread waits for more.
        if (last || error) claimable_.notify_all();
        roomy_.notify_all();
    }
    batches_->finish(piece, last, std::move(error));
}

// The caller has taken every record handed over: on a log whose reads may wait, the wait is the
// watch's, as a read of the log made here would have been. First it is told of every delivery
// so far, then it waits on the signal a hand-over raises, keeping the picture alive, and may end
// the program meanwhile.
void PipeSource::before_wait() {
    deliveries_.tell_up_to(SIZE_MAX, 0);
    watch_->before_read(FileChannel, wake_->descriptor());
}

// What was read for the piece is told before its first record.
void PipeSource::first_batch_of(size_t piece) {
    if (deliveries_.telling()) deliveries_.tell_up_to(piece, 0);
}

// Room in the ring for the reading's next chunk.
void PipeSource::moved_on() { roomy_.notify_all(); }

// Nothing more is read once the caller has met the end or an error, which the reading may not
// know of (an error the matching found): a writer that stays silent keeps it waiting no longer.
void PipeSource::ended() {
    {
        std::lock_guard lock(batches_->mutex());
        claimable_.notify_all();
    }
    stop_reading();
    deliveries_.tell_up_to(SIZE_MAX, 0);
}

std::span<const LineRecord> PipeSource::next() { return batches_->next(*this); }

}  // namespace dayring
