/*
 * Carries the screen's picture to a display, a snapshot file and a frame stream. As the screen's
 * listener it opens the display before the first graphics mode and closes it after a return to
 * text; key waits, stalled reads, clock minutes and the program's end push the picture out. Files
 * are written only in a graphics mode, so program_ends must run before the start mode is restored.
 */
#include "services/screen/screen_output.h"

namespace dayring {

ScreenOutput::ScreenOutput(Screen& screen, DisplayFactory open_display)
    : screen_(screen), open_display_(std::move(open_display)) {
    screen_.set_listener(this);
    screen_.notice_drawing_after(ProgressInterval);
}

ScreenOutput::ScreenOutput(Screen& screen, DisplayFactory open_display,
                           const std::optional<std::string>& snapshot_path,
                           StandardStreams& messages, const FileSystem* inputs)
    : ScreenOutput(screen, std::move(open_display)) {
    // The delegated constructor has finished by now, so if this throws the destructor still runs
    // and detaches the listener.
    if (snapshot_path) set_snapshot_path(*snapshot_path, messages, inputs);
}

// The screen must outlive this object, since it is still called here.
ScreenOutput::~ScreenOutput() { screen_.set_listener(nullptr); }

void ScreenOutput::set_snapshot_path(std::string path, StandardStreams& messages,
                                     const FileSystem* inputs) {
    snapshot_.emplace(std::move(path), messages, inputs);
    // Labels may be set before or after the path; either order reaches the snapshot.
    if (labels_) snapshot_->set_labels(labels_);
}

void ScreenOutput::set_frame_stream(std::string path, int minutes, StandardStreams& messages,
                                    const FileSystem* inputs) {
    frames_.emplace(std::move(path), messages, inputs);
    frame_minutes_ = minutes;
    minutes_to_frame_ = minutes;
}

void ScreenOutput::write_frame() {
    if (frames_ && screen_.graphics_mode()) frames_->write(screen_.picture());
}

void ScreenOutput::clock_passes(int minutes) {
    if (!frames_) return;
    // With 10-minute frames and 10 to go, 25 minutes give 10 - 25 = -15, a frame, -5, a second
    // frame, then 5 left. The interval must be positive for the loop to end.
    for (minutes_to_frame_ -= minutes; minutes_to_frame_ <= 0; minutes_to_frame_ += frame_minutes_)
        write_frame();
}

void ScreenOutput::set_labels(PictureLabels labels) {
    labels_ = std::move(labels);
    if (snapshot_) snapshot_->set_labels(labels_);
}

void ScreenOutput::update_title() {
    if (display_ != nullptr && title_) display_->set_title(title_());
}

void ScreenOutput::mode_changing(bool graphics) {
    if (graphics && display_ == nullptr && open_display_) {
        // If the factory throws, display_ stays null and the screen has not changed yet.
        display_ = open_display_();
        if (labels_) display_->set_labels(labels_);
    }
}

void ScreenOutput::mode_changed() {
    screen_.notice_drawing_after(ProgressInterval);
    if (display_ == nullptr) return;
    if (screen_.graphics_mode()) {
        display_->open_mode(screen_.picture());
    } else {
        display_->close();
        display_.reset();
    }
}

void ScreenOutput::console_drawn() {
    if (display_ != nullptr) display_->drawing_progress(screen_.picture());
}

void ScreenOutput::drawing_progress() {
    screen_.notice_drawing_after(ProgressInterval);
    if (display_ == nullptr) return;
    update_title();
    display_->drawing_progress(screen_.picture());
}

void ScreenOutput::write_snapshot() {
    if (snapshot_ && screen_.graphics_mode()) snapshot_->write(screen_.picture());
}

void ScreenOutput::key_wait_begins() {
    if (!screen_.graphics_mode()) return;
    update_title();
    if (display_ != nullptr) display_->present_now(screen_.picture());
    write_snapshot();
    write_frame();
}

void ScreenOutput::program_ends() {
    write_snapshot();
    write_frame();
}

void ScreenOutput::read_stalls() {
    if (!screen_.graphics_mode()) return;
    update_title();
    if (display_ != nullptr) display_->present_now(screen_.picture());
    if (snapshot_) snapshot_->write_if_changed(screen_.picture());
}

}  // namespace dayring
