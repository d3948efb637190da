#include "logtool/fit.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "logtool/inspect_config.h"
#include "logtool/inspect_geometry.h"
#include "logtool/inspect_log.h"
#include "logtool/inspect_words.h"
#include "platform/file_system.h"
#include "services/files/text_file.h"
#include "services/screen/screen_modes.h"
#include "services/text/number.h"

namespace dayring::logtool {

namespace {

// Every ring keeps this many pixels between its marks and the screen's edge.
constexpr int ScreenMargin = 2;
// The least room between the marks of two consecutive days' rings, in pixels: their centres lie
// at least two radii, an hour mark's reach along the diagonal (its 5 x 5 square: 6 pixels) and
// this far apart, so the rings never cross and the days can be told apart.
constexpr int RingGap = 3;
constexpr int MarkReach = 6;
// A configuration this large is not one.
constexpr size_t LargestConfiguration = 16 * 1024 * 1024;
// The end-of-file byte: the configuration reader reads nothing after it.
constexpr char EndOfFile = '\x1a';

// The fields have the 16-bit width of the settings they are copied into, so values are held within
// that range before they are stored. The offsets are the step from one day's centre to the next.
struct Layout {
    int16_t radius = 0;
    int16_t start_x = 0;
    int16_t start_y = 0;
    int16_t x_offset = 0;
    int16_t y_offset = 0;
};

class Fitting {
  public:
    Fitting(Settings settings, ModeSize size, uint64_t days)
        : settings_(settings), size_(size), days_(days) {
        // One radius for all days is what the search assumes; a change kept from the configuration
        // would make later rings differ from those tested. The written RADIUSCHG 0 must go with
        // this.
        settings_.radius_change = 0;
    }

    // Every day on one dial, as large as the screen takes, in the middle.
    std::optional<Layout> one_place() const {
        for (int radius = largest_radius(); radius >= SmallestDayRadius; --radius)
            if (auto layout = placed(radius, 0, 0)) return layout;
        return std::nullopt;
    }

    // The days from the top left to the bottom right, each ring clear of the next: the largest
    // radius for which the room left on the screen, spread evenly over the steps, still moves
    // the centre far enough each day, and the whole run in the middle of the screen.
    std::optional<Layout> diagonal() const {
        if (days_ < 2) return one_place();
        const long steps = static_cast<long>(std::min<uint64_t>(days_ - 1, 32767));
        const double aspect = settings_.aspect;
        const long width = size_.width - 2 * ScreenMargin;
        const long height = size_.height - 2 * ScreenMargin;
        for (int radius = largest_radius(); radius >= SmallestDayRadius; --radius) {
            const long x_offset = (width - (2L * radius + 5)) / steps;
            const long y_room = static_cast<long>(std::floor((height - 5) / aspect)) - 2L * radius;
            const long y_offset = y_room / steps;
            if (x_offset < 1 || y_offset < 1) continue;
            const double apart = 2.0 * radius + MarkReach + RingGap;
            for (long y = y_offset; y >= std::max<long>(1, y_offset - 3); --y) {
                const double step = std::hypot(static_cast<double>(x_offset), y * aspect);
                if (step < apart) break;
                if (auto layout =
                        placed(radius, static_cast<int16_t>(x_offset), static_cast<int16_t>(y)))
                    return layout;
            }
        }
        return std::nullopt;
    }

    // The geometry checks work on these settings, and run() writes the same layout fields out. A
    // field added to Layout has to be handled in both places.
    Settings applied(const Layout& layout) const {
        Settings settings = settings_;
        settings.radius = layout.radius;
        settings.start_x = layout.start_x;
        settings.start_y = layout.start_y;
        settings.x_offset = layout.x_offset;
        settings.y_offset = layout.y_offset;
        return settings;
    }

  private:
    int largest_radius() const {
        const int across = (size_.width - 5) / 2;
        // The extra 1 makes up for rounding down; a radius that proves too large is refused by
        // placed(). At 640 x 480 and an aspect of 1, across is 317 and down is 237 + 1, so the
        // search starts at 238. The 32000 keeps the radius within 16 bits.
        const int down = static_cast<int>((size_.height - 5) / settings_.aspect / 2) + 1;
        return std::max(0, std::min({across, down, 32000}));
    }

    // The run of dials with this radius and these steps, put in the middle; nullopt when it
    // does not lie whole on the screen.
    std::optional<Layout> placed(int radius, int16_t x_offset, int16_t y_offset) const {
        const long steps = static_cast<long>(days_ - 1);
        const long across = 2L * radius + 4 + steps * x_offset;
        if (across > size_.width - 1 - 2 * ScreenMargin) return std::nullopt;
        Layout layout{static_cast<int16_t>(radius),
                      static_cast<int16_t>(radius + (size_.width - 1 - across) / 2), 0, x_offset,
                      y_offset};
        // The vertical scale rounds: the best of a few centres near the worked one.
        const double aspect = settings_.aspect;
        const double down = (2.0 * radius + steps * y_offset) * aspect + 4;
        const long guess = std::lround(radius + (size_.height - 1 - down) / 2 / aspect);
        std::optional<Layout> best;
        long best_imbalance = 0;
        for (long y = guess - 3; y <= guess + 3; ++y) {
            if (y < -32768 || y > 32767) continue;
            layout.start_y = static_cast<int16_t>(y);
            const auto ends = vertical_ends(layout);
            if (!ends) continue;
            const long imbalance = std::labs(ends->first - (size_.height - 1 - ends->second));
            if (!best || imbalance < best_imbalance) {
                best = layout;
                best_imbalance = imbalance;
            }
        }
        if (best && !whole_on_screen(*best)) return std::nullopt;
        return best;
    }

    // The top of the first ring and the bottom of the last, when every ring is inside.
    std::optional<std::pair<long, long>> vertical_ends(const Layout& layout) const {
        const Settings settings = applied(layout);
        try {
            const PixelBox top = ring_box(settings, first_dial(settings));
            const PixelBox bottom = ring_box(settings, dial_of_day(settings, days_ - 1));
            if (!on_screen(top) || !on_screen(bottom)) return std::nullopt;
            return std::pair<long, long>{top.top, bottom.bottom};
        } catch (const RunError&) {
            return std::nullopt;
        }
    }

    bool on_screen(const PixelBox& box) const {
        return box.left >= ScreenMargin && box.top >= ScreenMargin &&
               box.right < size_.width - ScreenMargin && box.bottom < size_.height - ScreenMargin;
    }

    bool whole_on_screen(const Layout& layout) const {
        const Settings settings = applied(layout);
        try {
            DayDial dial = first_dial(settings);
            for (uint64_t day = 0; day < days_; ++day) {
                if (day > 0) dial = next_day_dial(settings, dial);
                if (!on_screen(ring_box(settings, dial))) return false;
            }
        } catch (const RunError&) {
            return false;
        }
        return true;
    }

    Settings settings_;
    ModeSize size_;
    uint64_t days_;
};

// The drawing program's line end, which every line of the output gets.
constexpr std::string_view LineEnd = "\r\n";

// The bytes with every line ended by CR LF, whatever ended it (CR LF, CR or LF alone, or
// nothing at the end).
std::string with_crlf_lines(std::string_view bytes) {
    std::string lines;
    lines.reserve(bytes.size() + bytes.size() / 16);
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = bytes.find_first_of("\r\n", at);
        lines.append(bytes.substr(at, end == std::string_view::npos ? end : end - at));
        lines.append(LineEnd);
        if (end == std::string_view::npos) break;
        at = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

class Fitter {
  public:
    Fitter(const FitRequest& request, std::ostream& out, std::ostream& err)
        : request_(request), out_(out), err_(err) {}

    int run() {
        if (request_.config_path && !read_config()) return 1;
        Settings settings = config_.settings;
        if (request_.mode) settings.screen = static_cast<int16_t>(*request_.mode);
        const auto size = graphics_mode_size(settings.screen);
        if (!size || (request_.mode && *request_.mode != settings.screen)) {
            fail("mode " + std::to_string(request_.mode.value_or(settings.screen)) +
                 " is not a graphics mode dayring can draw in (modes 1-4 and 7-13)");
            return 1;
        }
        if (!admits_mode(*display_caps_for("vga"), settings.screen))
            say("mode " + std::to_string(settings.screen) +
                " is not offered by a VGA display: choose the adapter with DAYRING_ADAPTER");

        const LogScan log = scan_log(request_.log_path, files_, config_.patterns);
        if (log.failure && log.failure->line == 0) {
            fail(request_.log_path + ": " +
                 explain_error(log.failure->error, ErrorPlace::LogOpening));
            return 1;
        }
        if (log.failure)
            say(request_.log_path + ": " +
                explain_error(log.failure->error, ErrorPlace::LogRecord, log.failure->line));
        if (log.first_bytes.examined && log.first_bytes.carriage_returns == 0 &&
            log.first_bytes.line_feeds > 0)
            say(request_.log_path +
                ": this file has Unix line ends: dayring reads it as one "
                "line; use dayring-log convert");

        const std::string aspect_text = round_dial_aspect(*size);
        const bool write_aspect = !aspect_text.empty() || settings.aspect != 1.0f;
        settings.aspect = aspect_text.empty() ? 1.0f : round_to_single(parse_number(aspect_text));

        const uint64_t days = std::max<uint64_t>(log.day_count, 1);
        const bool per_day = request_.layout == FitLayout::PerDay;
        const Fitting fitting(settings, *size, days);
        const auto layout = per_day ? fitting.one_place() : fitting.diagonal();
        if (!layout) {
            fail(std::to_string(days) + " days do not fit mode " + std::to_string(settings.screen) +
                 " with a radius of at least " + std::to_string(SmallestDayRadius) +
                 (per_day ? ""
                          : " and each day's ring clear of the next; --layout per-day draws one "
                            "dial a day, and dayring-log render draws every day labelled, side by "
                            "side"));
            return 1;
        }
        if (log.deepest > 2L * layout->radius)
            say("the records of one minute are stacked " + std::to_string(log.deepest) +
                " pixels inward, beyond the ring of radius " + std::to_string(layout->radius) +
                "; dayring-log convert --per-minute thins them");

        write_config();
        const std::string end(LineEnd);
        out_ << "; dayring-log fit: " << days << (days == 1 ? " day" : " days") << ", "
             << (per_day ? "one dial a day" : "diagonal") << ", mode " << settings.screen << " ("
             << size->width << " x " << size->height << ")" << end;
        if (request_.mode) out_ << "SCREEN " << settings.screen << end;
        out_ << "RADIUS " << layout->radius << end << "RADIUSCHG 0" << end << "STARTX "
             << layout->start_x << end << "STARTY " << layout->start_y << end << "XOFFSET "
             << layout->x_offset << end << "YOFFSET " << layout->y_offset << end;
        if (write_aspect) out_ << "ASPECT " << (aspect_text.empty() ? "1" : aspect_text) << end;
        if (per_day) out_ << "ENDDAYCLEAR 1" << end;
        return 0;
    }

  private:
    void fail(const std::string& problem) { err_ << "dayring-log fit: " << problem << "\n"; }
    void say(const std::string& note) { err_ << "dayring-log fit: " << note << "\n"; }

    // The configuration as the drawing program reads it, and its bytes to copy. One it stops
    // on gives no working result, so nothing is written.
    bool read_config() {
        const std::string& name = *request_.config_path;
        config_ = scan_configuration(name, files_);
        const bool empty =
            config_.failure &&
            config_.failure->number == static_cast<uint16_t>(ErrorNumber::InputPastEndOfFile);
        if (config_.failure && !empty) {
            fail(name + ": " +
                 explain_error(*config_.failure, ErrorPlace::Configuration, config_.failure_line));
            return false;
        }
        if (!config_.seekable) {
            fail(name +
                 ": the configuration must be a file that can be read twice: it is "
                 "read, then copied");
            return false;
        }
        if (!read_config_bytes()) {
            fail(name + ": cannot be read again to be copied");
            return false;
        }
        if (config_.line_feeds_in_lines)
            say(name +
                ": the configuration has Unix line ends: dayring reads it as one line "
                "and takes only its first setting; its lines are written with CR LF");
        const size_t end_of_file = config_bytes_.find(EndOfFile);
        if (end_of_file != std::string::npos) {
            say(name + ": the end-of-file byte 1Ah at byte " + std::to_string(end_of_file + 1) +
                " and what follows it are left out: dayring reads nothing after it");
            config_bytes_.resize(end_of_file);
        }
        return true;
    }

    bool read_config_bytes() {
        const OpenedFile file = file_system_->open_read(config_.host_path);
        if (file.error != FileError::None) return false;
        char piece[64 * 1024];
        bool read = true;
        for (;;) {
            const ReadResult result = file_system_->read(file.handle, piece, sizeof piece);
            if (result.error != FileError::None ||
                config_bytes_.size() + result.count > LargestConfiguration) {
                read = false;
                break;
            }
            if (result.count == 0) break;
            config_bytes_.append(piece, result.count);
        }
        file_system_->close(file.handle);
        return read;
    }

    // The configuration's lines unchanged, each ended by CR LF.
    void write_config() { out_ << with_crlf_lines(config_bytes_); }

    const FitRequest& request_;
    std::ostream& out_;
    std::ostream& err_;
    std::unique_ptr<FileSystem> file_system_ = make_posix_file_system();
    TextFiles files_{*file_system_};
    ConfigScan config_;
    std::string config_bytes_;
};

}  // namespace

int fit_log(const FitRequest& request, std::ostream& out, std::ostream& err) {
    return Fitter(request, out, err).run();
}

}  // namespace dayring::logtool
