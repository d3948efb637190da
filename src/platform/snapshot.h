// The picture saved as a PNG file: 8-bit indexed, one palette entry per attribute of the mode.
#pragma once

#include <optional>
#include <string>

#include "platform/display.h"

namespace dayring {

// Writes the picture to a temporary file beside path and renames it over path, so path is never
// half-written. Gives nullopt on success, else the reason (no temporary file is left).
std::optional<std::string> write_png(const std::string& path, const Picture& picture);

// The snapshot file of a run: a failure is reported on standard error once, and the run goes on.
class SnapshotFile {
  public:
    explicit SnapshotFile(std::string path) : path_(std::move(path)) {}
    void write(const Picture& picture);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool failure_reported_ = false;
};

}  // namespace dayring
