#include "platform/window/display_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/quiet_thread.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace dayring {

namespace {

// The variable's value, or nothing when it is unset or empty.
std::optional<std::string> named(const Environment& environment, const char* variable) {
    auto value = environment.variable(variable);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// A connected stream socket at the path, or -1; a path starting with NUL names one in the
// abstract namespace.
int connect_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                               (path.front() == '\0' ? 0 : 1));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    ::close(fd);
    return -1;
}

// A Wayland compositor listens on a socket in the runtime folder (or at an absolute path) and
// asks for nothing before it talks.
bool wayland_answers(const Environment& environment, const std::string& name) {
    std::string path = name;
    if (path.front() != '/') {
        const auto runtime = named(environment, "XDG_RUNTIME_DIR");
        if (!runtime) return false;
        path = *runtime + "/" + path;
    }
    const int fd = connect_socket(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

#if defined(SDL_VIDEO_DRIVER_X11)

// The check's own connection, held until SDL has made its own: an X server resets itself when
// its last client leaves, and a connection made while it resets is closed at once.
std::atomic<::Display*> held_connection{nullptr};
// What the check found the server to offer.
std::atomic<bool> drawn_on_processor{false};

// Whether the server offers a way for a GL driver to draw on a graphics processor itself: the
// two DRI extensions Mesa's drivers use, or NVIDIA's own GLX. One request, made as the check
// connects.
bool offers_direct_rendering(::Display* connection) {
    int count = 0;
    char** names = XListExtensions(connection, &count);
    // No list to judge by: taken as offered, and the GL driver is tried as anywhere else.
    if (names == nullptr) return true;
    bool offered = false;
    for (int i = 0; i < count && !offered; ++i) {
        const std::string_view name = names[i];
        offered = name == "DRI3" || name == "DRI2" || name == "NV-GLX";
    }
    XFreeExtensionList(names);
    return offered;
}

// How long the question whether a server resets waits for its answer.
constexpr int AnswerWaitMs = 200;

// A connection to the local X server that DISPLAY names (":N", ":N.S" or "unix:N"), on its
// socket in the abstract namespace or in /tmp/.X11-unix; -1 for a display elsewhere or none.
int connect_local_x11(const std::string& display) {
    std::string name = display;
    if (name.starts_with("unix:")) name.erase(0, 4);
    if (!name.starts_with(":")) return -1;
    const std::string number = name.substr(1, name.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    const std::string path = "/tmp/.X11-unix/X" + number;
    const int fd = connect_socket(std::string(1, '\0') + path);
    return fd >= 0 ? fd : connect_socket(path);
}

// Whether a connection to the local X server is worth trying again after one failed: the
// server closes a new connection before it answers while it resets, or takes it (its reset has
// just ended). The question is the protocol's first message, with no authorisation; a server
// that refuses it or asks for authentication, a server that does not answer, a display elsewhere
// and a socket nobody listens on are not asked again.
bool x11_worth_retrying(const std::string& display) {
    const int fd = connect_local_x11(display);
    if (fd < 0) return false;
    const std::array<char, 12> setup{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool retry = false;
    if (::send(fd, setup.data(), setup.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(setup.size())) {
        pollfd answer{fd, POLLIN, 0};
        char first = 0;
        if (::poll(&answer, 1, AnswerWaitMs) == 1) {
            const ssize_t got = ::recv(fd, &first, 1, 0);
            constexpr char Accepted = 1;
            retry = got == 0 || (got == 1 && first == Accepted);
        }
    }
    ::close(fd);
    return retry;
}

// How long a server that is resetting is asked again, and how often.
constexpr auto ResetWait = std::chrono::seconds(1);
constexpr auto RetryPause = std::chrono::milliseconds(10);

std::atomic<void (*)()> lost_handler{nullptr};

int let_x11_error_go(::Display*, XErrorEvent*) { return 0; }

int x11_connection_lost(::Display*) {
    if (auto lost = lost_handler.load()) lost();
    // Not reached when a handler is set: it never returns.
    return 0;
}

// How long an X server may take to answer a connection before it counts as none: a server that
// accepts and never answers (stopped, or a stuck forwarded display) would keep XOpenDisplay
// waiting for ever.
constexpr auto AnswerLimit = std::chrono::seconds(3);
std::atomic<bool> server_silent{false};

// XOpenDisplay on a thread of its own, waited for at most AnswerLimit. A connection that comes
// too late is closed by that thread; one that never comes leaves the thread waiting, which ends
// with the process.
::Display* open_x11_within_limit(const std::string& display) {
    struct Opening {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        ::Display* connection = nullptr;
    };
    auto opening = std::make_shared<Opening>();
    std::thread opener;
    try {
        opener = start_quiet_thread([opening, display] {
            ::Display* connection = XOpenDisplay(display.c_str());
            std::lock_guard lock(opening->mutex);
            if (opening->abandoned) {
                if (connection != nullptr) XCloseDisplay(connection);
                return;
            }
            opening->connection = connection;
            opening->finished = true;
            opening->done.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the connection is made here, unbounded.
        return XOpenDisplay(display.c_str());
    }
    std::unique_lock lock(opening->mutex);
    if (!opening->done.wait_for(lock, AnswerLimit, [&] { return opening->finished; })) {
        opening->abandoned = true;
        server_silent = true;
        lock.unlock();
        opener.detach();
        return nullptr;
    }
    lock.unlock();
    opener.join();
    return opening->connection;
}

// An X server answers once it has accepted the connection and its authorisation. A local
// server that is resetting, because its last client has just left, closes the connection
// before it answers: it is asked again for a moment.
bool x11_answers(const std::string& display) {
    // Xlib's own handlers would end the process on a connection that fails under the check.
    XSetIOErrorHandler(x11_connection_lost);
    XSetErrorHandler(let_x11_error_go);
    if (held_connection.load() != nullptr) return true;
    if (server_silent) return false;
    const auto deadline = std::chrono::steady_clock::now() + ResetWait;
    for (;;) {
        ::Display* connection = open_x11_within_limit(display);
        if (server_silent) return false;
        if (connection != nullptr) {
            drawn_on_processor = !offers_direct_rendering(connection);
            if (::Display* earlier = held_connection.exchange(connection); earlier != nullptr)
                XCloseDisplay(earlier);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline || !x11_worth_retrying(display))
            return false;
        std::this_thread::sleep_for(RetryPause);
    }
}

#endif

}  // namespace

bool display_server_answers(const Environment& environment) {
    if (const auto wayland = named(environment, "WAYLAND_DISPLAY");
        wayland && wayland_answers(environment, *wayland))
        return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (const auto display = named(environment, "DISPLAY")) return x11_answers(*display);
#endif
    return false;
}

bool display_server_silent() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return server_silent;
#else
    return false;
#endif
}

void release_display_check() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (::Display* connection = held_connection.exchange(nullptr); connection != nullptr)
        XCloseDisplay(connection);
#endif
}

bool display_draws_on_processor() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return drawn_on_processor;
#else
    return false;
#endif
}

void install_x11_error_handlers([[maybe_unused]] void (*connection_lost)()) {
#if defined(SDL_VIDEO_DRIVER_X11)
    lost_handler = connection_lost;
    XSetErrorHandler(let_x11_error_go);
    XSetIOErrorHandler(x11_connection_lost);
#endif
}

int x11_connection([[maybe_unused]] SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

}  // namespace dayring
