// The process's standard streams, the console the program talks to: standard input, output and
// error, whether each is a terminal, and the process-wide settings a run needs (signals, the
// keyboard's raw mode).
#pragma once

#include <memory>
#include <string_view>

namespace dayring {

class StandardStreams {
  public:
    virtual ~StandardStreams() = default;

    virtual bool input_is_terminal() const = 0;
    virtual bool output_is_terminal() const = 0;

    // Sets up the process's signals (SIGINT and SIGPIPE ignored, every ending signal gives the
    // terminal back) and puts a terminal on standard input into raw mode.
    virtual void prepare() = 0;
    // Undoes prepare's terminal changes (and the terminal display's picture, if it shows).
    virtual void restore() = 0;

    // Writes to standard output; a failed write is ignored.
    virtual void write_output(std::string_view bytes) = 0;
    // One line on standard error (the host's own messages, never the program's report).
    virtual void write_error_line(std::string_view line) = 0;

    // Reads up to size bytes that are waiting on standard input without blocking: the count,
    // 0 when none is waiting, -1 at the end of the input.
    virtual int read_waiting(char* bytes, int size) = 0;
    // Blocks for one byte of standard input: the byte, or -1 at its end.
    virtual int read_byte() = 0;
    // Blocks until standard input is readable or timeout_ms passed; true when readable.
    virtual bool wait_input(int timeout_ms) = 0;
    // The descriptor of standard input, for displays that wait on it with their own events.
    virtual int input_fd() const = 0;
};

std::unique_ptr<StandardStreams> make_posix_streams();

}  // namespace dayring
