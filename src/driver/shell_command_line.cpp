/*
 * Settles the few words a shell user may give before the program proper sees the command line. The
 * constructor copies the arguments and makes every decision at once: it stores an answer for a
 * help or version request, or swaps a leading `-` for a path and sets the flag. The accessors only
 * report what it decided.
 */
#include "driver/shell_command_line.h"

#include "driver/error_report.h"
#include "platform/posix/standard_input_log.h"

namespace dayring {

std::string short_help() {
    std::string help(UsageLine);
    help +=
        "\n\n"
        "Draws a timestamped log as 24-hour dials, one dial a day.\n"
        "  LOG      the log, lines \"MM/DD/YY HH:MM ...\" ending in CR LF; - reads standard "
        "input\n"
        "  CONFIG   settings and pattern lines; the name is everything after the first blank\n"
        "Where the picture goes:\n"
        "  DAYRING_DISPLAY=window|terminal|none  unset: a window, else the terminal, else "
        "none\n"
        "  DAYRING_SNAPSHOT=FILE.png             the picture at every key wait and at the end\n"
        "  DAYRING_FRAMES=FILE.ppm               P6 frames of the drawing, for a video\n"
        "  DAYRING_ADAPTER=vga|ega|cga|...       the display adapter to behave as on\n"
        "  DAYRING_SCREENSHOTS=FOLDER            where PrintScreen in the window saves\n"
        "Any key passes a wait; redirected standard input gives a key a byte.\n"
        "The companion, dayring-log, prepares logs for this program and draws them for people:\n"
        "  dayring-log convert FILE...   today's logs (syslog, journal, JSON, ...) in this "
        "layout\n"
        "  dayring-log check LOG CONFIG  says what will be drawn, and why not\n"
        "  dayring-log fit LOG           settings that fit the log's days on the screen\n"
        "  dayring-log render -o FILE LOG...  labelled dials for people: PNG, SVG, PDF, HTML\n"
        "Everything else: man dayring, man dayring-log\n";
    return help;
}

ShellCommandLine::ShellCommandLine(std::span<const char* const> arguments)
    : arguments_(arguments.begin(), arguments.end()) {
    // The word must stand alone: `--help x` matches no branch and goes on as two ordinary
    // arguments.
    if (arguments_.size() == 1 && arguments_[0] == "--help") {
        answer_ = short_help();
    } else if (arguments_.size() == 1 && arguments_[0] == "--version") {
        answer_ = std::string("dayring ") + DAYRING_VERSION + "\n";
    } else if (arguments_.size() > 1 && arguments_[0] == "-") {
        // A lone `-` never gets here, since a second word is required. If no path comes back, the
        // argument stays `-` and the flag stays false, so the two change together.
        if (const auto path = move_standard_input_aside()) {
            arguments_[0] = *path;
            log_from_standard_input_ = true;
        }
    }
}

std::vector<const char*> ShellCommandLine::program_arguments() const {
    std::vector<const char*> pointers;
    pointers.reserve(arguments_.size());
    // The pointers borrow the strings in arguments_, so they hold only while this object lives. No
    // null pointer closes the list.
    for (const auto& argument : arguments_) pointers.push_back(argument.c_str());
    return pointers;
}

}  // namespace dayring
