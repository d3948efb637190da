#include "log/many_core_source.h"

#include <algorithm>

#include "platform/quiet_thread.h"

namespace dayring {

namespace {

constexpr char CarriageReturn = 0x0D;
constexpr char LineFeed = 0x0A;

}  // namespace

ManyCoreSource::ManyCoreSource(TextFiles& files, const PatternMatcher& matcher, unsigned threads)
    : files_(files), channel_(*files.channel(FileChannel)), matcher_(matcher) {
    threads = std::clamp(threads, 1u, ReadingOptions::MostThreads);
    // A file of one piece is read by one thread: more would only cost their start.
    char byte;
    if (files.file_system().read_at(channel_.handle, PieceSize, &byte, 1).count == 0) threads = 1;
    ring_.resize(2 * static_cast<size_t>(threads));
    for (unsigned k = 0; k < threads; ++k) {
        auto worker = std::make_unique<Worker>();
        worker->window.resize(CutWindow + 3);
        for (size_t b = 0; b < BatchesPerThread; ++b) {
            worker->batches.push_back(std::make_unique_for_overwrite<Batch>());
            worker->batches.back()->owner = worker.get();
            worker->free.push_back(worker->batches.back().get());
        }
        if (!matcher.shareable()) worker->own_matcher = matcher.copy_for_another_thread();
        workers_.push_back(std::move(worker));
    }
    try {
        for (auto& worker : workers_)
            worker->thread = start_quiet_thread([this, &worker = *worker] { work(worker); });
    } catch (...) {
        stop();
        throw;
    }
}

ManyCoreSource::~ManyCoreSource() { stop(); }

void ManyCoreSource::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& worker : workers_) worker->freed.notify_all();
    }
    claimable_.notify_all();
    for (auto& worker : workers_)
        if (worker->thread.joinable()) worker->thread.join();
}

std::span<const LineRecord> ManyCoreSource::next() {
    std::unique_lock lock(mutex_);
    if (held_ != nullptr) {
        held_->owner->free.push_back(held_);
        held_->owner->freed.notify_one();
        held_ = nullptr;
    }
    for (;;) {
        if (ended_) return {};
        Piece& piece = piece_at(current_);
        handed_over_.wait(lock, [&] { return piece.taken < piece.batches.size() || piece.done; });
        if (piece.taken < piece.batches.size()) {
            held_ = piece.batches[piece.taken++];
            return {held_->records.data(), held_->count};
        }
        if (piece.error) {
            ended_ = true;
            end_piece_ = current_;
            std::exception_ptr error = piece.error;
            lock.unlock();
            std::rethrow_exception(error);
        }
        if (piece.last) {
            ended_ = true;
            end_piece_ = current_;
            claimable_.notify_all();
            return {};
        }
        piece = Piece();
        // No piece before the next one asks for where it starts.
        cuts_.erase(cuts_.begin(), cuts_.upper_bound(current_));
        ++current_;
        claimable_.notify_one();
    }
}

// Takes pieces in order while there are any to take, as many ahead of the caller as the ring
// holds.
void ManyCoreSource::work(Worker& worker) {
    const PatternMatcher& matcher = worker.own_matcher ? *worker.own_matcher : matcher_;
    // The thread's own reading of the file, opened anew at each piece.
    TextFiles files(files_.file_system());
    for (;;) {
        size_t piece;
        {
            std::unique_lock lock(mutex_);
            claimable_.wait(lock, [&] {
                return stopping_ || next_claim_ >= end_piece_ ||
                       next_claim_ < current_ + ring_.size();
            });
            if (stopping_ || next_claim_ >= end_piece_) return;
            piece = next_claim_++;
        }
        bool last = false;
        std::exception_ptr error;
        try {
            const int64_t start = cut_of(piece, worker.window);
            if (start == PastEnd) {
                // Past the file: the piece before it ends it.
                std::lock_guard lock(mutex_);
                end_piece_ = std::min(end_piece_, piece + 1);
                claimable_.notify_all();
            }
            if (start >= 0) {
                // The piece runs to the next piece that starts at a line of its own.
                int64_t end = NoCut;
                for (size_t after = piece + 1; end == NoCut; ++after)
                    end = cut_of(after, worker.window);
                read_piece(worker, files, piece, static_cast<uint64_t>(start),
                           end == PastEnd ? UINT64_MAX : static_cast<uint64_t>(end), matcher, last);
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (last || error) {
            std::lock_guard lock(mutex_);
            end_piece_ = std::min(end_piece_, piece + 1);
            claimable_.notify_all();
        }
        finish_piece(piece, last, error);
    }
}

// Reads the lines that start in [start, end) as reading from the first byte reads them, and
// the end test after each; last tells whether the file ended there.
void ManyCoreSource::read_piece(Worker& worker, TextFiles& files, size_t piece, uint64_t start,
                                uint64_t end, const PatternMatcher& matcher, bool& last) {
    files.open_at(FileChannel, channel_, start);
    const InputChannel& channel = *files.channel(FileChannel);
    const auto at = [&] { return channel.buffer_offset + channel.next; };

    Batch* batch = nullptr;
    const auto add = [&](std::string_view line, int match) {
        if (batch == nullptr && (batch = take_batch(worker)) == nullptr) return false;
        LineRecord& record = batch->records[batch->count];
        record = line_record_of(line, match);
        // The threads that read have the time that the drawing one lacks; an error it raises
        // ends the piece before the record.
        record.set_time_of_day();
        ++batch->count;
        if (batch->count == BatchRecords) {
            hand_over(piece, batch);
            batch = nullptr;
        }
        return true;
    };
    struct Leftover {
        ManyCoreSource& source;
        size_t piece;
        Batch*& batch;
        ~Leftover() {
            if (batch != nullptr) source.hand_over(piece, batch);
        }
    } leftover{*this, piece, batch};

    std::array<std::string_view, 256> lines;
    std::array<int, 256> matches;
    LogRecord record;
    while (at() < end) {
        const size_t count = files.read_lines_in_place(FileChannel, lines);
        if (count > 0) {
            // A run may go on past the piece: its lines from there are the next piece's.
            size_t inside = count;
            if (channel.buffer_offset +
                    static_cast<uint64_t>(lines[count - 1].data() - channel.buffer) >=
                end) {
                inside = 0;
                while (channel.buffer_offset +
                           static_cast<uint64_t>(lines[inside].data() - channel.buffer) <
                       end)
                    ++inside;
            }
            matcher.first_matches(std::span(lines.data(), inside),
                                  std::span(matches.data(), inside));
            for (size_t k = 0; k < inside; ++k)
                if (!add(lines[k], matches[k])) return;
            if (inside < count) return;
        } else {
            read_record(files, matcher, record);
            if (!add(record.line, record.match)) return;
        }
        if (at_log_end(files)) {
            last = true;
            return;
        }
    }
}

// The start of the piece's first line: the file's first byte for the first piece; else past
// the first CR in its window that ends a line however the bytes before it are read, and its
// LF. A CR right after a LF or a NUL may belong to a line; one after any other byte ends one.
// Found once per piece, so that the piece and the one before it agree on it.
int64_t ManyCoreSource::cut_of(size_t piece, std::vector<char>& window) {
    if (piece == 0) return 0;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = cuts_.find(piece); found != cuts_.end()) return found->second;
    }
    const int64_t cut = find_cut(piece * PieceSize, window);
    std::lock_guard lock(mutex_);
    // Another thread may have found it meanwhile: the first answer stands.
    return cuts_.try_emplace(piece, cut).first->second;
}

int64_t ManyCoreSource::find_cut(uint64_t at, std::vector<char>& bytes) const {
    // The byte before the window, the window, and the two bytes a CR at its end needs.
    bytes.resize(CutWindow + 3);
    FileSystem& host = files_.file_system();
    size_t count = 0;
    while (count < bytes.size()) {
        const ReadResult read = host.read_at(channel_.handle, at - 1 + count, bytes.data() + count,
                                             bytes.size() - count);
        // A refusal is met where reading from the first byte meets it.
        if (read.error != FileError::None) return NoCut;
        if (read.count == 0) break;
        count += read.count;
    }
    if (count <= 1) return PastEnd;
    for (size_t k = 1; k + 1 < count && k <= CutWindow; ++k) {
        if (bytes[k] != CarriageReturn || bytes[k - 1] == LineFeed || bytes[k - 1] == '\0')
            continue;
        const size_t start = k + 1 + (bytes[k + 1] == LineFeed ? 1 : 0);
        if (start >= count) return NoCut;
        return static_cast<int64_t>(at - 1 + start);
    }
    return NoCut;
}

ManyCoreSource::Batch* ManyCoreSource::take_batch(Worker& worker) {
    std::unique_lock lock(mutex_);
    worker.freed.wait(lock, [&] { return stopping_ || !worker.free.empty(); });
    if (stopping_) return nullptr;
    Batch* batch = worker.free.back();
    worker.free.pop_back();
    batch->count = 0;
    return batch;
}

void ManyCoreSource::hand_over(size_t piece, Batch* batch) {
    bool wanted;
    {
        std::lock_guard lock(mutex_);
        piece_at(piece).batches.push_back(batch);
        wanted = piece == current_;
    }
    if (wanted) handed_over_.notify_one();
}

void ManyCoreSource::finish_piece(size_t piece, bool last, std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        Piece& state = piece_at(piece);
        state.done = true;
        state.last = last;
        state.error = std::move(error);
    }
    handed_over_.notify_one();
}

}  // namespace dayring
