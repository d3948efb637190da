#include "platform/terminal/frame_pacing.h"

#include <gtest/gtest.h>

namespace dayring {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacing::Clock;

// Drawing for `length` with frames of `cost` each whenever the pacing lets one be made, looked
// at every millisecond, then a key wait's frame: the share of the time the frames took. The
// first frame is taken to cost what it does.
double frame_share(Clock::duration cost, Clock::duration length) {
    FramePacing pacing(300ms, 25);
    const Clock::time_point start{};
    pacing.start(start, cost);
    Clock::duration spent{};
    Clock::time_point now = start;
    while (now - start < length) {
        if (pacing.due(now)) {
            pacing.frame_made(now, now + cost);
            spent += cost;
            now += cost;
        }
        now += 1ms;
    }
    pacing.frame_made(now, now + cost);
    spent += cost;
    now += cost;
    return std::chrono::duration<double>(spent) / std::chrono::duration<double>(now - start);
}

TEST(FramePacing, FramesTakeAtMostTheirShareWhateverTheyCost) {
    struct Case {
        Clock::duration cost;
        Clock::duration length;
    };
    const Case cases[] = {
        {1ms, 2s}, {10ms, 2s}, {25ms, 1500ms}, {60ms, 1500ms}, {60ms, 20s}, {200ms, 10s},
    };
    for (const auto& c : cases) {
        const double share = frame_share(c.cost, c.length);
        // The key wait's frame is always made; room was kept for it.
        EXPECT_LE(share, 0.05) << "frames of " << c.cost.count() << " over " << c.length.count();
    }
}

TEST(FramePacing, CheapFramesComeAtTheLeastInterval) {
    FramePacing pacing(300ms, 25);
    const Clock::time_point start{};
    pacing.start(start, 1ms);
    EXPECT_FALSE(pacing.due(start + 299ms));
    ASSERT_TRUE(pacing.due(start + 300ms));
    pacing.frame_made(start + 300ms, start + 301ms);
    EXPECT_FALSE(pacing.due(start + 599ms));
    EXPECT_TRUE(pacing.due(start + 600ms));
}

TEST(FramePacing, ACheapFrameDoesNotMakeTheNextSeemCheap) {
    FramePacing pacing(300ms, 25);
    const Clock::time_point start{};
    // A whole picture is taken to cost 40 ms; the cleared screen of a new mode costs nothing.
    pacing.start(start, 40ms);
    pacing.frame_made(start, start);
    // 80 ms (this frame and the key wait's) times 25 of drawing first.
    EXPECT_FALSE(pacing.due(start + 1999ms));
    EXPECT_TRUE(pacing.due(start + 2s));
}

TEST(FramePacing, TimeSpentWaitingIsNoDrawingTime) {
    FramePacing pacing(300ms, 25);
    const Clock::time_point start{};
    pacing.start(start, 100ms);
    // A dear frame at once, then a long key wait (with a resize redrawn during it).
    pacing.frame_made(start, start + 100ms);
    pacing.wait_begins(start + 100ms);
    pacing.frame_made(start + 5s, start + 5100ms);
    // The drawing goes on after the wait: 100 ms of drawing so far, not 10 s.
    EXPECT_FALSE(pacing.due(start + 10s));
    // Frames of 100 ms need 300 ms (this one, the last and the key wait's) times 25 of drawing.
    EXPECT_FALSE(pacing.due(start + 10s + 7s));
    EXPECT_TRUE(pacing.due(start + 10s + 7500ms));
}

}  // namespace
}  // namespace dayring
