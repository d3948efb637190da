#include "log/many_core_source.h"

#include <algorithm>

#include "platform/quiet_thread.h"

namespace dayring {

namespace {

constexpr char CarriageReturn = 0x0D;
constexpr char LineFeed = 0x0A;

}  // namespace

ManyCoreSource::ManyCoreSource(TextFiles& files, const PatternMatcher& matcher, unsigned threads)
    : files_(files), channel_(*files.channel(FileChannel)) {
    threads = std::clamp(threads, 1u, ReadingOptions::MostThreads);
    // A file of one piece is read by one thread: more would only cost their start.
    char byte;
    if (files.file_system().read_at(channel_.handle, PieceSize, &byte, 1).count == 0) threads = 1;
    windows_.assign(threads, std::vector<char>(CutWindow + 3));
    batches_.emplace(threads, 2 * static_cast<size_t>(threads));
    batches_->start(
        matcher, [this](unsigned thread, const PatternMatcher& own) { work(thread, own); },
        [this] { claimable_.notify_all(); });
}

ManyCoreSource::~ManyCoreSource() { stop(); }

void ManyCoreSource::stop() {
    batches_->stop([this] { claimable_.notify_all(); });
    batches_->join();
}

std::span<const LineRecord> ManyCoreSource::next() { return batches_->next(*this); }

void ManyCoreSource::moved_on() {
    // No piece before the caller's asks for where it starts.
    cuts_.erase(cuts_.begin(), cuts_.lower_bound(batches_->current()));
    claimable_.notify_one();
}

void ManyCoreSource::ended() {
    std::lock_guard lock(batches_->mutex());
    claimable_.notify_all();
}

// Takes pieces in order while there are any to take, as many ahead of the caller as the ring
// holds.
void ManyCoreSource::work(unsigned thread, const PatternMatcher& matcher) {
    PieceBatches& batches = *batches_;
    // The thread's own reading of the file, opened anew at each piece.
    TextFiles files(files_.file_system());
    std::vector<char>& window = windows_[thread];
    for (;;) {
        size_t piece;
        {
            std::unique_lock lock(batches.mutex());
            claimable_.wait(lock, [&] {
                return batches.stopping() || batches.past_end(next_claim_) ||
                       batches.in_ring(next_claim_);
            });
            if (batches.stopping() || batches.past_end(next_claim_)) return;
            piece = next_claim_++;
        }
        bool last = false;
        std::exception_ptr error;
        try {
            const int64_t start = cut_of(piece, window);
            if (start == PastEnd) {
                // Past the file: the piece before it ends it.
                std::lock_guard lock(batches.mutex());
                batches.end_before(piece + 1);
                claimable_.notify_all();
            }
            if (start >= 0) {
                // The piece runs to the next piece that starts at a line of its own.
                int64_t end = NoCut;
                for (size_t after = piece + 1; end == NoCut; ++after) end = cut_of(after, window);
                read_piece(thread, files, piece, static_cast<uint64_t>(start),
                           end == PastEnd ? UINT64_MAX : static_cast<uint64_t>(end), matcher, last);
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (last || error) {
            std::lock_guard lock(batches.mutex());
            batches.end_before(piece + 1);
            claimable_.notify_all();
        }
        batches.finish(piece, last, error);
    }
}

// Reads the lines that start in [start, end) as reading from the first byte reads them, and
// the end test after each; last tells whether the file ended there.
void ManyCoreSource::read_piece(unsigned thread, TextFiles& files, size_t piece, uint64_t start,
                                uint64_t end, const PatternMatcher& matcher, bool& last) {
    files.open_at(FileChannel, channel_, start);
    const InputChannel& channel = *files.channel(FileChannel);
    const auto at = [&] { return channel.buffer_offset + channel.next; };

    PieceBatches::Filler records(*batches_, thread, piece);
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
                if (!records.add(lines[k], matches[k])) return;
            if (inside < count) return;
        } else {
            read_record(files, matcher, record);
            if (!records.add(record.line, record.match)) return;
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
        std::lock_guard lock(batches_->mutex());
        if (const auto found = cuts_.find(piece); found != cuts_.end()) return found->second;
    }
    const int64_t cut = find_cut(piece * PieceSize, window);
    std::lock_guard lock(batches_->mutex());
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

}  // namespace dayring
