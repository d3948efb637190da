// How often the terminal gets a frame while the drawing goes on. A frame costs what the
// terminal and the pane's size make it (a few milliseconds in a small pane, tens in a large
// one), so frames are paced by what they have cost: the time spent on frames stays within a
// share of the drawing time, whatever the pane, with room kept for the frame a key wait shows.
#pragma once

#include <chrono>

namespace dayring {

class FramePacing {
  public:
    using Clock = std::chrono::steady_clock;

    // At most one frame in `least_interval` while drawing; frames take at most one part in
    // `share` of the drawing time.
    FramePacing(Clock::duration least_interval, int share)
        : least_interval_(least_interval), share_(share) {}

    // The picture appears: the drawing time starts.
    void start(Clock::time_point now, Clock::duration first_cost);
    // Whether a frame may be made now while drawing: the least interval has passed since the
    // last frame, and the frames so far, this one and the next key wait's fit in the share of
    // the drawing time. A frame to come is taken to cost what the dearest frame so far did
    // (a whole picture may change between two), and at least `first_cost`.
    bool due(Clock::time_point now);
    // A frame was made from `began` to `ended`. One made while the program waits (a resize
    // during a key wait) takes nothing from the drawing; it still tells what frames cost.
    void frame_made(Clock::time_point began, Clock::time_point ended);
    // The program waits from now on (a key wait, a stalled log) until the next due(): that
    // time is no drawing time.
    void wait_begins(Clock::time_point now);

  private:
    Clock::duration least_interval_;
    int share_;
    Clock::time_point started_{};
    Clock::duration waited_{};      // time not spent drawing since the start
    Clock::duration spent_{};       // time spent on frames since the start
    Clock::duration frame_cost_{};  // what a frame to come is taken to cost
    Clock::time_point last_frame_{};
    Clock::time_point waiting_since_{};
    bool waiting_ = false;
};

}  // namespace dayring
