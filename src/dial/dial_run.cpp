#include "dial/dial_run.h"

#include <cstring>
#include <memory>
#include <new>

#include "dial/ring_geometry.h"
#include "log/log.h"
#include "log/record_source.h"
#include "services/screen/drawing.h"
#include "services/text/number.h"
#include "services/text/run_error.h"

namespace dayring {

// How the run draws a log. It selects the screen mode and draws the first day's ring of hour
// marks around the first day's centre. Each record then puts a dot on the dial of its day:
// - at the angle of its time of day, midnight straight below the centre;
// - at a radius that starts at the day radius with each new minute and moves DotStep inward
//   with every record of the minute drawn before it, so that a busy minute stacks its dots;
// - and, when a pattern rule matches the record, with a tick in the rule's colour, a short line
//   from the dot a twentieth of the way toward the centre, which moves the next dot of the
//   minute TickStep further inward.
// A record of another day first ends the day: a wait for a key (ENDDAYPAUSE 1), a cleared
// screen (ENDDAYCLEAR 1), the finished ring redrawn in OLDHOURCOL (no ring at all when both
// ring colours are 0), then the next day's dial and its ring in HOURCOL. The ring geometry
// works every place on the screen; each coordinate is rounded on a line of its own, so that an
// overflow names the coordinate it came from. What the run keeps from record to record is a
// DialState; what it reports of its progress, a DialProgress.
//
// An error report names the place of the call that raised it, the file by its name and the call
// by its line: the digits of the reports this file gives are the line numbers below, and users
// compare them. Lines are changed in place, and new ones added after the last call that can
// raise an error, so that the reports stay as they are.

namespace {

// Cosine and sine of a record's angle, remembered per distinct day fraction: a log holds few
// distinct times of day and many lines. The values are those dot_direction gives each time.
// A slot is chosen by the top bits of the fraction's bits times an odd constant; a fraction that
// meets another's slot takes it over, and the other is worked again when it comes back.
class AngleTable {
  public:
    struct Entry {
        uint64_t key = ~uint64_t{0};
        DotDirection direction;
    };

    const DotDirection& of(double fraction) {
        uint64_t key;
        std::memcpy(&key, &fraction, sizeof key);
        Entry& entry = entries_[(key * 0x9E3779B97F4A7C15u) >> (64 - SizeBits)];
        if (entry.key != key) entry = {key, dot_direction(fraction)};
        return entry.direction;
    }

  private:
    static constexpr int SizeBits = 12;
    Entry entries_[size_t{1} << SizeBits];
};

}  // namespace

void draw_hour_ring(Screen& screen, const Settings& settings, const DialState& dial,
                    int16_t colour) {
    if (settings.old_hour_color == 0 && settings.hour_color == 0) return;
    for (int mark = 0; mark < HourMarks; ++mark) {
        // x first: when both overflow, x is the one reported.
        const int16_t x = hour_mark_x(dial.day, mark);
        const int16_t y = hour_mark_y(dial.day, settings.aspect, mark);

        plot_point(screen, x, y, colour);
        fill_box_relative(screen, 0, 0, MarkSide, MarkSide, colour);
    }
}

namespace {

class DialRun {
  public:
    DialRun(const Settings& settings, const PatternList& patterns, Screen& screen, KeySource& keys,
            DialProgress& progress)
        : settings_(settings),
          patterns_(patterns),
          screen_(screen),
          keys_(keys),
          progress_(progress) {
        progress_.ticks.assign(static_cast<size_t>(patterns_.count()), 0);
    }

    void start() {
        screen_.select_mode(settings_.screen);
        dial_.day = first_dial(settings_);
        dial_.radius = dial_.day.radius;
        draw_hour_ring(screen_, settings_, dial_, settings_.hour_color);
    }

    void day_change(std::string_view day_key) {
        if (settings_.end_day_pause == 1) keys_.wait_for_key();
        if (settings_.end_day_clear == 1) screen_.clear_screen();
        draw_hour_ring(screen_, settings_, dial_, settings_.old_hour_color);
        // The next day's dial: its centre moved by the offsets, its radius changed by RADIUSCHG
        // and lifted to the smallest day radius. Its dots start at that radius with its first
        // minute.
        dial_.day = next_day_dial(settings_, dial_.day);
        dial_.day_key.assign(day_key);
        ++progress_.days;
        progress_.day_key.assign(day_key);
        draw_hour_ring(screen_, settings_, dial_, settings_.hour_color);
    }

    // The first line's keys: the first record is neither a new day nor a new minute.
    void start_keys(const LogKeys& keys) {
        dial_.day_key = keys.day_key;
        dial_.minute_key = keys.minute_key;
        progress_.days = 1;
        progress_.day_key.assign(keys.day_key.view());
        progress_.first_minute_key.assign(keys.minute_key.view());
        progress_.last_minute_key = progress_.first_minute_key;
    }

    // Keys are compared whole, byte for byte. The day key's columns lie inside the minute key's.
    void draw_record(const LogRecord& record) {
        if (record.minute_key() != dial_.minute_key.view()) {
            // Only another minute is another day, which ends before the record is drawn.
            if (record.day_key() != dial_.day_key.view()) day_change(record.day_key());
            if (progress_.new_minute) progress_.new_minute(record.minute_key());
            dial_.minute_key.assign(record.minute_key());
            progress_.last_minute_key.assign(record.minute_key());
            dial_.radius = dial_.day.radius;
        }
        ++progress_.records;
        draw_dot(record.fraction);
        dial_.radius = wrapped(dial_.radius - DotStep);
        if (record.match != NoMatch) {
            ++progress_.ticks[static_cast<size_t>(record.match - 1)];
            draw_tick(patterns_.rule(record.match).color);
            dial_.radius = wrapped(dial_.radius - TickStep);
        }
    }

  private:
    void draw_dot(double fraction) {
        const DotDirection& direction = angles_.of(fraction);
        dial_.x = dot_x(dial_.day, direction, dial_.radius);
        dial_.y = dot_y(dial_.day, direction, dial_.radius);
        plot_point_real(screen_, static_cast<float>(dial_.x),
                        dot_screen_y(dial_.y, settings_.aspect),  // with the vertical scale
                        settings_.line_color);
    }

    // A short line from the dot a twentieth of the way toward the centre.
    void draw_tick(int16_t colour) {
        const long double across = wrapped(dial_.day.centre_x - dial_.x);
        const long double down = wrapped(dial_.day.centre_y - dial_.y);
        const float dx = round_to_single(across / TickDivisor);
        const float dy = round_to_single(down * settings_.aspect / TickDivisor);

        line_relative_real(screen_, dx, dy, colour);
    }

    const Settings& settings_;
    const PatternList& patterns_;
    Screen& screen_;
    KeySource& keys_;
    DialProgress& progress_;
    DialState dial_;
    AngleTable angles_;
};

}  // namespace

void run_dial(const Text& log_name, const Settings& settings, const PatternList& patterns,
              Screen& screen, TextFiles& files, KeySource& keys, DialProgress& progress,
              const ReadingOptions& reading) {
    std::unique_ptr<DialRun> run;
    try {
        run = std::make_unique<DialRun>(settings, patterns, screen, keys, progress);
    } catch (const std::bad_alloc&) {
        raise_error(ErrorNumber::OutOfMemory);
    }
    run->start();
    run->start_keys(open_log(log_name, files));
    const PatternMatcher matcher(patterns);
    // The source finds each line's rule; the head of a line holds all that its drawing reads.
    std::unique_ptr<RecordSource> source = open_record_source(files, matcher, reading);
    LogRecord record;
    for (auto lines = source->next(); !lines.empty(); lines = source->next()) {
        for (const LineRecord& line : lines) {
            line.fill(record);
            run->draw_record(record);
        }
    }
    source.reset();
    keys.wait_for_key();
    end_program();
}

}  // namespace dayring
