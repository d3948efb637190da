// Text files read line by line through numbered channels 1 to 255. Lines end at CR LF or a bare
// CR (never at a bare LF), NUL bytes vanish, and the byte 1Ah ends the file. Every failure is a
// run-time error; nothing is returned as an error code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "services/text/text.h"

// The read buffer's size; a build may choose a smaller one (the fuzz build takes 4 KiB, which
// meets refills more often and costs less per open).
#ifndef DAYRING_FILE_BUFFER_BYTES
#define DAYRING_FILE_BUFFER_BYTES (256 * 1024)
#endif

namespace dayring {

// One open channel: the file, its read buffer and where reading stands.
struct InputChannel {
    InputChannel() = default;
    InputChannel(const InputChannel&) = delete;
    InputChannel& operator=(const InputChannel&) = delete;
    ~InputChannel();

    uint8_t number = 0;
    std::string full_path;  // the host path the name was found at
    int handle = -1;
    bool raw = false;  // a character device: 1Ah is an ordinary byte
    bool seekable = true;
    int wait_descriptor = -1;          // a pipe's or terminal's, whose reads may wait; else -1
    bool readable_at_offsets = false;  // a regular file, which open_at can read from any byte
    // Read with read_at from where the buffer ends, on a handle another channel owns.
    bool positioned = false;
    // Reads bytes that lie in memory, the buffer being theirs (open_bytes): past them a read
    // meets the end, or the refusal after_bytes.
    bool in_memory = false;
    FileError after_bytes = FileError::None;

    char* buffer = nullptr;  // capacity bytes, 64-byte aligned
    size_t capacity = 0;
    size_t count = 0;            // valid bytes in the buffer
    size_t next = 0;             // index of the next byte to deliver
    uint64_t buffer_offset = 0;  // of the buffer's first byte in the file
    bool data_available = true;

    // A file that cannot be seeked keeps what it delivered until the first rewind, which then
    // replays it before reading on.
    std::string delivered;
    size_t replay_at = 0;
    bool recording = false;
    bool replaying = false;
    bool replay_lost = false;

    std::string line;  // assembles a line that spans refills or drops NULs; reused
};

// What the reading of the files tells the rest of the program: that a read is about to wait for
// bytes not yet written (a pipe, a FIFO, a terminal), so that the picture stays alive meanwhile,
// and which bytes the host delivered.
class ReadWatch {
  public:
    virtual ~ReadWatch() = default;
    // A read of the channel's file is about to be made; descriptor tells when it will not wait.
    // Returns when the read may be made; may end the program by throwing.
    virtual void before_read(int16_t channel, int descriptor) = 0;
    // The host delivered these bytes on the channel (replays are not told again).
    virtual void delivered(int16_t channel, std::string_view bytes) = 0;
};

class TextFiles {
  public:
    static constexpr int16_t LastChannel = 255;
    // Large reads into an aligned buffer: the host copies fastest in big aligned pieces.
    static constexpr size_t BufferSize = DAYRING_FILE_BUFFER_BYTES;
    // A file that cannot be seeked (a pipe, a FIFO) reads in pieces as large as a grown pipe
    // holds: each read then takes what its writer could put in while the last was worked on.
    static constexpr size_t StreamBufferSize = 4 * BufferSize;
    static constexpr int16_t LongestLine = 32766;

    explicit TextFiles(FileSystem& file_system) : file_system_(file_system) {}
    ~TextFiles() { close_all(); }
    TextFiles(const TextFiles&) = delete;
    TextFiles& operator=(const TextFiles&) = delete;

    // Opens a file (or refuses a device name) for sequential reading on a free channel.
    void open_input(const Text& name, int16_t channel, Here where = Here::current());
    // The next line without its line end; the overload fills a reused text.
    Text read_line(int16_t channel, Here where = Here::current());
    void read_line(int16_t channel, Text& line, Here where = Here::current());
    // The same line without a copy: its bytes stay valid until the channel's next operation.
    std::string_view read_line_view(int16_t channel, Here where = Here::current());
    // The next lines, up to as many as there is room for, as read_line_view would give them, but
    // only those lying whole in the buffer that end at a CR (and its LF) there and hold no NUL,
    // 1Ah or CR after a LF; taking them asks the host for nothing and raises no error. Stops at
    // the first other line, which is left for read_line. The lines lie in order in the buffer;
    // their bytes stay valid until the channel's next operation.
    size_t read_lines_in_place(int16_t channel, std::span<std::string_view> lines,
                               Here where = Here::current());
    // -1 when the next read would find no byte, 0 otherwise; looks ahead one byte only.
    int16_t at_end(int16_t channel, Here where = Here::current());
    // Opens a free channel on the file that another channel (of these files or others over the
    // same host) has open, readable_at_offsets, to read on from the byte at offset as a reading
    // from the first byte would: its buffer holds the same piece of the file, read at the same
    // place, so that a read the host refuses is met, and raised, at the same line. The channel
    // borrows the file's handle: the other must stay open while this one is. A channel opened
    // so may be opened again on the same file at another offset, keeping its buffer.
    void open_at(int16_t channel, const InputChannel& file, uint64_t offset,
                 Here where = Here::current());
    // Opens a free channel that reads these bytes as a file holding only them, in place (they
    // must stay while the channel is open), and where a read past them meets after: the end of
    // the file, or that refusal, raised as a refusal of the host is. A channel opened so may be
    // opened again on other bytes. Bytes read from a stream in pieces are so read line by line as
    // the stream itself would be.
    void open_bytes(int16_t channel, std::string_view bytes, FileError after = FileError::None,
                    Here where = Here::current());
    // The channel's next bytes, up to bytes.size(), as the host delivers them, with no line rule
    // and no end byte: first what its buffer holds unread, else what a rewound file replays,
    // else one read of the host, told to the watch as every read is. A count of 0 is the end of
    // the file; a refusal is the caller's to raise, where reading lines would meet it.
    ReadResult read_bytes(int16_t channel, std::span<char> bytes, Here where = Here::current());
    // Reading starts again at the first byte, also after the end or a 1Ah was met.
    void rewind_input(int16_t channel, Here where = Here::current());
    // Frees the channel; a channel that is not open is left alone.
    void close_file(int16_t channel, Here where = Here::current());
    // The end of the program: every open channel is closed.
    void close_all() noexcept;

    // The watch told of every read (nullptr: none).
    void set_read_watch(ReadWatch* watch) noexcept { watch_ = watch; }
    ReadWatch* read_watch() const noexcept { return watch_; }

    // Reads of the host that another thread makes give up, that one waiting included, until
    // reads resume: how a thread that reads for the program is stopped.
    void interrupt_reads() { file_system_.interrupt_reads(); }
    void resume_reads() { file_system_.resume_reads(); }

    // What the files are read from: another reading of the same files is made over it.
    FileSystem& file_system() const noexcept { return file_system_; }

    bool is_open(int16_t channel) const noexcept;
    // The channel's state, for inspection; null when it is not open.
    const InputChannel* channel(int16_t number) const noexcept;

  private:
    InputChannel& open_channel(int16_t number, Here where);
    std::string host_path_of(std::string_view name, Here where);
    bool refill(InputChannel& channel, Here where);
    size_t replay(InputChannel& channel, char* bytes, size_t size);
    ReadResult read_host(InputChannel& channel, char* bytes, size_t size);
    bool byte_waiting(InputChannel& channel, Here where);
    std::string_view assemble_line(InputChannel& channel, Here where);

    FileSystem& file_system_;
    ReadWatch* watch_ = nullptr;
    std::array<std::unique_ptr<InputChannel>, LastChannel + 1> channels_{};
};

}  // namespace dayring
