// Standard streams in memory, for tests: scripted key bytes, captured output.
#pragma once

#include <functional>
#include <string>

#include "platform/standard_streams.h"

namespace dayring {

class MemoryStreams final : public StandardStreams {
  public:
    MemoryStreams(bool input_terminal, bool output_terminal)
        : input_terminal_(input_terminal), output_terminal_(output_terminal) {}

    // Bytes that standard input will deliver; closed: its end follows them.
    std::string input;
    bool input_closed = true;
    std::string output;
    std::string errors;
    bool prepared = false;
    bool restored = false;

    bool input_is_terminal() const override { return input_terminal_; }
    bool output_is_terminal() const override { return output_terminal_; }
    void prepare() override { prepared = true; }
    void restore() override { restored = true; }
    void write_output(std::string_view bytes) override { output.append(bytes); }
    void write_error_line(std::string_view line) override {
        errors.append(line);
        errors += '\n';
    }
    int read_waiting(char* bytes, int size) override;
    int read_byte() override;
    bool wait_input(int) override {
        if (on_wait) on_wait();
        return !input.empty() || input_closed;
    }
    // Called at every wait for input, before it answers: a test's keys may come later.
    std::function<void()> on_wait;
    int input_fd() const override { return -1; }

  private:
    bool input_terminal_;
    bool output_terminal_;
};

}  // namespace dayring
