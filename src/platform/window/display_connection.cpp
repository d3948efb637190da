#include "platform/window/display_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace dayring {

namespace {

const char* named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// A Wayland compositor listens on a socket in the runtime folder (or at an absolute path) and
// asks for nothing before it talks.
bool wayland_answers(const char* name) {
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = named("XDG_RUNTIME_DIR");
        if (runtime == nullptr) return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// An X server answers once it has accepted the connection and its authorisation.
bool x11_answers() {
#if defined(SDL_VIDEO_DRIVER_X11)
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
#else
    return false;
#endif
}

}  // namespace

bool display_server_answers() {
    if (const char* wayland = named("WAYLAND_DISPLAY");
        wayland != nullptr && wayland_answers(wayland))
        return true;
    return named("DISPLAY") != nullptr && x11_answers();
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
