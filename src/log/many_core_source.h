// A regular file read and matched on several threads at once, a piece each, while the caller
// draws: the file is cut into pieces at line ends that reading from the first byte also ends a
// line at, each piece is read as that reading would read it (its buffer holding the same part
// of the file, refilled at the same places), and the caller takes the pieces' records strictly
// in the file's order. So the records, their rules, the file's end (a 1Ah included) and an
// error, with its number, its call site and the record it follows, are those of reading record
// by record; what lies after the record where reading ends is read in vain at most.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "log/record_source.h"

namespace dayring {

class ManyCoreSource final : public RecordSource {
  public:
    // A piece of the file, as cut before its end is moved to the next line start.
    static constexpr uint64_t PieceSize = 1024 * 1024;
    // How far past a piece's nominal start a line start is looked for; a piece whose window
    // holds none is read by the thread that reads the piece before it.
    static constexpr size_t CutWindow = 64 * 1024;
    static constexpr size_t BatchRecords = 2048;
    // Each thread fills at most so many batches before the caller has taken one of them: with
    // the pieces in flight, this bounds the memory whatever the file's size. Room for more than
    // two pieces of lines of the usual length, so that a thread reads on while the caller is
    // still at the pieces before its own, and the caller seldom waits for the rest of a piece.
    static constexpr size_t BatchesPerThread = 12;

    // Whether a log on this channel is one for this source: a regular file.
    static bool reads(const InputChannel& channel) noexcept {
        return channel.readable_at_offsets && !channel.raw;
    }

    // Starts the threads on the log open on channel 1 (which the source leaves where it is: the
    // threads read its file on channels of their own). The matcher must stay while the source
    // lives; an engine that cannot be used from several threads at once gets a copy per thread.
    ManyCoreSource(TextFiles& files, const PatternMatcher& matcher, unsigned threads);
    ~ManyCoreSource() override;
    ManyCoreSource(const ManyCoreSource&) = delete;
    ManyCoreSource& operator=(const ManyCoreSource&) = delete;

    std::span<const LineRecord> next() override;

  private:
    struct Worker;
    struct Batch {
        std::array<LineRecord, BatchRecords> records;
        size_t count = 0;
        Worker* owner = nullptr;
    };
    struct Worker {
        std::vector<std::unique_ptr<Batch>> batches;
        std::vector<Batch*> free;  // under the mutex
        std::condition_variable freed;
        std::unique_ptr<PatternMatcher> own_matcher;
        std::vector<char> window;  // for finding where a piece's first line starts
        std::thread thread;
    };
    // What is known of a piece in flight, at its place in the ring of them.
    struct Piece {
        std::vector<Batch*> batches;  // handed over, in order
        size_t taken = 0;             // of them, by the caller
        bool done = false;
        bool last = false;  // the file ends in it
        std::exception_ptr error;
    };
    // Where a piece's first line starts: at an offset, nowhere in its window, or past the file.
    static constexpr int64_t NoCut = -1;
    static constexpr int64_t PastEnd = -2;

    void stop();
    void work(Worker& worker);
    void read_piece(Worker& worker, TextFiles& files, size_t piece, uint64_t start, uint64_t end,
                    const PatternMatcher& matcher, bool& last);
    int64_t cut_of(size_t piece, std::vector<char>& window);
    int64_t find_cut(uint64_t at, std::vector<char>& bytes) const;
    Batch* take_batch(Worker& worker);
    void hand_over(size_t piece, Batch* batch);
    void finish_piece(size_t piece, bool last, std::exception_ptr error);
    Piece& piece_at(size_t piece) { return ring_[piece % ring_.size()]; }

    TextFiles& files_;
    const InputChannel& channel_;
    const PatternMatcher& matcher_;

    std::mutex mutex_;
    std::condition_variable handed_over_;  // to the caller: a batch or a piece's end
    std::condition_variable claimable_;    // to the threads: a piece to take, or the stop
    std::vector<Piece> ring_;              // the pieces in flight, by piece number
    std::map<size_t, int64_t> cuts_;       // per piece in flight, its first line's start
    size_t next_claim_ = 0;                // the next piece a thread takes
    size_t end_piece_ = SIZE_MAX;          // no piece from here on is read
    size_t current_ = 0;                   // the piece the caller takes records from
    bool stopping_ = false;
    bool ended_ = false;  // the caller has met the end or the error
    Batch* held_ = nullptr;

    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace dayring
