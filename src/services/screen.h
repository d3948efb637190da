// The screen: the current mode of the mode table, its framebuffer of attributes, the palette in
// force, the text cursor, and the drawing state the drawing operations work with. The display
// that shows the picture is opened when the first graphics mode is selected and closed when the
// start mode returns; a snapshot file, when one is named, receives the picture at every key wait
// and at the program's end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/snapshot.h"
#include "services/console_text.h"
#include "services/drawing_state.h"
#include "services/framebuffer.h"
#include "services/screen_modes.h"
#include "services/text.h"

namespace dayring {

class Screen {
  public:
    using DisplayFactory = std::function<std::unique_ptr<Display>()>;

    // open_display is called once, when a graphics mode is first selected; an empty factory
    // keeps the picture in memory only.
    Screen(DisplayCaps caps, DisplayFactory open_display);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The console the program started on (mode 0); modes 9 and 10 take 43 rows after a
    // 43-row console. 80 x 25 unless told otherwise.
    void record_start_console(int16_t columns, int16_t rows);

    // Makes the mode current, or raises 5 (Illegal function call) with nothing changed.
    void select_mode(int16_t mode, Here where = Here::current());
    // Every pixel of the clip rectangle to the background; the current point to its centre.
    void clear_screen();
    // The attribute a colour argument stands for in the current mode.
    uint8_t resolve_attribute(int16_t colour) const {
        return attribute_of_[static_cast<uint8_t>(colour)];
    }
    // The end of the program: back to the start mode, the display closed.
    void restore_start_mode();

    bool graphics_mode() const { return graphics_; }
    bool used() const { return used_; }
    int16_t mode_number() const { return mode_.number; }
    int16_t width() const { return mode_.width; }
    int16_t height() const { return mode_.height; }
    int16_t attributes() const { return mode_.attributes; }
    uint8_t foreground() const { return foreground_; }
    uint8_t background() const { return background_; }
    const Palette& palette() const { return palette_; }
    int16_t pages() const { return pages_; }
    int16_t active_page() const { return active_page_; }
    int16_t visible_page() const { return visible_page_; }
    // Text columns and rows of the current screen (the start console's in mode 0).
    int16_t console_width() const { return grid_.columns; }
    int16_t console_rows() const { return grid_.rows; }
    const TextGrid& text_grid() const { return grid_; }

    // DAYRING_SNAPSHOT: the file the picture is written to, never one that inputs (may be
    // null) opened.
    void set_snapshot_path(std::string path, const FileSystem* inputs = nullptr);
    // A key wait begins: in a graphics mode the display shows the picture now and the snapshot
    // is written.
    void key_wait_begins();
    // The end sequence, before restore_start_mode: the last snapshot.
    void program_ends();
    // Console output while a graphics mode shows is drawn on the picture at the text cursor.
    void console_write(std::string_view bytes);

    Display* display() { return display_.get(); }
    Picture picture() const;

    // For the drawing operations.
    Framebuffer& framebuffer() { return framebuffer_; }
    const Framebuffer& framebuffer() const { return framebuffer_; }
    DrawingState& drawing_state() { return drawing_; }
    const DrawingState& drawing_state() const { return drawing_; }
    // Counts one drawing operation; now and then the display gets to present.
    void note_drawing() {
        if (--progress_countdown_ == 0) drawing_progress();
    }

  private:
    void switch_mode(const ScreenMode& mode);
    void drawing_progress();
    void write_snapshot();

    DisplayCaps caps_;
    DisplayFactory open_display_;
    std::unique_ptr<Display> display_;
    std::optional<SnapshotFile> snapshot_;

    ScreenMode mode_;  // the current row, adjusted to the display
    ScreenMode start_mode_;
    bool graphics_ = false;
    bool used_ = false;
    uint8_t foreground_ = 7;
    uint8_t background_ = 0;
    int16_t pages_ = 1;
    int16_t active_page_ = 0;
    int16_t visible_page_ = 0;
    Palette palette_{};
    std::array<uint8_t, 256> attribute_of_{};
    TextGrid grid_;

    Framebuffer framebuffer_;
    DrawingState drawing_;
    int progress_countdown_ = ProgressInterval;

    // Drawing operations between two chances for the display to present.
    static constexpr int ProgressInterval = 4096;
};

}  // namespace dayring
