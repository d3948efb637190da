// The picture saved as a PNG file: 8-bit indexed, one palette entry per attribute of the mode.
#pragma once

#include <optional>
#include <string>

#include "platform/console_host.h"
#include "platform/display.h"

namespace dayring {

// Writes the picture to a temporary file beside path and renames it over path, so path is never
// half-written. Gives nullopt on success, else the reason (no temporary file is left).
std::optional<std::string> write_png(const std::string& path, const Picture& picture);

// The snapshot file of a run: a failure is reported once, as a line on the console host's
// standard error, and the run goes on.
class SnapshotFile {
  public:
    SnapshotFile(std::string path, ConsoleHost& messages)
        : path_(std::move(path)), messages_(messages) {}
    void write(const Picture& picture);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    ConsoleHost& messages_;
    bool failure_reported_ = false;
};

}  // namespace dayring
