/*
 * Threads take the next index from one shared counter, so a slow item holds up only its own
 * thread. The caller runs the same loop as its helpers, then joins them.
 */
#include "render/on_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace dayring::render {

void on_threads(size_t count, size_t most, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::exception_ptr error;
    const auto run = [&] {
        try {
            for (size_t i = next++; i < count; i = next++) work(i);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!error) error = std::current_exception();
            // Ends the other loops when they next ask for an index; items already begun still
            // finish.
            next = count;
        }
    };
    const size_t threads = std::min<size_t>({std::max(1u, usable_processors()), most, count});
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers) helper.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace dayring::render
