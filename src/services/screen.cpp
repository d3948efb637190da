/*
 * Holds the state of the screen, which is its mode, text grid, palette, pages and pixels, along
 * with a display that exists only during graphics modes. A mode change passes the checks in
 * select_mode, and switch_mode then rebuilds this state as a whole. Console text is drawn and
 * snapshots are written only while graphics_ is set. Display and snapshot both get a Picture built
 * at the moment of the call, so they show the current pixels and palette.
 */
#include "services/screen.h"

#include "services/palette.h"
#include "services/run_error.h"

namespace dayring {

namespace {

// Values above the highest attribute are clamped, not wrapped: with four attributes 3 stays 3 and
// 200 becomes 3. With two, everything but 0 becomes 1.
std::array<uint8_t, 256> attribute_table(AttributeFamily family) {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        switch (family) {
            case AttributeFamily::Two:
                table[b] = b == 0 ? 0 : 1;
                break;
            case AttributeFamily::Four:
                table[b] = static_cast<uint8_t>(b <= 3 ? b : 3);
                break;
            case AttributeFamily::Sixteen:
                table[b] = static_cast<uint8_t>(b <= 15 ? b : 15);
                break;
            case AttributeFamily::Full:
                table[b] = static_cast<uint8_t>(b);
                break;
        }
    }
    return table;
}

// These are refused whatever the display can do, before its capabilities are asked.
bool is_never_mode(int16_t mode) {
    return mode == 5 || mode == 6 || mode >= 14;
}

}  // namespace

Screen::Screen(DisplayCaps caps, DisplayFactory open_display)
    : caps_(caps), open_display_(std::move(open_display)) {
    // The result is used without a null check, so the mode table must have a row for mode 0.
    start_mode_ = *find_screen_mode(0);
    mode_ = start_mode_;
    palette_ = default_palette(0, mode_.attributes);
    attribute_of_ = attribute_table(mode_.family);
    grid_.columns = mode_.text_columns;
    grid_.rows = mode_.text_rows;
}

Screen::~Screen() = default;

void Screen::record_start_console(int16_t columns, int16_t rows) {
    start_mode_.text_columns = columns;
    start_mode_.text_rows = rows;
    // During graphics only the start mode is updated; the new size takes effect on the return to
    // mode 0.
    if (!graphics_) {
        mode_ = start_mode_;
        grid_.columns = columns;
        grid_.rows = rows;
    }
}

void Screen::select_mode(int16_t mode, Here where) {
    // Set before the checks, so even a refused mode counts as use for restore_start_mode.
    used_ = true;
    if (mode < 0 || mode > 255) raise_error(ErrorNumber::IllegalFunctionCall, where);
    // Choosing the current mode again changes nothing: picture, cursor and palette stay.
    if (mode == mode_.number) return;
    if (is_never_mode(mode) || !admits_mode(caps_, mode))
        raise_error(ErrorNumber::IllegalFunctionCall, where);
    const ScreenMode* row = find_screen_mode(mode);
    if (row == nullptr) raise_error(ErrorNumber::IllegalFunctionCall, where);

    // Mode 0 returns to the recorded console size, not to the size in the table.
    ScreenMode chosen = mode == 0 ? start_mode_ : *row;
    // With 64 KB mode 9 has four attributes, so the foreground becomes 3, the highest, and the
    // family changes too, or bytes would be clamped at the wrong limit.
    if (mode == 9 && caps_.memory_kb == 64) {
        chosen.attributes = 4;
        chosen.foreground = 3;
        chosen.family = AttributeFamily::Four;
    }
    if ((mode == 9 || mode == 10) && start_mode_.text_rows == 43) chosen.text_rows = 43;
    switch_mode(chosen);
}

void Screen::switch_mode(const ScreenMode& mode) {
    const bool graphics = !mode.is_text();
    // The display is asked for first, so a display that cannot open leaves the screen as it was.
    if (graphics && display_ == nullptr && open_display_) display_ = open_display_();

    mode_ = mode;
    graphics_ = graphics;
    if (graphics) {
        framebuffer_.resize(mode.width, mode.height);
        grid_ = text_grid_for(mode.width, mode.height, mode.text_columns, mode.text_rows);
        reset_drawing_state(drawing_, mode.width, mode.height);
    } else {
        framebuffer_.release();
        grid_ = TextGrid{};
        grid_.columns = mode.text_columns;
        grid_.rows = mode.text_rows;
        drawing_ = DrawingState{};
    }
    grid_.row = 1;
    grid_.column = 1;
    palette_ = default_palette(mode.number, mode.attributes);
    attribute_of_ = attribute_table(mode.family);
    foreground_ = mode.foreground;
    background_ = mode.background;
    pages_ = display_pages(caps_, mode.number);
    active_page_ = 0;
    visible_page_ = 0;
    progress_countdown_ = ProgressInterval;

    // This comes last because picture() reads the framebuffer, palette and mode set above. A
    // display already open is reused between graphics modes.
    if (display_ != nullptr) {
        if (graphics) {
            display_->open_mode(picture());
        } else {
            display_->close();
            display_.reset();
        }
    }
}

void Screen::clear_screen() {
    if (graphics_) {
        framebuffer_.fill(0);
        // The whole buffer becomes 0 first, and only the clip rectangle gets the background. Its
        // edges are inclusive, hence the + 1: left 10 and right 19 make 10 pixels.
        const ClipRect& clip = drawing_.clip_rect;
        for (int y = clip.top; y <= clip.bottom; ++y)
            framebuffer_.put_run(clip.left, y, clip.right - clip.left + 1, background_);
        centre_current_point(drawing_);
    }
    grid_.row = 1;
    grid_.column = 1;
}

void Screen::restore_start_mode() {
    if (!used_) return;
    // The size is compared too, since equal mode numbers can still differ in columns or rows.
    if (mode_.number == start_mode_.number && mode_.text_columns == start_mode_.text_columns &&
        mode_.text_rows == start_mode_.text_rows) {
        // The picture stays; only the palette returns to the mode's own.
        palette_ = default_palette(mode_.number, mode_.attributes);
        return;
    }
    switch_mode(start_mode_);
}

void Screen::set_snapshot_path(std::string path, const FileSystem* inputs) {
    snapshot_.emplace(std::move(path), inputs);
}

void Screen::write_snapshot() {
    if (snapshot_ && graphics_) snapshot_->write(picture());
}

void Screen::key_wait_begins() {
    if (!graphics_) return;
    // The program is about to wait, so the picture is presented now and not left to the progress
    // calls.
    if (display_ != nullptr) display_->present_now(picture());
    write_snapshot();
}

void Screen::program_ends() {
    write_snapshot();
}

void Screen::console_write(std::string_view bytes) {
    used_ = true;
    if (!graphics_) return;
    draw_console_text(framebuffer_, grid_, bytes, mode_.foreground);
    if (display_ != nullptr) display_->drawing_progress(picture());
}

// The palette is passed by address, so a picture must not outlive the screen.
Picture Screen::picture() const {
    return {framebuffer_.width(), framebuffer_.height(), framebuffer_.pixels(), &palette_,
            mode_.attributes};
}

void Screen::drawing_progress() {
    // Restarted first, so a full interval passes before the next report.
    progress_countdown_ = ProgressInterval;
    if (display_ != nullptr) display_->drawing_progress(picture());
}

}  // namespace dayring
