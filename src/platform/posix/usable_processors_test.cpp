#include "platform/processors.h"

#include <sched.h>

#include <thread>

#include <gtest/gtest.h>

namespace dayring {
namespace {

// A thread narrowed to some of the processors counts those alone, not the machine's.
TEST(UsableProcessors, CountsTheAffinityMaskNotTheMachine) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&allowed)));

    // The first one and, where there is a second, that one too.
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &narrowed);
            ++kept;
        }
    unsigned counted = 0;
    // On a thread of its own: the mask is the calling thread's, and the test's stays as it was.
    std::thread narrow([&] {
        if (sched_setaffinity(0, sizeof narrowed, &narrowed) == 0) counted = usable_processors();
    });
    narrow.join();
    EXPECT_EQ(counted, static_cast<unsigned>(kept));
}

}  // namespace
}  // namespace dayring
