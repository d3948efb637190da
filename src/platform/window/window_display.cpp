#include "platform/window/window_display.h"

#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window/window_keys.h"
#include "platform/window/window_layout.h"

#if __has_include("platform/snapshot.h")
#include "platform/snapshot.h"
#define DAYRING_HAS_SNAPSHOT 1
#endif

namespace dayring {

namespace {

using Clock = std::chrono::steady_clock;

// While drawing, the window shows the picture at most this often.
constexpr auto PresentInterval = std::chrono::microseconds(1'000'000 / 60);
// How long a wait watches the window before it looks at the input file again.
constexpr int InputSliceMs = 10;

// Set before every start of SDL's video. SDL's own signal handlers would turn Ctrl-C into a
// quit request; the program reads Ctrl-C as a key and handles SIGTERM itself. A program that
// waits for a key does not keep the screen saver away.
void set_hints() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
}

void stop_video() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

// Starts SDL's video; the reason when it cannot, else the empty string.
std::string start_video() {
    set_hints();
#if defined(__unix__) && !defined(__APPLE__)
    // On an X display without Wayland, probing Wayland first only writes its complaints to
    // standard error. SDL_VIDEODRIVER, when set, still decides.
    if (std::getenv("WAYLAND_DISPLAY") == nullptr && std::getenv("DISPLAY") != nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    // SDL falls back to drivers that show nothing; a window nobody can see is no window,
    // unless such a driver was asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && (driver == "offscreen" || driver == "dummy")) {
        stop_video();
        return "no graphical display to open a window on";
    }
    return {};
}

bool input_ready(int fd, int timeout_ms) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, timeout_ms) > 0;
}

// A screenshot goes to the first free name dayring-001.png, dayring-002.png, ... in the current
// directory. The picture is written under a private name first and then linked to the free
// name, which fails rather than replace a file that appeared meanwhile.
void save_screenshot(const Picture& picture) {
#ifdef DAYRING_HAS_SNAPSHOT
    const std::string staging = ".dayring-screenshot-" + std::to_string(::getpid()) + ".png";
    if (!write_snapshot(staging, picture)) return;
    for (int number = 1; number < 100000; ++number) {
        std::array<char, 32> name{};
        std::snprintf(name.data(), name.size(), "dayring-%03d.png", number);
        if (::link(staging.c_str(), name.data()) == 0) break;
        if (errno != EEXIST) {
            std::fprintf(stderr, "DAYRING: cannot save %s: %s\n", name.data(),
                         std::strerror(errno));
            break;
        }
    }
    ::unlink(staging.c_str());
#else
    (void)picture;
#endif
}

class WindowDisplay final : public Display {
public:
    explicit WindowDisplay(std::string title) : title_(std::move(title)) {}
    ~WindowDisplay() override { close(); }

    void open_mode(const Picture& picture) override {
        if (window_ == nullptr) open_window(picture);
        if (picture.width != texture_width_ || picture.height != texture_height_)
            make_texture(picture);
        present_now(picture);
    }

    void drawing_progress(const Picture& picture) override {
        const auto now = Clock::now();
        if (now < next_present_) return;
        next_present_ = now + PresentInterval;
        picture_ = picture;
        pump_events();
        present(picture);
    }

    void present_now(const Picture& picture) override {
        if (window_ == nullptr) return;
        picture_ = picture;
        present(picture);
        next_present_ = Clock::now() + PresentInterval;
    }

    void close() override {
        if (window_ == nullptr) return;
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        texture_width_ = texture_height_ = 0;
        picture_ = {};
        stop_video();
    }

    bool offers_keys() const override { return window_ != nullptr; }

    bool poll_key(std::string& key) override {
        if (window_ == nullptr) return false;
        pump_events();
        return keyboard_.next(key);
    }

    void wait_for_input(int input_fd, int timeout_ms) override {
        if (window_ == nullptr) return Display::wait_for_input(input_fd, timeout_ms);
        if (pump_events() || !keyboard_.empty()) return;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int slice = timeout_ms < 0 ? -1 : remaining_ms(deadline);
            if (input_fd >= 0) {
                // SDL cannot wait on a file as well: watch both in short turns.
                if (slice < 0 || slice > InputSliceMs) slice = InputSliceMs;
                if (input_ready(input_fd, slice)) return;
                if (pump_events()) return;
            } else {
                SDL_Event event;
                const bool got = slice < 0 ? SDL_WaitEvent(&event) == 1
                                           : SDL_WaitEventTimeout(&event, slice) == 1;
                if (got) {
                    handle(event);
                    pump_events();
                    return;
                }
            }
            if (timeout_ms >= 0 && remaining_ms(deadline) == 0) return;
        }
    }

private:
    static int remaining_ms(Clock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    void open_window(const Picture& picture) {
        if (std::string reason = start_video(); !reason.empty())
            throw DisplayUnavailable{reason};
        SDL_Rect desktop{0, 0, 1024, 768};
        SDL_GetDisplayUsableBounds(0, &desktop);
        const WindowSize size = initial_window_size(picture.width, desktop.w, desktop.h);
        window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, size.width, size.height,
                                   SDL_WINDOW_RESIZABLE);
        if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ == nullptr) {
            const std::string reason = SDL_GetError();
            if (window_ != nullptr) SDL_DestroyWindow(window_);
            window_ = nullptr;
            stop_video();
            throw DisplayUnavailable{reason};
        }
        SDL_SetWindowMinimumSize(window_, 160, 120);
        SDL_StartTextInput();
        closed_ = false;
    }

    void make_texture(const Picture& picture) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height);
        texture_width_ = texture_ != nullptr ? picture.width : 0;
        texture_height_ = texture_ != nullptr ? picture.height : 0;
    }

    // The framebuffer through the palette into the texture, then onto the window.
    void present(const Picture& picture) {
        if (texture_ == nullptr || picture.palette == nullptr) return;
        std::array<uint32_t, 256> colours{};
        for (size_t i = 0; i < colours.size(); ++i) {
            const Rgb6 c = (*picture.palette)[i];
            colours[i] = 0xFF000000u | uint32_t{to_8bit(c.red)} << 16 |
                         uint32_t{to_8bit(c.green)} << 8 | to_8bit(c.blue);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
        const uint8_t* from = picture.pixels.data();
        for (int y = 0; y < picture.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < picture.width; ++x) row[x] = colours[from[x]];
            from += picture.width;
        }
        SDL_UnlockTexture(texture_);
        redraw();
    }

    // The texture as it is, placed in the window as it is now.
    void redraw() {
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        const Placement place = place_picture(texture_width_, width, height);
        const SDL_Rect target{place.x, place.y, place.width, place.height};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_ != nullptr) SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        SDL_RenderPresent(renderer_);
    }

    // Handles every waiting event; true when there were any. The user's close request ends the
    // program: it is thrown from here.
    bool pump_events() {
        bool any = false;
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) {
            handle(event);
            any = true;
        }
        keyboard_.events_drained();
        if (needs_redraw_) {
            needs_redraw_ = false;
            if (texture_lost_ && !picture_.pixels.empty()) {
                texture_lost_ = false;
                present(picture_);
            } else {
                redraw();
            }
        }
        if (closed_) throw DisplayClosed{};
        return any;
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:
            closed_ = true;
            return;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            needs_redraw_ = true;
            return;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            texture_lost_ = true;
            needs_redraw_ = true;
            return;
        default:
            break;
        }
        switch (keyboard_.feed(event)) {
        case WindowCommand::ToggleFullScreen: {
            const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            needs_redraw_ = true;
            break;
        }
        case WindowCommand::SaveScreenshot:
            if (!picture_.pixels.empty()) save_screenshot(picture_);
            break;
        case WindowCommand::None:
            break;
        }
    }

    std::string title_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
    // The picture last handed over, for redraws and screenshots between drawing calls.
    Picture picture_;
    Clock::time_point next_present_{};
    WindowKeyboard keyboard_;
    bool needs_redraw_ = false;
    bool texture_lost_ = false;
    bool closed_ = false;
};

}  // namespace

bool window_available() {
#if defined(__unix__) && !defined(__APPLE__)
    // Without a display server named there is nothing to try (and nothing to wait for).
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        return false;
#endif
    if (!start_video().empty()) return false;
    stop_video();
    return true;
}

std::unique_ptr<Display> make_window_display(const std::string& title) {
    return std::make_unique<WindowDisplay>(title);
}

}  // namespace dayring
