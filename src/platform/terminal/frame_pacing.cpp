/*
 * Keeps account of drawing time, waits and frame costs, and lets a frame through while drawing
 * only when the account covers it.
 */
#include "platform/terminal/frame_pacing.h"

#include <algorithm>

namespace dayring {

void FramePacing::start(Clock::time_point now, Clock::duration first_cost) {
    *this = FramePacing(least_interval_, share_);
    started_ = now;
    last_frame_ = now;
    frame_cost_ = first_cost;
}

bool FramePacing::due(Clock::time_point now) {
    if (waiting_) {
        waiting_ = false;
        if (now > waiting_since_) waited_ += now - waiting_since_;
    }
    if (now - last_frame_ < least_interval_) return false;
    const Clock::duration drawing = now - started_ - waited_;
    // With a share of 25, nothing spent and a cost of 40 ms, (0 + 2 * 40) * 25 holds the first
    // frame back until 2000 ms of drawing.
    return (spent_ + 2 * frame_cost_) * share_ <= drawing;
}

void FramePacing::frame_made(Clock::time_point began, Clock::time_point ended) {
    const Clock::duration cost = ended > began ? ended - began : Clock::duration{};
    frame_cost_ = std::max(frame_cost_, cost);
    last_frame_ = began;
    if (!waiting_) spent_ += cost;
}

void FramePacing::wait_begins(Clock::time_point now) {
    if (waiting_) return;
    waiting_ = true;
    waiting_since_ = now;
}

}  // namespace dayring
