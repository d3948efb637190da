// Where converted lines are written: standard output (a reader that has gone is a quiet end,
// never a signal), or a file written whole through a temporary beside it and a rename, so that
// it is never seen half-written: a file without a name until it is whole where the system makes
// them, else a hidden temporary that a signal ending the program removes.
#pragma once

#include <memory>
#include <string>

#include "platform/logs/pipe_output.h"
#include "platform/output_sink.h"

namespace dayring::posix {

class StandardOutput : public OutputSink {
  public:
    StandardOutput();  // a write to a closed pipe fails instead of ending the process
    ~StandardOutput() override;
    bool write(const char* bytes, size_t size) override;
    // Why the last write failed; empty when the reader had gone (nothing worth saying).
    const std::string& error() const { return error_; }
    int fd() const;

  private:
    std::string error_;
    std::unique_ptr<PipeOutput> pipe_;  // when standard output is a pipe that takes pages
};

class OutputFile : public OutputSink {
  public:
    ~OutputFile() override;  // removes the temporary unless committed
    // Null and error set when the temporary cannot be made.
    static std::unique_ptr<OutputFile> create(const std::string& path, std::string& error);
    bool write(const char* bytes, size_t size) override;
    // Puts the file in place; false and error set when that fails.
    bool commit(std::string& error);
    const std::string& error() const { return error_; }
    int fd() const { return fd_; }

  private:
    OutputFile(std::string path, std::string temporary, int fd)
        : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}
    std::string path_;
    std::string temporary_;
    int fd_;
    bool close_committed(std::string& error);
    std::string error_;
    bool committed_ = false;
    bool unnamed_ = false;  // written without a name
    bool linked_ = false;   // and given the hidden name temporary_
};

}  // namespace dayring::posix
