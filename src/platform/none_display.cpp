#include <poll.h>

#include "platform/display.h"
#include "platform/host.h"

namespace dayring {

void Display::wait_for_input(int input_fd, int timeout_ms) {
    pollfd watched{input_fd, POLLIN, 0};
    ::poll(&watched, input_fd >= 0 ? 1 : 0, timeout_ms);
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
        [] { return false; },
        [](const std::string&, ConsoleHost&, const Environment&) -> std::unique_ptr<Display> {
            throw DisplayUnavailable{"no window on this host"};
        },
        []() -> std::unique_ptr<Display> { throw DisplayUnavailable{"no terminal on this host"}; },
    };
}

}  // namespace dayring
