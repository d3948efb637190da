// The picture saved as a PNG file: 8-bit indexed, one palette entry per attribute of the mode.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/file_system.h"
#include "platform/standard_streams.h"

namespace dayring {

// Writes the picture to a temporary file beside what path names (a symbolic link's target) and
// renames it over that, so it is never half-written; a path that names one of the inputs or
// anything but a regular file is refused. The labels go into the PNG as text chunks. Gives
// nullopt on success, else the reason (no temporary file is left).
std::optional<std::string> write_png(const std::string& path, const Picture& picture,
                                     std::span<const FileIdentity> inputs = {},
                                     std::span<const PictureLabel> labels = {});

// Writes the picture under the first of name_for(1), name_for(2), ... that names nothing,
// never replacing a file; `name` is the name taken (or tried, on failure).
std::optional<std::string> write_png_new(const std::function<std::string(int)>& name_for,
                                         const Picture& picture, std::string& name,
                                         std::span<const PictureLabel> labels = {});

// The name a snapshot pattern gives the snapshot of that number: "%d" is the number, "%0Nd" the
// number zero-padded to N digits, "%%" a "%"; any other "%" stays as it is.
std::string snapshot_name(const std::string& pattern, int number);
// Whether the pattern numbers its snapshots (holds "%d" or "%0Nd").
bool numbers_snapshots(const std::string& pattern);

// The snapshot file of a run: one file replaced at each snapshot point, or, when the name numbers
// them, a new file at each (numbered from 1). No file the inputs opened (may be null) is ever
// replaced: each file is checked as it is written. A failure is reported once, as a line on
// standard error, and the run goes on.
class SnapshotFile {
  public:
    SnapshotFile(std::string pattern, StandardStreams& messages, const FileSystem* inputs = nullptr)
        : pattern_(std::move(pattern)),
          numbered_(numbers_snapshots(pattern_)),
          messages_(messages),
          inputs_(inputs) {}
    // A snapshot point: a key wait or the end.
    void write(const Picture& picture);
    // Between snapshot points (the log stalls): the one file gets the picture when it changed
    // since it was last written (a log that stalls again and again with nothing new drawn costs
    // nothing); numbered files are left for the snapshot points.
    void write_if_changed(const Picture& picture);
    // What labels each snapshot, asked for at each.
    void set_labels(PictureLabels labels) { labels_ = std::move(labels); }
    // The file the last snapshot went to.
    const std::string& path() const { return path_; }
    // Snapshots were tried and not one of them was written.
    bool never_written() const { return failure_reported_ && !any_written_; }

  private:
    bool same_as_written(const Picture& picture) const;
    void remember_written(const Picture& picture);
    void write_to(const std::string& path, const Picture& picture);

    std::string pattern_;
    bool numbered_;
    StandardStreams& messages_;
    const FileSystem* inputs_;
    PictureLabels labels_;
    std::string path_;
    int written_count_ = 0;
    bool failure_reported_ = false;
    bool any_written_ = false;
    // The picture last written.
    int written_width_ = 0;
    int written_height_ = 0;
    int written_attributes_ = 0;
    Palette written_palette_{};
    std::vector<uint8_t> written_pixels_;
};

}  // namespace dayring
