// The picture saved as a PNG file: 8-bit indexed, one palette entry per attribute of the mode.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/console_host.h"
#include "platform/display.h"
#include "platform/file_system.h"

namespace dayring {

// Writes the picture to a temporary file beside what path names (a symbolic link's target) and
// renames it over that, so it is never half-written; a path that names one of the inputs or
// anything but a regular file is refused. Gives nullopt on success, else the reason (no
// temporary file is left).
std::optional<std::string> write_png(const std::string& path, const Picture& picture,
                                     std::span<const FileIdentity> inputs = {});

// Writes the picture under the first of name_for(1), name_for(2), ... that names nothing,
// never replacing a file; `name` is the name taken (or tried, on failure).
std::optional<std::string> write_png_new(const std::function<std::string(int)>& name_for,
                                         const Picture& picture, std::string& name);

// The snapshot file of a run: a failure is reported once, as a line on the console host's
// standard error, and the run goes on. The files inputs opened (may be null) are never replaced.
class SnapshotFile {
  public:
    SnapshotFile(std::string path, ConsoleHost& messages, const FileSystem* inputs = nullptr)
        : path_(std::move(path)), messages_(messages), inputs_(inputs) {}
    void write(const Picture& picture);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    ConsoleHost& messages_;
    const FileSystem* inputs_;
    bool failure_reported_ = false;
};

}  // namespace dayring
