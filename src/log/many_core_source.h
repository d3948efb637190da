// A regular file read and matched on several threads at once, a piece each, while the caller
// draws: the file is cut into pieces at line ends that reading from the first byte also ends a
// line at, each piece is read as that reading would read it (its buffer holding the same part
// of the file, refilled at the same places), and the caller takes the pieces' records strictly
// in the file's order. So the records, their rules, the file's end (a 1Ah included) and an
// error, with its number, its call site and the record it follows, are those of reading record
// by record; what lies after the record where reading ends is read in vain at most.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "log/piece_batches.h"
#include "log/record_source.h"

namespace dayring {

class ManyCoreSource final : public RecordSource, private PieceBatches::Caller {
  public:
    // A piece of the file, as cut before its end is moved to the next line start.
    static constexpr uint64_t PieceSize = 1024 * 1024;
    // How far past a piece's nominal start a line start is looked for; a piece whose window
    // holds none is read by the thread that reads the piece before it.
    static constexpr size_t CutWindow = 64 * 1024;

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
    // Where a piece's first line starts: at an offset, nowhere in its window, or past the file.
    static constexpr int64_t NoCut = -1;
    static constexpr int64_t PastEnd = -2;

    void stop();
    void work(unsigned thread, const PatternMatcher& matcher);
    void read_piece(unsigned thread, TextFiles& files, size_t piece, uint64_t start, uint64_t end,
                    const PatternMatcher& matcher, bool& last);
    int64_t cut_of(size_t piece, std::vector<char>& window);
    int64_t find_cut(uint64_t at, std::vector<char>& bytes) const;
    // The caller's moments.
    void moved_on() override;
    void ended() override;

    TextFiles& files_;
    const InputChannel& channel_;

    // Under the batches' lock:
    std::condition_variable claimable_;  // to the threads: a piece to take, or the stop
    std::map<size_t, int64_t> cuts_;     // per piece in flight, its first line's start
    size_t next_claim_ = 0;              // the next piece a thread takes
    // Per thread, for finding where a piece's first line starts.
    std::vector<std::vector<char>> windows_;
    std::optional<PieceBatches> batches_;
};

}  // namespace dayring
