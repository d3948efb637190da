#include "log/batch_ring.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/quiet_thread.h"

namespace dayring {
namespace {

struct Numbered {
    size_t number = 0;
};

bool raised(const WakeSignal& signal) {
    pollfd descriptor{signal.descriptor(), POLLIN, 0};
    return poll(&descriptor, 1, 0) == 1;
}

// Many batches through a small ring: the taker gets each once, in the order filled, and the
// filler, never more than the ring ahead, waits for the taker's releases.
TEST(BatchRing, HandsTheBatchesOverInTheOrderFilled) {
    constexpr size_t Batches = 2000;
    BatchRing<Numbered, 3> ring;
    std::thread filler([&] {
        for (size_t n = 0; n < Batches; ++n) {
            bool waited = false;
            Numbered* batch = ring.free_batch(waited);
            ASSERT_NE(batch, nullptr);
            batch->number = n;
            ring.hand_over();
        }
    });
    // However the test ends, the filler is let go and joined.
    struct Joined {
        BatchRing<Numbered, 3>& ring;
        std::thread& filler;
        ~Joined() {
            ring.stop();
            filler.join();
        }
    } joined{ring, filler};
    for (size_t n = 0; n < Batches; ++n) {
        ASSERT_EQ(ring.taking_number(), n);
        const Numbered& batch = ring.next_filled([] {});
        ASSERT_EQ(batch.number, n);
        ring.release();
    }
}

// A filler facing a full ring waits until a batch is released, and gets that one to fill again;
// stopping ends its wait with no batch, then and ever after.
TEST(BatchRing, AFullRingHoldsTheFillerUntilReleaseOrStop) {
    BatchRing<Numbered, 2> ring;
    bool waited = false;
    Numbered* first = ring.free_batch(waited);
    ring.hand_over();
    ring.free_batch(waited);
    ring.hand_over();
    EXPECT_FALSE(waited);

    auto third = std::async(std::launch::async, [&] {
        bool held = false;
        Numbered* batch = ring.free_batch(held);
        return std::pair(batch, held);
    });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(&ring.next_filled([] {}), first);
    ring.release();
    EXPECT_EQ(third.get(), std::pair(first, true));
    // Full again.
    ring.hand_over();

    auto fourth = std::async(std::launch::async, [&] {
        bool held = false;
        return ring.free_batch(held);
    });
    ring.stop();
    EXPECT_EQ(fourth.get(), nullptr);
    EXPECT_EQ(ring.free_batch(waited), nullptr);
}

// A taker that has to wait says so first, and with a wake signal the hand-over raises it; the
// hand-over tells the filler that the taker waited, once.
TEST(BatchRing, ATakerThatWaitsIsWokenAndTheFillerTold) {
    BatchRing<Numbered, 2> ring;
    WakeSignal signal;
    ring.set_wake_signal(&signal);
    std::promise<void> waiting;
    auto taken = std::async(std::launch::async,
                            [&] { return ring.next_filled([&] { waiting.set_value(); }).number; });
    waiting.get_future().wait();
    EXPECT_FALSE(raised(signal));
    bool waited = false;
    ring.free_batch(waited)->number = 7;
    EXPECT_TRUE(ring.hand_over());
    EXPECT_EQ(taken.get(), 7u);
    // The taker cleared the signal once woken.
    EXPECT_FALSE(raised(signal));
    ring.release();

    ring.free_batch(waited)->number = 8;
    EXPECT_FALSE(ring.hand_over());
    EXPECT_EQ(ring.next_filled([] { ADD_FAILURE() << "a batch was there"; }).number, 8u);
}

}  // namespace
}  // namespace dayring
