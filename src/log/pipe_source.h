// A log that can block (a pipe, a FIFO, a socket) read in order on one thread and matched on
// several: the reading thread takes the stream in chunks of up to a mebibyte, each cut after a
// line end that reading from the first byte also ends a line at, the rest carried to the next;
// the matching threads each read a chunk's lines as the stream itself would be read, and the
// caller takes the chunks' records strictly in the log's order. So the records, their rules, the
// end (a 1Ah included) and an error, with its number, its call site and the record it follows,
// are those of reading record by record, whatever sizes the stream's reads come in. When the
// stream has nothing more for now, what was read reaches the caller at once, and the caller's
// wait is the files' read watch's, as when it reads the log itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "log/piece_batches.h"
#include "log/record_pipeline.h"
#include "log/record_source.h"
#include "platform/quiet_thread.h"

namespace dayring {

class PipeSource final : public RecordSource, private PieceBatches::Caller {
  public:
    // The most a chunk takes of the stream before it is cut.
    static constexpr size_t ChunkSize = 1024 * 1024;
    // Room past a chunk for what is carried: the part of a line that a cut leaves over, its NUL
    // runs each kept as one NUL, is at most twice a longest line; one longer raises its error.
    static constexpr size_t CarryRoom = 4 * (TextFiles::LongestLine + 1);
    // The files' read watch is told of the log's first bytes and its end, as the single reading
    // thread tells it.
    static constexpr size_t TellsFirstBytes = DeliveryRelay::TellsFirstBytes;

    // Whether a log on this channel is one for this source: one read in order, not a regular
    // file (those are read at offsets) nor a terminal (read where it is drawn).
    static bool reads(const InputChannel& channel) noexcept {
        return !channel.raw && !channel.readable_at_offsets;
    }

    // Starts the reading thread on the log open on channel 1, which belongs to it until the
    // source is destroyed, and the matching threads. The matcher must stay while the source
    // lives; an engine that cannot be used from several threads at once gets a copy per thread.
    // chunk_size is for tests that want many chunk edges in a short log.
    PipeSource(TextFiles& files, const PatternMatcher& matcher, unsigned threads,
               size_t chunk_size = ChunkSize);
    ~PipeSource() override;
    PipeSource(const PipeSource&) = delete;
    PipeSource& operator=(const PipeSource&) = delete;

    std::span<const LineRecord> next() override;

  private:
    // Bytes of the stream: a chunk being read, or one handed to a matching thread.
    struct Chunk {
        std::unique_ptr<char[]> storage;
        char* bytes = nullptr;  // 64-byte aligned, with room for a matcher that reads past a line
        size_t size = 0;
        // The stream ends after the chunk: at its end, or at the refusal `after`.
        bool final = false;
        FileError after = FileError::None;
        std::exception_ptr failure;  // anything else that ended the reading, raised after it
    };
    // Where the lines of the chunk being read stand, for its cut.
    struct LineScan {
        enum class State { Start, Inside, AfterLineFeed, AfterCarriageReturn };
        State state = State::Start;
        size_t start = 0;          // the last line start found
        size_t scanned = 0;        // the bytes looked at so far
        size_t length = 0;         // of the line from start on, NULs left out
        bool end_of_file = false;  // a 1Ah was met

        void restart_at(size_t line_start);
        void scan(std::string_view bytes);
        bool too_long() const noexcept;
    };

    // Stands for the files' watch while the reading thread reads: the log's deliveries are kept
    // for next() to tell; other channels are the caller's and told at once.
    class Relay final : public ReadWatch {
      public:
        explicit Relay(PipeSource& source) : source_(source) {}
        void before_read(int16_t channel, int descriptor) override;
        void delivered(int16_t channel, std::string_view bytes) override;

      private:
        PipeSource& source_;
    };

    void stop();
    void stop_reading();
    void read_stream();
    bool fill(Chunk& chunk, LineScan& scan, size_t& cut);
    bool read_would_wait() const;
    Chunk* take_chunk(size_t number);
    void publish(size_t number, Chunk* chunk);
    void work(unsigned thread, const PatternMatcher& matcher);
    void read_chunk(unsigned thread, TextFiles& files, size_t number, const Chunk& chunk,
                    const PatternMatcher& matcher, bool& last);
    void finish_piece(size_t piece, Chunk* chunk, bool last, std::exception_ptr error);
    Chunk*& chunk_of(size_t piece) { return published_[piece % published_.size()]; }
    // The caller's moments.
    void before_wait() override;
    void first_batch_of(size_t piece) override;
    void moved_on() override;
    void ended() override;

    TextFiles& files_;
    const InputChannel& channel_;
    const size_t chunk_size_;

    // Under the batches' lock:
    std::condition_variable claimable_;  // to the matching threads: a chunk to take, or the stop
    std::condition_variable roomy_;      // to the reading thread: a free chunk, or the stop
    std::vector<Chunk*> published_;      // per piece in flight, its chunk once the reading cut it
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Chunk*> free_chunks_;
    size_t next_claim_ = 0;  // the next chunk a matching thread takes
    bool reading_ended_ = false;
    size_t reading_chunk_ = 0;  // the reading thread's own: the chunk its reads go to

    // A log whose reads may wait, read while a watch keeps the picture alive: the caller waits
    // for records in the watch, on this signal, raised at a hand-over while it is wanted.
    ReadWatch* watch_;
    std::unique_ptr<WakeSignal> wake_;
    DeliveryRelay deliveries_;
    Relay relay_{*this};

    std::optional<PieceBatches> batches_;
    std::thread reader_;
};

}  // namespace dayring
