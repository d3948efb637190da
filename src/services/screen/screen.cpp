/*
 * Keeps the screen's mode and what follows from it in step: framebuffer, text grid, drawing state,
 * palette, attribute table and pages. select_mode checks a request and gets the pixels first, then
 * switch_mode replaces the state between two calls to the listener; restore_start_mode goes back
 * by the same path. console_write and clear_screen work on whatever mode is current.
 */
#include "services/screen/screen.h"

#include <new>

#include "services/screen/palette.h"
#include "services/text/run_error.h"

namespace dayring {

namespace {

// The low byte of a colour argument indexes this table, so 256 entries cover every argument: -1
// becomes 255, which gives 1, 3, 15 or 255 by family.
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

}  // namespace

Screen::Screen(DisplayCaps caps) : caps_(caps) {
    start_mode_ = *find_screen_mode(0);
    mode_ = start_mode_;
    palette_ = palette_of(mode_.palette);
    attribute_of_ = attribute_table(mode_.family);
    grid_.columns = mode_.text_columns;
    grid_.rows = mode_.text_rows;
}

Screen::~Screen() = default;

// In a graphics mode only the start row changes; the new size shows once mode 0 returns.
void Screen::record_start_console(int16_t columns, int16_t rows) {
    start_mode_.text_columns = columns;
    start_mode_.text_rows = rows;
    if (!graphics_) {
        mode_ = start_mode_;
        grid_.columns = columns;
        grid_.rows = rows;
    }
}

void Screen::select_mode(int16_t mode, Here where) {
    // Set before the checks, so that even a refused mode counts as use for restore_start_mode.
    used_ = true;
    if (mode < 0 || mode > 255) raise_error(ErrorNumber::IllegalFunctionCall, where);
    if (mode == mode_.number) return;
    // Modes the table does not list are admitted by no display.
    if (!admits_mode(caps_, mode)) raise_error(ErrorNumber::IllegalFunctionCall, where);
    const ScreenMode* row = find_screen_mode(caps_, mode);

    // Mode 0 takes the recorded console size, not the table's own.
    ScreenMode chosen = mode == 0 ? start_mode_ : *row;
    if (chosen.follows_43_rows && start_mode_.text_rows == 43) chosen.text_rows = 43;
    // A graphics mode's pixels are had before anything changes: a screen that cannot get them
    // stays as it was.
    Framebuffer pixels;
    if (!chosen.is_text()) {
        try {
            pixels.resize(chosen.width, chosen.height);
        } catch (const std::bad_alloc&) {
            raise_error(ErrorNumber::OutOfMemory, where);
        }
    }
    switch_mode(chosen, std::move(pixels));
}

void Screen::switch_mode(const ScreenMode& mode, Framebuffer pixels) {
    const bool graphics = !mode.is_text();
    // Must come first: the listener may refuse by throwing, and nothing has been changed yet.
    if (listener_ != nullptr) listener_->mode_changing(graphics);

    mode_ = mode;
    graphics_ = graphics;
    if (graphics) {
        framebuffer_ = std::move(pixels);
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
    palette_ = palette_of(mode.palette);
    attribute_of_ = attribute_table(mode.family);
    foreground_ = mode.foreground;
    background_ = mode.background;
    pages_ = display_pages(caps_, mode.number);
    active_page_ = 0;
    visible_page_ = 0;
    if (listener_ != nullptr) listener_->mode_changed();
}

void Screen::clear_screen() {
    if (graphics_) {
        // Blanks the pixels outside the clip rectangle too. The rectangle's edges are inclusive,
        // hence the + 1 in each run below: 0 to 639 is 640 pixels.
        framebuffer_.fill(0);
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
    if (mode_.number == start_mode_.number && mode_.text_columns == start_mode_.text_columns &&
        mode_.text_rows == start_mode_.text_rows) {
        // The picture stays; only the palette returns to the mode's own.
        palette_ = palette_of(mode_.palette);
        return;
    }
    // The start mode is a text mode, so the empty framebuffer is simply dropped.
    switch_mode(start_mode_, Framebuffer{});
}

void Screen::console_write(std::string_view bytes) {
    used_ = true;
    // In text mode nothing is drawn and the listener is not told, but the screen still counts as
    // used.
    if (!graphics_) return;
    draw_console_text(framebuffer_, grid_, bytes, mode_.foreground);
    if (listener_ != nullptr) listener_->console_drawn();
}

// The palette goes out as the address of this screen's own member, so that pointer must not
// outlive the screen.
Picture Screen::picture() const {
    return {framebuffer_.width(), framebuffer_.height(), framebuffer_.pixels(), &palette_,
            mode_.attributes};
}

}  // namespace dayring
