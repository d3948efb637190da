// The screen: the current mode of the mode table, its framebuffer of attributes, the palette in
// force, the text cursor, and the drawing state the drawing operations work with. It knows
// nothing of what shows the picture: it tells its listener of every change of mode, of console
// text drawn, and of every drawing operation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/picture.h"
#include "services/screen/console_text.h"
#include "services/screen/drawing_state.h"
#include "services/screen/framebuffer.h"
#include "services/screen/screen_modes.h"
#include "services/text/text.h"

namespace dayring {

// Who hears of the screen's changes, and may refuse one.
class ScreenListener {
  public:
    // Before a change of mode: a graphics mode may be refused by throwing, which leaves the
    // screen as it was.
    virtual void mode_changing(bool graphics) = 0;
    // After a change of mode.
    virtual void mode_changed() = 0;
    // After console text was drawn on the picture.
    virtual void console_drawn() = 0;
    // After every drawing operation.
    virtual void note_drawing() = 0;

  protected:
    ~ScreenListener() = default;
};

class Screen {
  public:
    explicit Screen(DisplayCaps caps);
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

    // Console output while a graphics mode shows is drawn on the picture at the text cursor.
    void console_write(std::string_view bytes);

    Picture picture() const;
    // The one who hears of the screen's changes, or nullptr.
    void set_listener(ScreenListener* listener) { listener_ = listener; }

    // For the drawing operations.
    Framebuffer& framebuffer() { return framebuffer_; }
    const Framebuffer& framebuffer() const { return framebuffer_; }
    DrawingState& drawing_state() { return drawing_; }
    const DrawingState& drawing_state() const { return drawing_; }
    // One drawing operation was done.
    void note_drawing() {
        if (listener_ != nullptr) listener_->note_drawing();
    }

  private:
    // Into that mode; a graphics mode takes `pixels`, made for its size.
    void switch_mode(const ScreenMode& mode, Framebuffer pixels);

    DisplayCaps caps_;
    ScreenListener* listener_ = nullptr;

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
};

}  // namespace dayring
