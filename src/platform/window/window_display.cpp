#include "platform/window/window_display.h"

#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/outputs/screenshot_folder.h"
#include "platform/outputs/snapshot.h"
#include "platform/posix/address_space.h"
#include "platform/quiet_thread.h"
#include "platform/window/display_connection.h"
#include "platform/window/window_keys.h"
#include "platform/window/window_layout.h"

namespace dayring {

namespace {

using Clock = std::chrono::steady_clock;

// While drawing, the window shows the picture at most this often.
constexpr auto PresentInterval = std::chrono::microseconds(1'000'000 / 60);
// The window's thread looks at its work at least this often, whatever wakes it or not.
constexpr int WindowTickMs = 250;
// How long a key wait's first picture may take to appear before the wait goes on regardless.
constexpr auto ShowTimeout = std::chrono::seconds(2);
// How long a wait waits for a window still being opened before it goes on regardless.
constexpr auto OpenTimeout = std::chrono::seconds(10);
// How long a window that appears may take to take its size before the picture is drawn.
constexpr auto SizeTimeout = std::chrono::seconds(2);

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

// SDL's video starts libdbus, which launches a session bus of its own when none is named:
// it forks dbus-launch from this process, which has threads, and such a child can hang for good
// on a lock another thread held at the fork. When the program's environment names no session
// bus, libdbus is told for SDL's start that there is none to reach (SDL does not ask again once
// its attempt failed), and the variable is taken away again afterwards.
class NoSessionBusLaunched {
  public:
    explicit NoSessionBusLaunched(const Environment& environment)
        : set_(!environment.variable(Variable)) {
        if (set_) ::setenv(Variable, "disabled:", 1);
    }
    ~NoSessionBusLaunched() {
        if (set_) ::unsetenv(Variable);
    }
    NoSessionBusLaunched(const NoSessionBusLaunched&) = delete;
    NoSessionBusLaunched& operator=(const NoSessionBusLaunched&) = delete;

  private:
    static constexpr const char* Variable = "DBUS_SESSION_BUS_ADDRESS";
    bool set_;
};

// The room in the address space a window's start asks for first. The X library crashes when an
// allocation fails while it loads its locale (SDL's keyboard start asks for it), and the X
// connection aborts when the GL driver cannot load in the middle of its replies; a window is
// only started with room for SDL, the X libraries and their locale, and the accelerated
// renderer only with room for the GL driver, which reserves hundreds of mebibytes. Measured
// under `ulimit -v`: the starts that crashed had at most 10.6 MiB free in one piece as they
// began, those with 12 MiB went through.
constexpr size_t WindowRoom = size_t{16} << 20;
constexpr size_t GlDriverRoom = size_t{512} << 20;
// Before the window's thread starts, room for it besides its stack: what the drawing, the check
// of the display server and the thread's own start take meanwhile.
constexpr size_t WindowRoomBesides = size_t{8} << 20;

constexpr const char* NoRoomForWindow = "not enough memory for a window";

// Starts SDL's video; the reason when it cannot, else the empty string.
std::string start_video(const Environment& environment) {
    if (!address_space_free(WindowRoom)) return NoRoomForWindow;
    set_hints();
    const NoSessionBusLaunched no_bus(environment);
#if defined(__unix__) && !defined(__APPLE__)
    // On an X display without Wayland, probing Wayland first only writes its complaints to
    // standard error. SDL_VIDEODRIVER, when set, still decides.
    if (!environment.variable("WAYLAND_DISPLAY") && environment.variable("DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    // SDL falls back to drivers that show nothing; a window nobody can see is no window,
    // unless such a driver was asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (!environment.variable("SDL_VIDEODRIVER") && (driver == "offscreen" || driver == "dummy")) {
        stop_video();
        return "no graphical display to open a window on";
    }
    return {};
}

// A screenshot goes to the first free name dayring-001.png, dayring-002.png, ... in the
// screenshot folder, labelled; a file that appeared meanwhile is never replaced.
void save_screenshot(const Picture& picture, const PictureLabels& labels,
                     const std::string& screenshots, StandardStreams& messages) {
    const std::string folder = screenshots + "/";
    const auto numbered = [&folder](int number) {
        std::array<char, 32> name{};
        std::snprintf(name.data(), name.size(), "dayring-%03d.png", number);
        return folder + name.data();
    };
    std::string name;
    const std::vector<PictureLabel> shown = labels ? labels() : std::vector<PictureLabel>{};
    const std::optional<std::string> failure = write_png_new(numbered, picture, name, shown);
    if (!failure) return;
    messages.write_error_line("dayring: cannot save screenshot " + name + ": " + *failure);
}

// A copy of the picture, handed from the drawing to the window.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    Palette palette{};
    uint64_t number = 0;
};

// What the drawing side and the window's thread share; everything under `mutex`.
struct Shared {
    // Starting: SDL starts and the window is made while drawing goes on; Running: the window
    // takes pictures; Failed: it could not be opened; Ended: its thread has finished.
    enum class Phase { Starting, Running, Failed, Ended };

    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Starting;
    std::string failure;
    bool stop = false;  // the window is to close

    Frame next;  // the newest picture the window has not taken yet
    bool frame_waiting = false;
    uint64_t shown = 0;  // number of the last picture on the window

    std::deque<std::string> keys;
    int screenshots = 0;  // PrintScreen presses not yet saved
    bool closed = false;  // the user closed the window
    std::string title;    // the window's title, when it is to change
    bool title_changed = false;

    // Set with a screenshot, the close request, and when the opening has ended either way, so
    // that drawing notices them cheaply.
    std::atomic<bool> attention{false};
    // The connection to the display server was lost: the window's thread is stuck for good.
    bool lost = false;
    // raised whenever keys, a screenshot, the close request or the end of the opening arrive
    std::unique_ptr<WakeSignal> drawing_wake;

    // The window's thread's own wake signal, for when it waits on the display's connection
    // itself (`window_waits_itself`); else it is woken through SDL's event queue.
    std::unique_ptr<WakeSignal> window_wake;
    bool window_waits_itself = false;
};

// Wakes the window's thread from its wait for events. Called with the mutex held: the thread
// stops SDL only after it has seen `stop` under the mutex, so SDL is never stopped under it.
// While the window is being opened there is no wait to wake: the thread looks at its work
// once it is open.
void wake_window(const Shared& shared) {
    if (shared.phase != Shared::Phase::Running) return;
    if (shared.window_waits_itself) return shared.window_wake->raise();
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    SDL_PushEvent(&event);
}

void wake_drawing(const Shared& shared) { shared.drawing_wake->raise(); }

// The window whose thread meets the display server's errors; one at a time.
std::atomic<Shared*> window_on_display{nullptr};

// Xlib met the connection lost, on the window's thread: the drawing hears of it and ends the run
// its own way, while this thread, inside Xlib, stays here for the rest of the process's life (a
// return lets Xlib end the process).
// Only the window's own thread stays: on any other, Xlib ends the process as it always did.
std::atomic<std::thread::id> window_thread_id{};

void window_connection_lost() {
    if (std::this_thread::get_id() != window_thread_id.load()) return;
    if (Shared* shared = window_on_display.load()) {
        {
            std::lock_guard lock(shared->mutex);
            shared->lost = true;
            shared->attention.store(true, std::memory_order_release);
            wake_drawing(*shared);
        }
        shared->changed.notify_all();
    }
    for (;;) ::pause();
}

// The window's thread ran out of storage: the window is given up, whatever SDL holds then
// being let go with the process, and the drawing hears of it as of an opening that failed.
// After the window's own end it changes nothing.
void out_of_memory(Shared& shared) {
    {
        std::lock_guard lock(shared.mutex);
        if (shared.phase == Shared::Phase::Ended) return;
        shared.phase = Shared::Phase::Failed;
        shared.failure = "out of memory";
        shared.attention.store(true, std::memory_order_release);
        wake_drawing(shared);
    }
    shared.changed.notify_all();
}

// The window itself, on its own thread: SDL's events, the texture and the presents live here,
// so the drawing only copies its framebuffer now and then and never waits for the screen.
class WindowThread {
  public:
    WindowThread(Shared& shared, std::string title, const Environment& environment)
        : shared_(shared), title_(std::move(title)), environment_(environment) {}

    void run() {
        window_thread_id = std::this_thread::get_id();
        window_on_display = &shared_;
        std::string failure = open();
        // SDL holds its own connection now, or has none to hold.
        release_display_check();
        {
            std::lock_guard lock(shared_.mutex);
            if (window_ != nullptr)
                shared_.phase = Shared::Phase::Running;
            else if (!failure.empty())
                shared_.phase = Shared::Phase::Failed;
            else
                shared_.phase = Shared::Phase::Ended;  // closed before it was open
            shared_.failure = std::move(failure);
            shared_.window_waits_itself = display_fd_ >= 0;
            shared_.attention.store(true, std::memory_order_release);
            wake_drawing(shared_);
        }
        shared_.changed.notify_all();
        if (window_ == nullptr) return;
        // Pictures and titles may be waiting already: they are looked at before any wait.
        look_first_ = true;
        while (step()) {
        }
        SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        stop_video();
        window_on_display = nullptr;
        {
            std::lock_guard lock(shared_.mutex);
            shared_.phase = Shared::Phase::Ended;
        }
        shared_.changed.notify_all();
    }

  private:
    bool stop_asked() {
        std::lock_guard lock(shared_.mutex);
        return shared_.stop;
    }

    // Starts SDL and makes the window, still hidden; the reason when it cannot. A run that
    // ends meanwhile stops it between the steps, leaving no window and no reason.
    std::string open() {
        if (stop_asked()) return {};
        install_x11_error_handlers(window_connection_lost);
        if (std::string reason = start_video(environment_); !reason.empty()) return reason;
        if (stop_asked()) {
            stop_video();
            return {};
        }
        // Hidden until the first picture gives its size.
        window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   640, 480, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        if (window_ != nullptr && stop_asked()) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
            stop_video();
            return {};
        }
        // On a display where a GL driver would only draw on the processor (an X server without
        // direct rendering, as a virtual one), SDL's own software renderer shows the same
        // picture the same way, without the driver's start of a tenth of a second, its threads
        // and its end. Without room for the GL driver the window's surface, which SDL's
        // software renderer draws on, is not made through the GL driver either; nor is it
        // where the driver would draw on the processor, since there the server takes the
        // surface as it is. SDL_RENDER_DRIVER, when set, still names the renderer tried first.
        const bool on_processor =
            display_draws_on_processor() && std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
        const bool accelerated = !on_processor && address_space_free(GlDriverRoom);
        if (accelerated)
            SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        else
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (window_ != nullptr && accelerated) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        // Where the accelerated renderer is not tried or cannot start (a GL driver that does
        // not load, or no room for one), SDL's own software renderer shows the picture as well.
        if (window_ != nullptr && renderer_ == nullptr)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr) {
            std::string reason = SDL_GetError();
            if (window_ != nullptr) SDL_DestroyWindow(window_);
            window_ = nullptr;
            stop_video();
            return reason;
        }
        SDL_SetWindowMinimumSize(window_, 160, 120);
        SDL_StartTextInput();
        display_fd_ = x11_connection(window_);
        return {};
    }

    // The next event, waiting for at most one tick. On X the thread waits on the display's
    // connection and its wake signal itself, not in SDL_WaitEventTimeout: while SDL waits, every
    // event posted (the window's own, or the drawing's wake-up) is also sent to the window as a
    // message over a second connection of SDL's. X keeps no order between connections, so such a
    // message may reach the server only after the window was destroyed; the server then reports
    // BadWindow, and when SDL closes that connection, Xlib ends the program for it. SDL's poll
    // reads and handles all the connection holds and sends what is queued for it, so when it
    // finds nothing, the next event or wake-up makes one of the two descriptors readable.
    bool next_event(SDL_Event& event) {
        if (look_first_) {
            look_first_ = false;
            return SDL_PollEvent(&event) == 1;
        }
        if (display_fd_ < 0) return SDL_WaitEventTimeout(&event, WindowTickMs) == 1;
        if (SDL_PollEvent(&event) == 1) return true;
        std::array<pollfd, 2> watched{
            {{display_fd_, POLLIN, 0}, {shared_.window_wake->descriptor(), POLLIN, 0}}};
        ::poll(watched.data(), watched.size(), WindowTickMs);
        shared_.window_wake->clear();
        return SDL_PollEvent(&event) == 1;
    }

    // The window appears at the largest whole multiple of the first picture that suits the
    // desktop; later pictures of another size keep the window as the user has it.
    void appear(const Frame& frame) {
        SDL_Rect desktop{0, 0, 1024, 768};
        SDL_GetDisplayUsableBounds(0, &desktop);
        const WindowSize size = initial_window_size(frame.width, desktop.w, desktop.h);
        SDL_SetWindowSize(window_, size.width, size.height);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        SDL_ShowWindow(window_);
        shown_ = true;
        // The server takes the new size in its own time; a picture drawn before it has would be
        // drawn for the old size (or, by the software renderer, onto a surface about to be
        // dropped). Its events are taken until the renderer draws at the new size.
        const auto deadline = Clock::now() + SizeTimeout;
        int width = 0;
        int height = 0;
        for (;;) {
            SDL_Event event;
            while (SDL_PollEvent(&event) == 1) handle(event);
            SDL_GetRendererOutputSize(renderer_, &width, &height);
            if ((width == size.width && height == size.height) || Clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // One round: the events, then a new picture or a redraw. False once the window is to close.
    bool step() {
        SDL_Event event;
        if (next_event(event)) {
            handle(event);
            while (SDL_PollEvent(&event) == 1) handle(event);
        }
        keyboard_.events_drained();

        bool new_picture = false;
        bool stop = false;
        std::string title;
        {
            std::lock_guard lock(shared_.mutex);
            std::string key;
            bool news = screenshots_ > 0 || close_requested_;
            while (keyboard_.next(key)) {
                shared_.keys.push_back(std::move(key));
                news = true;
            }
            if (screenshots_ > 0 || close_requested_) {
                shared_.screenshots += screenshots_;
                shared_.closed = shared_.closed || close_requested_;
                shared_.attention.store(true, std::memory_order_release);
                screenshots_ = 0;
                close_requested_ = false;
            }
            if (news) wake_drawing(shared_);
            if (shared_.frame_waiting) {
                std::swap(shared_.next, showing_);
                shared_.frame_waiting = false;
                new_picture = true;
            }
            stop = shared_.stop;
            if (shared_.title_changed) {
                title = std::move(shared_.title);
                shared_.title_changed = false;
            }
        }
        if (!title.empty()) SDL_SetWindowTitle(window_, title.c_str());
        if (stop) return false;
        if (new_picture) {
            show(showing_);
            {
                std::lock_guard lock(shared_.mutex);
                shared_.shown = showing_.number;
            }
            shared_.changed.notify_all();
        } else if (needs_redraw_) {
            redraw();
        }
        needs_redraw_ = false;
        return true;
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                close_request();
                return;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_request();
                needs_redraw_ = true;
                return;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                // The texture's content is gone: the picture is converted again.
                if (texture_ != nullptr && !showing_.pixels.empty()) show(showing_);
                return;
            case SDL_USEREVENT:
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
                ++screenshots_;
                break;
            case WindowCommand::None:
                break;
        }
    }

    // The program ends at once; the window goes away now, before the end sequence closes it.
    void close_request() {
        close_requested_ = true;
        SDL_HideWindow(window_);
    }

    // The picture through its palette into the texture, then onto the window.
    void show(const Frame& frame) {
        if (frame.width <= 0 || frame.height <= 0 ||
            frame.pixels.size() < static_cast<size_t>(frame.width) * frame.height) {
            return;
        }
        if (!shown_) appear(frame);
        if (frame.width != texture_width_ || frame.height != texture_height_) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
            texture_width_ = texture_ != nullptr ? frame.width : 0;
            texture_height_ = texture_ != nullptr ? frame.height : 0;
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (texture_ == nullptr || SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) {
            redraw();
            return;
        }
        const auto shown = shown_colours(frame.palette);
        std::array<uint32_t, 256> colours{};
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = 0xFF000000u | uint32_t{shown[i].red} << 16 |
                         uint32_t{shown[i].green} << 8 | shown[i].blue;
        const uint8_t* from = frame.pixels.data();
        for (int y = 0; y < frame.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < frame.width; ++x) row[x] = colours[from[x]];
            from += frame.width;
        }
        SDL_UnlockTexture(texture_);
        redraw();
    }

    // The texture as it is, placed in the window as it is now; black around it.
    void redraw() {
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_ != nullptr) {
            const Placement place = place_picture(texture_width_, width, height);
            const SDL_Rect target{place.x, place.y, place.width, place.height};
            SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        }
        SDL_RenderPresent(renderer_);
    }

    Shared& shared_;
    std::string title_;
    // The environment the program started with: where SDL looks for a display.
    const Environment environment_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int display_fd_ = -1;
    int texture_width_ = 0;
    int texture_height_ = 0;
    Frame showing_;
    WindowKeyboard keyboard_;
    int screenshots_ = 0;
    bool close_requested_ = false;
    bool needs_redraw_ = false;
    bool shown_ = false;
    bool look_first_ = false;
};

class WindowDisplay final : public Display {
  public:
    WindowDisplay(std::string title, StandardStreams& messages, Environment environment)
        : title_(std::move(title)),
          base_title_(title_),
          messages_(messages),
          environment_(std::move(environment)) {}
    ~WindowDisplay() override { close(); }

    // Starts the window's thread, which starts SDL and makes the window while the drawing goes
    // on; throws DisplayUnavailable only when the thread's wake signals cannot be made. Whether
    // a window can be opened at all is settled before (make_window_display).
    void open_window() {
        auto drawing_wake = make_display_wake();
        shared_->window_wake = make_display_wake();
        shared_->drawing_wake = std::move(drawing_wake);
        // Signals are the drawing thread's business: the window's thread takes none.
        try {
            thread_ = start_quiet_thread(
                [shared = shared_.get(), title = title_, environment = environment_] {
                    try {
                        WindowThread(*shared, title, environment).run();
                    } catch (const std::bad_alloc&) {
                        out_of_memory(*shared);
                    }
                });
        } catch (const std::system_error& failure) {
            // No thread to be had (a limit on memory or threads): no window either.
            throw DisplayUnavailable{std::string("cannot start the window: ") +
                                     failure.code().message()};
        }
    }

    // The drawing goes on while the window opens.
    void open_mode(const Picture& picture) override {
        if (!thread_.joinable()) open_window();
        present(picture, false);
    }

    void drawing_progress(const Picture& picture) override {
        picture_ = picture;
        if (shared_->attention.load(std::memory_order_acquire)) attend(picture, true);
        if (!open_) return;
        const auto now = Clock::now();
        if (now < next_present_) return;
        next_present_ = now + PresentInterval;
        hand_over(picture);
    }

    // A wait begins: the window shows this picture before the wait goes on, so the window and
    // the wait's snapshot agree. A window still being opened is waited for (a while), and
    // then shows it as its first picture.
    void present_now(const Picture& picture) override { present(picture, true); }

    void present(const Picture& picture, bool wait_for_opening) {
        if (!thread_.joinable()) return;
        picture_ = picture;
        attend(picture);
        if (!open_ && wait_for_opening) {
            {
                std::unique_lock lock(shared_->mutex);
                shared_->changed.wait_for(lock, OpenTimeout, [&] {
                    return shared_->phase != Shared::Phase::Starting || shared_->lost;
                });
            }
            attend(picture);
        }
        if (!open_) return;
        const uint64_t number = hand_over(picture);
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait_for(lock, ShowTimeout, [&] {
            return shared_->shown >= number || shared_->phase != Shared::Phase::Running ||
                   shared_->lost;
        });
        next_present_ = Clock::now() + PresentInterval;
    }

    void close() override {
        if (!thread_.joinable()) return;
        if (lost_) {
            // The window's thread never comes back from the lost connection: it is let be, with
            // what it still holds, until the process ends.
            thread_.detach();
            (void)shared_.release();
            start_afresh();
            picture_ = {};
            open_ = false;
            return;
        }
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stop = true;
            wake_window(*shared_);
        }
        thread_.join();
        // An opening that failed after the last picture was handed over is still told, though
        // the run it would have ended is over.
        if (shared_->phase == Shared::Phase::Failed)
            messages_.write_error_line("dayring: cannot open the display: " + shared_->failure);
        start_afresh();
        picture_ = {};
        close_reported_ = false;
        open_ = false;
    }

    bool offers_keys() const override { return thread_.joinable(); }

    bool poll_key(std::string& key) override {
        if (!thread_.joinable()) return false;
        attend(picture_);
        std::lock_guard lock(shared_->mutex);
        if (shared_->keys.empty()) return false;
        key = std::move(shared_->keys.front());
        shared_->keys.pop_front();
        return true;
    }

    void wait_for_input(std::span<WatchedInput> watched, int timeout_ms, bool keys_wake) override {
        if (!thread_.joinable()) return Display::wait_for_input(watched, timeout_ms, keys_wake);
        attend(picture_);
        if (keys_wake) {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->keys.empty()) {
                for (auto& input : watched) input.ready = false;
                return;
            }
        }
        // The window's thread raises the wake signal when keys, a screenshot, the close request or
        // the end of the opening arrive; keys already queued do not wake a wait that does not
        // want them.
        if (wait_for_descriptors(watched, shared_->drawing_wake->descriptor(), timeout_ms))
            shared_->drawing_wake->clear();
        attend(picture_);
    }

    void set_labels(PictureLabels labels) override { labels_ = std::move(labels); }

    void set_title(const std::string& title) override {
        base_title_ = title;
        show_title();
    }

    // The hint follows the title while a key wait goes unanswered.
    void show_wait_hint(const std::string& hint) override {
        hint_ = hint;
        show_title();
    }

  private:
    void show_title() {
        const std::string title = hint_.empty() ? base_title_ : base_title_ + " - " + hint_;
        if (!thread_.joinable() || title == title_) return;
        title_ = title;
        std::lock_guard lock(shared_->mutex);
        shared_->title = title;
        shared_->title_changed = true;
        wake_window(*shared_);
    }

    // Once the window's thread has ended; the next window starts afresh.
    void start_afresh() { shared_ = std::make_unique<Shared>(); }

    // Copies the picture for the window's thread and wakes it; gives the copy's number.
    uint64_t hand_over(const Picture& picture) {
        std::lock_guard lock(shared_->mutex);
        Frame& frame = shared_->next;
        frame.width = picture.width;
        frame.height = picture.height;
        frame.pixels.assign(picture.pixels.begin(), picture.pixels.end());
        if (picture.palette != nullptr) frame.palette = *picture.palette;
        frame.number = ++frames_handed_;
        if (!shared_->frame_waiting) wake_window(*shared_);
        shared_->frame_waiting = true;
        return frame.number;
    }

    // The end of the opening: a window now open gets the picture as it stands; one that could
    // not be opened ends the program from here, as an open that fails at once would, and the
    // display is none from then on. The close request ends the program from here; screenshots
    // are saved from the picture the program holds now. Drawing hears of the close request
    // once: whatever the program still draws on its way out (an error report) is then drawn
    // unseen, while a key wait always hears of it, since no key can come from a closed window.
    void attend(const Picture& picture, bool drawing = false) {
        int screenshots = 0;
        bool opened = false;
        {
            std::unique_lock lock(shared_->mutex);
            if (shared_->lost) {
                lost_ = true;
                throw DisplayLost{!open_};
            }
            if (shared_->phase == Shared::Phase::Failed) {
                DisplayUnavailable failure{shared_->failure};
                lock.unlock();
                thread_.join();
                start_afresh();
                picture_ = {};
                throw failure;
            }
            if (!open_ && shared_->phase == Shared::Phase::Running) {
                open_ = true;
                opened = true;
            }
            if (shared_->closed && !(drawing && close_reported_)) {
                close_reported_ = true;
                throw DisplayClosed{};
            }
            screenshots = shared_->screenshots;
            shared_->screenshots = 0;
            shared_->attention.store(shared_->closed, std::memory_order_relaxed);
        }
        if (opened && !picture.pixels.empty()) {
            hand_over(picture);
            next_present_ = Clock::now() + PresentInterval;
        }
        for (; screenshots > 0; --screenshots)
            if (!picture.pixels.empty())
                save_screenshot(picture, labels_, screenshot_folder(environment_), messages_);
    }

    std::string title_;       // as the window shows it
    std::string base_title_;  // as the program names it
    std::string hint_;        // while a key wait goes unanswered
    StandardStreams& messages_;
    // The environment the program started with: it names the screenshot folder.
    const Environment environment_;
    PictureLabels labels_;
    std::unique_ptr<Shared> shared_ = std::make_unique<Shared>();
    std::thread thread_;
    // The picture last handed over or drawn: what the window gets when it opens, and what a
    // screenshot during a key wait saves.
    Picture picture_;
    Clock::time_point next_present_{};
    uint64_t frames_handed_ = 0;
    bool close_reported_ = false;
    // Whether the drawing side has seen the window open: until then no picture is copied.
    bool open_ = false;
    // The connection to the display server was lost: nothing more reaches the window.
    bool lost_ = false;
};

// Whether a window can be opened here, answered fast: SDL is asked itself only where the
// display server does not answer (for its reason) or where SDL_VIDEODRIVER names a driver.
// The display server's answer holds a connection open until the window's thread has started SDL.
bool window_can_open(const Environment& environment, std::string& reason) {
    // Asked before the window's thread starts, so that in automatic mode the program goes on
    // to the terminal or none; the thread asks again as SDL starts, when its stack and what the
    // check of the display server holds take their room.
    if (!address_space_free(WindowRoom + new_thread_stack_bytes() + WindowRoomBesides)) {
        reason = NoRoomForWindow;
        return false;
    }
#if defined(__unix__) && !defined(__APPLE__)
    if (display_server_answers(environment) && !environment.variable("SDL_VIDEODRIVER"))
        return true;
    if (display_server_silent()) {
        reason = "the display server took the connection but does not answer";
        return false;
    }
#endif
    reason = start_video(environment);
    if (!reason.empty()) {
        release_display_check();
        return false;
    }
    stop_video();
    return true;
}

}  // namespace

bool window_available(const Environment& environment) {
#if defined(__unix__) && !defined(__APPLE__)
    // Without a display server named there is nothing to try (and nothing to wait for); an
    // empty name names none.
    const auto named = [&environment](const char* variable) {
        const auto value = environment.variable(variable);
        return value && !value->empty();
    };
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
#endif
    std::string reason;
    return window_can_open(environment, reason);
}

std::unique_ptr<Display> make_window_display(const std::string& title, StandardStreams& messages,
                                             const Environment& environment) {
    if (std::string reason; !window_can_open(environment, reason)) throw DisplayUnavailable{reason};
    auto display = std::make_unique<WindowDisplay>(title, messages, environment);
    try {
        display->open_window();
    } catch (const DisplayUnavailable&) {
        release_display_check();
        throw;
    }
    return display;
}

}  // namespace dayring
