// The picture saved as a PNG file: 8-bit indexed, one palette entry per attribute of the mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
    // Writes only when the picture differs from the one written last (a log that stalls again
    // and again with nothing new drawn costs nothing).
    void write_if_changed(const Picture& picture);
    const std::string& path() const { return path_; }

  private:
    bool same_as_written(const Picture& picture) const;
    void remember_written(const Picture& picture);

    std::string path_;
    ConsoleHost& messages_;
    bool failure_reported_ = false;
    // The picture last written.
    int written_width_ = 0;
    int written_height_ = 0;
    int written_attributes_ = 0;
    Palette written_palette_{};
    std::vector<uint8_t> written_pixels_;
};

}  // namespace dayring
