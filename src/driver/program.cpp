#include "driver/program.h"

#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <system_error>

#include "config/config.h"
#include "dial/dial_run.h"
#include "driver/console.h"
#include "driver/error_report.h"
#include "driver/frame_clock.h"
#include "driver/log_layout_check.h"
#include "driver/shell_command_line.h"
#include "log/record_pipeline.h"
#include "pc/cp437.h"
#include "platform/host.h"
#include "platform/processors.h"
#include "services/files/text_file.h"
#include "services/screen/screen.h"
#include "services/screen/screen_output.h"
#include "services/text/run_error.h"
#include "services/text/text.h"

namespace dayring {

namespace {

// The console's side of the screen: text drawn on the picture, the moment a key wait begins.
class ScreenConsole final : public ConsoleScreen {
  public:
    ScreenConsole(Screen& screen, ScreenOutput& output) : screen_(screen), output_(output) {}
    bool graphics_mode() const override { return screen_.graphics_mode(); }
    int16_t console_width() const override { return screen_.console_width(); }
    void draw_console_text(std::string_view bytes) override {
        shown([&] { screen_.console_write(bytes); });
    }
    void key_wait_begins() override {
        shown([&] { output_.key_wait_begins(); });
    }
    void read_stalls() override {
        shown([&] { output_.read_stalls(); });
        if (on_stall) on_stall();
    }
    void read_waited() override { output_.read_waited(); }
    // Where the person looks: the window's title, the terminal's last row; with no display
    // to show it, standard error.
    void key_wait_unanswered() override {
        // The prompt after an error says what it waits for itself.
        if (prompt_showing && prompt_showing()) return;
        Display* display = output_.display();
        if (display != nullptr && display->offers_keys())
            display->show_wait_hint(WindowWaitHint);
        else if (display != nullptr && display->uses_terminal())
            display->show_wait_hint(TerminalWaitHint);
        else if (on_unanswered_without_display)
            on_unanswered_without_display();
    }
    void key_wait_answered() override {
        if (Display* display = output_.display()) display->show_wait_hint("");
    }

    // Told of each stall of the log after the picture is shown.
    std::function<void()> on_stall;
    // Told when a key wait goes unanswered and no display shows the picture.
    std::function<void()> on_unanswered_without_display;
    // Whether the wait is the prompt after an error.
    std::function<bool()> prompt_showing;

    static constexpr const char* WindowWaitHint =
        "waiting for a key: any key goes on, closing the window ends";
    // Short enough for an 80-column terminal's last row.
    static constexpr const char* TerminalWaitHint =
        "Waiting for a key: any key goes on, the last ends the run; live log: Ctrl-C x3";
    // The run ends after an error: a picture that cannot be shown for want of storage (the
    // report is often that storage ran out) is let go, and the report and its key wait go on.
    bool ending = false;

  private:
    template <typename Show>
    void shown(Show show) {
        if (!ending) return show();
        try {
            show();
        } catch (const std::bad_alloc&) {
        }
    }

    Screen& screen_;
    ScreenOutput& output_;
};

// What the reading of the files tells the program: a read that would wait keeps the picture
// alive through the console; the log's first bytes are looked at for a layout it cannot read.
// A hint waits for the end of the run while the picture is in the terminal itself.
// A log read on a thread of its own tells the watch of its first bytes only, and a regular file
// read on several no more than opening it read (its first buffer, or all of it): enough for the
// look at its layout.
static_assert(LogLayoutCheck::Window <= RecordPipeline::TellsFirstBytes);

class ReadingWatch final : public ReadWatch {
  public:
    ReadingWatch(Console& console, StandardStreams& streams, std::function<Display*()> display)
        : console_(console), streams_(streams), display_(std::move(display)) {}

    void before_read(int16_t, int descriptor) override { console_.before_read(descriptor); }
    void delivered(int16_t channel, std::string_view bytes) override {
        if (!layout_ || channel != FileChannel) return;
        layout_->delivered(bytes);
        pass_hint();
    }

    // From here on channel 1 reads the configuration, until configuration_read.
    void watch_configuration(const std::string& name) {
        layout_.emplace(name, LogLayoutCheck::Subject::Configuration);
    }
    // The configuration was read whole: its line ends are judged on all it held.
    void configuration_read() {
        if (layout_) layout_->settle();
        pass_hint();
        layout_.reset();
    }
    // From here on channel 1 reads the log.
    void watch_log(const std::string& name) { layout_.emplace(name); }
    // The log keeps the program waiting: its first bytes so far are all there is to judge by.
    void log_stalls() {
        if (!layout_ || layout_->settled()) return;
        layout_->settle();
        pass_hint();
    }
    // The end of the run, the terminal given back: what was held is written.
    void run_ends() {
        if (layout_) layout_->settle();
        pass_hint();
        for (const auto& line : held_) streams_.write_error_line(line);
        held_.clear();
    }

    // One line for standard error at the end of the run, the terminal given back.
    void hold(const std::string& line) { held_.push_back(line); }
    // One line for standard error, held while the picture is in the terminal itself.
    void tell(const std::string& line) {
        const Display* display = display_();
        if (display != nullptr && display->uses_terminal())
            held_.push_back(line);
        else
            streams_.write_error_line(line);
    }

  private:
    void pass_hint() {
        if (!layout_) return;
        if (const auto hint = layout_->take_hint()) tell(*hint);
    }

    Console& console_;
    StandardStreams& streams_;
    std::function<Display*()> display_;
    std::optional<LogLayoutCheck> layout_;
    std::vector<std::string> held_;
};

enum class DisplayChoice { Automatic, Window, Terminal, None };

struct HostSettings {
    DisplayChoice display = DisplayChoice::Automatic;
    DisplayCaps caps;
    std::optional<std::string> snapshot;
    std::optional<std::string> frames;
    int frame_minutes = DefaultFrameMinutes;
    ReadingOptions reading;

    static constexpr int DefaultFrameMinutes = 10;
};

// A whole number from 1 to most written in digits alone, or nothing.
std::optional<int> whole_number_of(const std::string& value, int most) {
    if (value.empty() || value.size() > 6) return std::nullopt;
    int number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > most) return std::nullopt;
    return number;
}

// DAYRING_DISPLAY, DAYRING_ADAPTER, DAYRING_SNAPSHOT, DAYRING_FRAMES, DAYRING_FRAME_MINUTES and
// DAYRING_THREADS (by default one reading thread per processor the process may use, at most 8);
// an unknown value is reported on standard error and the default stands.
HostSettings read_host_settings(const Environment& environment, unsigned processors,
                                StandardStreams& streams) {
    HostSettings settings;
    settings.reading.threads = ReadingOptions::default_threads(processors);
    if (const auto display = environment.variable("DAYRING_DISPLAY")) {
        if (*display == "window")
            settings.display = DisplayChoice::Window;
        else if (*display == "terminal")
            settings.display = DisplayChoice::Terminal;
        else if (*display == "none")
            settings.display = DisplayChoice::None;
        else if (!display->empty())
            streams.write_error_line("dayring: DAYRING_DISPLAY=" + *display +
                                     " is not window, terminal or none; choosing by itself");
    }
    if (const auto name = environment.variable("DAYRING_ADAPTER"); name && !name->empty()) {
        if (const auto caps = display_caps_for(*name))
            settings.caps = *caps;
        else
            streams.write_error_line("dayring: DAYRING_ADAPTER=" + *name +
                                     " is not a known adapter; using vga");
    }
    if (const auto path = environment.variable("DAYRING_SNAPSHOT"); path && !path->empty())
        settings.snapshot = *path;
    if (const auto frames = environment.variable("DAYRING_FRAMES"); frames && !frames->empty())
        settings.frames = *frames;
    if (const auto minutes = environment.variable("DAYRING_FRAME_MINUTES");
        minutes && !minutes->empty()) {
        if (const auto value = whole_number_of(*minutes, 100000))
            settings.frame_minutes = *value;
        else
            streams.write_error_line("dayring: DAYRING_FRAME_MINUTES=" + *minutes +
                                     " is not a whole number from 1 to 100000; using 10");
    }
    if (const auto threads = environment.variable("DAYRING_THREADS");
        threads && !threads->empty()) {
        if (const auto value =
                whole_number_of(*threads, static_cast<int>(ReadingOptions::MostThreads)))
            settings.reading.threads = static_cast<unsigned>(*value);
        else
            streams.write_error_line("dayring: DAYRING_THREADS=" + *threads +
                                     " is not a whole number from 1 to " +
                                     std::to_string(ReadingOptions::MostThreads) + "; using " +
                                     std::to_string(settings.reading.threads));
    }
    return settings;
}

// The display that opens at the first graphics mode. Asked for by name, it must open; chosen
// by the program, a window when one can be had, else the terminal, else none, which is said on
// standard error unless the picture goes to a file anyway.
ScreenOutput::DisplayFactory display_opener(DisplayChoice choice, Host& host,
                                            const std::string& title, bool picture_kept) {
    const bool terminals = host.streams.input_is_terminal() && host.streams.output_is_terminal();
    return [choice, &host, terminals, &title, picture_kept]() -> std::unique_ptr<Display> {
        const DisplayOpeners& displays = host.displays;
        StandardStreams& streams = host.streams;
        switch (choice) {
            case DisplayChoice::Window:
                return displays.open_window(title, host.streams, host.environment);
            case DisplayChoice::Terminal:
                return displays.open_terminal(host.environment);
            case DisplayChoice::None:
                return make_none_display();
            case DisplayChoice::Automatic:
                break;
        }
        if (displays.window_available(host.environment)) {
            try {
                return displays.open_window(title, host.streams, host.environment);
            } catch (const DisplayUnavailable&) {
            }
        }
        if (terminals) {
            try {
                return displays.open_terminal(host.environment);
            } catch (const DisplayUnavailable&) {
            }
        }
        if (!picture_kept)
            streams.write_error_line(
                std::string("dayring: nothing will be shown: no graphical display, and standard ") +
                (streams.output_is_terminal() ? "input" : "output") +
                " is not a terminal; DAYRING_SNAPSHOT=out.png writes the picture to a file, or "
                "run it on a desktop or in a terminal");
        return make_none_display();
    };
}

struct CommandLine {
    Text log_name;
    Text config_name;
};

// The two names as the person typed them, for what people read (hints, the title, labels): the
// same split of the same joined arguments, without the upper-casing.
struct TypedNames {
    std::string log_name;
    std::string config_name;
};

TypedNames typed_names(std::span<const char* const> arguments) {
    std::string joined;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += arguments[i];
    }
    joined = joined.substr(0, joined.find_first_of(std::string_view("\r\0", 2)));
    const auto start = joined.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    joined.erase(0, start);
    TypedNames names;
    const auto blank = joined.find(' ');
    names.log_name = joined.substr(0, blank);
    if (blank != std::string::npos) {
        const auto config = joined.find_first_not_of(' ', blank);
        const auto end = joined.find_last_not_of(' ');
        if (config != std::string::npos)
            names.config_name = joined.substr(config, end + 1 - config);
    }
    return names;
}

// How the log read from standard input is named wherever its name is shown.
constexpr const char* StandardInputName = "standard input";

// The log name is the first word and the blank that ends it; the configuration name is the
// whole rest with its leading blanks removed.
CommandLine split_command_tail(const Text& tail) {
    CommandLine names;
    const int16_t blank = find_text(tail, Text(" "));
    if (blank > 0) {
        names.config_name = trim_left(substring(tail, blank, Text::MaxLength));
        names.log_name = left_part(tail, blank);
    }
    return names;
}

// Bytes of the log or the configuration as people read them: code page 437 glyphs in UTF-8.
std::string as_utf8(std::string_view bytes) {
    std::string text;
    for (const unsigned char byte : bytes) append_utf8_code_point(text, cp437_to_unicode(byte));
    return text;
}

constexpr int MostLabelledRules = 300;

// What labels a snapshot: the log, how far the drawing has come, and what each rule has drawn.
std::vector<PictureLabel> picture_labels(const std::string& log_name, const DialProgress& progress,
                                         const PatternList& patterns) {
    std::vector<PictureLabel> labels = {
        {"Log", as_utf8(log_name)},
        {"Day", as_utf8(progress.day_key)},
        {"Records", std::to_string(progress.records)},
        {"Days", std::to_string(progress.days)},
        {"First minute", as_utf8(progress.first_minute_key)},
        {"Last minute", as_utf8(progress.last_minute_key)},
    };
    // Readers keep only so many chunks (libpng a thousand): a longer list is cut short and says so.
    const int labelled = std::min(patterns.count(), MostLabelledRules);
    for (int index = 1; index <= labelled; ++index) {
        const PatternRule& rule = patterns.rule(index);
        const std::string rule_name = "Rule " + std::to_string(index);
        const char* colour = color_name(rule.color);
        const auto ticks = static_cast<size_t>(index - 1) < progress.ticks.size()
                               ? progress.ticks[static_cast<size_t>(index - 1)]
                               : 0;
        labels.push_back(
            {rule_name + " colour", colour != nullptr ? colour : std::to_string(rule.color)});
        labels.push_back({rule_name + " text", as_utf8(rule.pattern.view())});
        labels.push_back({rule_name + " ticks", std::to_string(ticks)});
    }
    if (patterns.count() > labelled)
        labels.push_back({"Rules not labelled", std::to_string(patterns.count() - labelled)});
    return labels;
}

struct Program {
    explicit Program(Host& host)
        : streams(host.streams),
          host_settings(read_host_settings(host.environment, host.processors, streams)),
          files(host.file_system),
          screen(host_settings.caps),
          output(screen,
                 display_opener(host_settings.display, host, title,
                                host_settings.snapshot || host_settings.frames),
                 host_settings.snapshot, streams, &host.file_system) {
        if (host_settings.frames)
            output.set_frame_stream(*host_settings.frames, host_settings.frame_minutes, streams,
                                    &host.file_system);
        // Called before the new minute is kept: the last minute key is still the one before.
        progress.new_minute = [this](std::string_view minute_key) {
            output.clock_passes(minutes_between(progress.last_minute_key, minute_key));
        };
        output.set_labels([this] { return picture_labels(log_name, progress, patterns); });
        output.set_title([this] {
            if (progress.days == 0) return title;
            return title + " - day " + as_utf8(progress.day_key);
        });
        files.set_read_watch(&reading_watch);
        screen_console.on_stall = [this] { reading_watch.log_stalls(); };
        screen_console.prompt_showing = [this] { return error_seen; };
        // Keys come from the terminal when it is standard input: the person there is told.
        screen_console.on_unanswered_without_display = [this] {
            if (streams.input_is_terminal())
                streams.write_error_line(
                    "dayring: waiting for a key: type any key to go on (at the last wait it ends "
                    "the run)");
        };
    }

    StandardStreams& streams;
    HostSettings host_settings;
    std::string title = "DAYRING";
    std::string log_name;
    TextFiles files;
    Screen screen;
    ScreenOutput output;
    ScreenConsole screen_console{screen, output};
    Console console{streams, screen_console, [this] { return output.display(); }};
    ReadingWatch reading_watch{console, streams, [this] { return output.display(); }};
    Settings settings;
    PatternList patterns;
    DialProgress progress;
    int exit_status = 0;
    bool error_seen = false;
    // The file the phase now running reads, as typed, for a file that is not there.
    std::string phase_file;
    const char* phase_file_role = "";
};

void run_phases(Program& program, std::span<const char* const> arguments,
                bool log_from_standard_input) {
    const CommandLine names = split_command_tail(command_tail(arguments));
    if (text_length(names.config_name) == 0) {
        program.console.print_line(Text(UsageLine));
        end_program();
    }
    const TypedNames typed = typed_names(arguments);
    program.phase_file = typed.config_name;
    program.phase_file_role = "configuration";
    program.reading_watch.watch_configuration(typed.config_name);
    read_configuration(names.config_name, program.files, program.settings, program.patterns);
    program.reading_watch.configuration_read();
    // The log opened stays the path that reads standard input; it is shown by that name.
    program.log_name = log_from_standard_input ? StandardInputName : typed.log_name;
    program.phase_file = log_from_standard_input ? "" : typed.log_name;
    program.phase_file_role = "log";
    program.reading_watch.watch_log(program.log_name);
    program.title = "DAYRING - " + program.log_name;
    run_dial(names.log_name, program.settings, program.patterns, program.screen, program.files,
             program.console, program.progress, program.host_settings.reading);
}

// A machine-dependent moment for the report to be read before keys count again.
void pause_after_error() {
    for (int round = 0; round < 200; ++round)
        for (volatile int count = 1000; count > 0;) count = count - 1;
}

// The pause after an error, when a person is at the console: the prompt, keys typed before it
// dropped, one key, what is left of it dropped.
void prompt_after_error(Program& program) {
    Console& console = program.console;
    console.write_system("\r\n");
    console.write_system(ReturnPrompt);
    pause_after_error();
    console.discard_waiting_keys();
    try {
        console.wait_for_key();
    } catch (const DisplayClosed&) {
        // Closing the window answers the prompt too.
    } catch (const DisplayLost&) {
        // So does a window that went away; the key can come from nowhere else.
    } catch (const ProgramEnd&) {
    }
    console.discard_waiting_keys();
    console.write_system("\r\n");
}

// The report names no file: when a name led nowhere, one line on standard error says which, once
// the report and its prompt are done with.
void tell_missing_file(Program& program, uint16_t number) {
    const bool missing = number == static_cast<uint16_t>(ErrorNumber::FileNotFound) ||
                         number == static_cast<uint16_t>(ErrorNumber::PathNotFound);
    if (!missing || program.phase_file.empty()) return;
    program.reading_watch.hold(std::string("dayring: the ") + program.phase_file_role + " " +
                               program.phase_file + " was not found");
}

int end_sequence(Program& program) {
    program.files.close_all();
    if (program.error_seen && !program.console.input_redirected() &&
        !program.console.output_redirected())
        prompt_after_error(program);
    try {
        program.output.program_ends();
    } catch (const std::bad_alloc&) {
        // The last picture's files need storage that is not there; the end goes on.
    }
    // A picture file asked for that could not be written at all fails a run that else ended well.
    if (program.exit_status == 0 && program.output.output_never_written()) program.exit_status = 1;
    program.screen.restore_start_mode();
    program.streams.restore();
    program.console.print_withheld();
    program.reading_watch.run_ends();
    return program.exit_status;
}

}  // namespace

int run_program(int argc, char** argv, const DisplayOpeners& displays) {
    const ShellCommandLine line(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
    const auto streams = make_posix_streams();
    if (line.answer()) {
        streams->write_output(*line.answer());
        return 0;
    }
    std::unique_ptr<FileSystem> file_system;
    try {
        file_system = make_posix_file_system();
    } catch (const std::system_error& failure) {
        streams->write_error_line("dayring: cannot read files: " + failure.code().message());
        return 255;
    }
    Host host{*streams, *file_system, process_environment(), displays, usable_processors()};
    const int status =
        run_program_on(host, line.program_arguments(), line.log_from_standard_input());
    // Everything the program writes has been written with write(2); nothing is left to flush.
    if (host.display_lost) std::_Exit(status);
    return status;
}

int run_program_on(Host& host, std::span<const char* const> arguments,
                   bool log_from_standard_input) {
    // Every real operation rounds to nearest, ties to even, whatever the host left set.
    std::fesetround(FE_TONEAREST);
    Program program(host);
    program.console.prepare_run();
    try {
        try {
            run_phases(program, arguments, log_from_standard_input);
        } catch (const std::bad_alloc&) {
            // Storage that ran out outside the text operations' own checks.
            raise_error(static_cast<uint16_t>(ErrorNumber::OutOfMemory), CallSite{});
        }
    } catch (const ProgramEnd&) {
    } catch (const DisplayClosed&) {
    } catch (const DisplayLost& lost) {
        program.streams.write_error_line(
            lost.while_opening ? "dayring: cannot open the display: its connection failed"
                               : "dayring: the display went away");
        program.exit_status = 255;
        host.display_lost = true;
    } catch (const DisplayUnavailable& failure) {
        program.streams.write_error_line("dayring: cannot open the display: " + failure.reason);
        program.exit_status = 255;
    } catch (const RunError& error) {
        program.exit_status = 255;
        program.error_seen = true;
        program.screen_console.ending = true;
        program.console.write_system(error_report(error.number, error.site).view());
        tell_missing_file(program, error.number);
    }
    return end_sequence(program);
}

}  // namespace dayring
