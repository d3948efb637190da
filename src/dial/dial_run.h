// The dial run: the whole picture, record after record, and the day changes between them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "dial/ring_geometry.h"
#include "log/record_source.h"
#include "services/files/text_file.h"
#include "services/screen/screen.h"
#include "services/text/keys.h"
#include "services/text/text.h"

namespace dayring {

// What the run keeps between records.
struct DialState {
    DayDial day;         // the current day's centre and day radius R
    int16_t radius = 0;  // r, where the next dot goes
    Text day_key;
    Text minute_key;
    int16_t x = 0;  // the last dot, before the vertical scale
    int16_t y = 0;
};

// How far the run has come, kept up to date as it draws: the counts and keys that label a
// snapshot and title the window, and each new minute, which paces a frame stream.
struct DialProgress {
    uint64_t records = 0;  // records drawn
    uint64_t days = 0;     // days begun
    std::string day_key;
    std::string first_minute_key;
    std::string last_minute_key;
    std::vector<uint64_t> ticks;  // ticks drawn per pattern rule, rule 1 first
    // Called at each change of minute with the new minute's key, before its first dot (and
    // after a change of day has begun the new day).
    std::function<void(std::string_view minute_key)> new_minute;
};

// The ring of 24 hour marks around the current centre at the day radius, in the given colour;
// nothing at all when both ring colours are 0.
void draw_hour_ring(Screen& screen, const Settings& settings, const DialState& dial,
                    int16_t colour);

// Selects the mode, draws the log and waits for the last key; ends the program.
[[noreturn]] void run_dial(const Text& log_name, const Settings& settings,
                           const PatternList& patterns, Screen& screen, TextFiles& files,
                           KeySource& keys, DialProgress& progress,
                           const ReadingOptions& reading = {});

}  // namespace dayring
