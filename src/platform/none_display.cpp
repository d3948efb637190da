/*
 * Waits on file descriptors with poll and supplies the display that draws nothing. The plain
 * display wait passes -1 as the wake descriptor, so only the watched inputs or the timeout end it.
 * The openers in the same file refuse windows and terminals by throwing DisplayUnavailable.
 */
#include <poll.h>

#include <array>
#include <system_error>

#include "platform/display.h"
#include "platform/host.h"
#include "platform/quiet_thread.h"

namespace dayring {

void Display::wait_for_input(std::span<WatchedInput> watched, int timeout_ms, bool) {
    wait_for_descriptors(watched, -1, timeout_ms);
}

bool wait_for_descriptors(std::span<WatchedInput> watched, int wake_fd, int timeout_ms) {
    std::array<pollfd, 8> polled{};
    size_t count = 0;
    if (wake_fd >= 0) polled[count++] = {wake_fd, POLLIN, 0};
    for (auto& input : watched) {
        // Cleared before polling, so a timeout or a failed poll leaves no input marked ready from
        // an earlier wait.
        input.ready = false;
        if (input.fd >= 0 && count < polled.size()) polled[count++] = {input.fd, POLLIN, 0};
    }
    if (::poll(polled.data(), count, timeout_ms) <= 0) return false;
    // Results are matched by position, so this loop must skip the same inputs as the one above:
    // wake 5 and inputs 3, -1, 7 fill slots 5, 3, 7, and input 7 reads slot 2.
    size_t at = wake_fd >= 0 ? 1 : 0;
    for (auto& input : watched) {
        if (input.fd < 0 || at >= count) continue;
        // A hang-up or error counts as ready too, so the caller goes on to read and meets it
        // there.
        input.ready = (polled[at++].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    return wake_fd >= 0 && (polled[0].revents & POLLIN) != 0;
}

std::unique_ptr<WakeSignal> make_display_wake() {
    try {
        return std::make_unique<WakeSignal>();
    } catch (const std::system_error& failure) {
        throw DisplayUnavailable{failure.code().message()};
    }
}

namespace {

class NoneDisplay final : public Display {
  public:
    void open_mode(const Picture&) override {}
    void drawing_progress(const Picture&) override {}
    void present_now(const Picture&) override {}
    void close() override {}
};

}  // namespace

std::unique_ptr<Display> make_none_display() { return std::make_unique<NoneDisplay>(); }

DisplayOpeners DisplayOpeners::none() {
    return {
        [](const Environment&) { return false; },
        [](const std::string&, StandardStreams&, const Environment&) -> std::unique_ptr<Display> {
            throw DisplayUnavailable{"no window on this host"};
        },
        [](const Environment&) -> std::unique_ptr<Display> {
            throw DisplayUnavailable{"no terminal on this host"};
        },
    };
}

}  // namespace dayring
