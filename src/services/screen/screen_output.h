// What shows the screen's picture: the display, opened when the first graphics mode is selected
// and closed when the start mode returns; the snapshot file, when one is named, written at every
// key wait and at the program's end; and the pace at which the display gets the picture while
// drawing goes on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/file_system.h"
#include "platform/outputs/frame_stream.h"
#include "platform/outputs/snapshot.h"
#include "platform/standard_streams.h"
#include "services/screen/screen.h"

namespace dayring {

class ScreenOutput final : public ScreenListener {
  public:
    using DisplayFactory = std::function<std::unique_ptr<Display>()>;

    // open_display is called once, when a graphics mode is first selected; an empty factory
    // keeps the picture in memory only. The output listens to the screen for its life.
    ScreenOutput(Screen& screen, DisplayFactory open_display);
    // The same with the snapshot file named (when snapshot_path holds one), as set_snapshot_path.
    ScreenOutput(Screen& screen, DisplayFactory open_display,
                 const std::optional<std::string>& snapshot_path, StandardStreams& messages,
                 const FileSystem* inputs = nullptr);
    ~ScreenOutput();
    ScreenOutput(const ScreenOutput&) = delete;
    ScreenOutput& operator=(const ScreenOutput&) = delete;

    // DAYRING_SNAPSHOT: the file the picture is written to, never one that inputs (may be null)
    // opened; a failure is reported to messages.
    void set_snapshot_path(std::string path, StandardStreams& messages,
                           const FileSystem* inputs = nullptr);
    // DAYRING_FRAMES: the frame stream, a frame each `minutes` minutes of the log's clock, at
    // every key wait and at the end, never into a file inputs (may be null) opened; a failure is
    // reported to messages.
    void set_frame_stream(std::string path, int minutes, StandardStreams& messages,
                          const FileSystem* inputs = nullptr);
    // The log's clock moved on by that many minutes, before the new minute is drawn: a frame for
    // each `minutes` of the frame stream that passed, quiet minutes showing the picture as it is.
    void clock_passes(int minutes);
    // What labels every snapshot, asked for as each is written.
    void set_labels(PictureLabels labels);
    // The display's title, asked for whenever the display gets the picture.
    void set_title(std::function<std::string()> title) { title_ = std::move(title); }
    // A key wait begins: in a graphics mode the display shows the picture now and the snapshot
    // is written.
    void key_wait_begins();
    // The end sequence, before the start mode returns: the last snapshot.
    void program_ends();
    // A read of the log waits for bytes not yet written: in a graphics mode the display shows
    // the picture now, and the snapshot file (unless numbered) gets it when it changed.
    void read_stalls();
    // A read of the log waited a moment: the display gets its chance, as while drawing.
    void read_waited() { drawing_progress(); }

    // A snapshot file or frame stream was asked for and nothing at all could be written to it.
    bool output_never_written() const {
        return (snapshot_ && snapshot_->never_written()) || (frames_ && frames_->never_written());
    }

    // The display the picture shows on now, or nullptr.
    Display* display() { return display_.get(); }

    // What the screen tells: a graphics mode opens the display first, so a display that cannot
    // open leaves the screen as it was; now and then, drawing gives the display its chance.
    void mode_changing(bool graphics) override;
    void mode_changed() override;
    void console_drawn() override;
    void drawing_noticed() override { drawing_progress(); }

  private:
    void drawing_progress();
    void write_snapshot();
    void update_title();
    void write_frame();

    Screen& screen_;
    DisplayFactory open_display_;
    std::unique_ptr<Display> display_;
    std::optional<SnapshotFile> snapshot_;
    std::optional<FrameStream> frames_;
    int frame_minutes_ = 10;
    int minutes_to_frame_ = 10;
    PictureLabels labels_;
    std::function<std::string()> title_;

    // Drawing operations between two chances for the display to present.
    static constexpr int ProgressInterval = 4096;
};

}  // namespace dayring
