#include "driver/program.h"

#include <memory>
#include <new>
#include <span>

#include "driver/console.h"
#include "driver/error_report.h"
#include "platform/console_host.h"
#include "services/run_error.h"
#include "services/text.h"

namespace dayring {

namespace {

// Until a graphics mode is selected the console is the text screen.
class TextConsoleScreen final : public ConsoleScreen {
public:
    bool graphics_mode() const override { return false; }
    int16_t console_width() const override { return 80; }
    void draw_console_text(std::string_view) override {}
    void key_wait_begins() override {}
    Display* display() override { return nullptr; }
};

struct CommandLine {
    Text log_name;
    Text config_name;
};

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

struct Program {
    std::unique_ptr<ConsoleHost> host = make_posix_console_host();
    TextConsoleScreen screen;
    Console console{*host, screen};
    int exit_status = 0;
    bool error_seen = false;
};

void run_phases(Program& program, std::span<const char* const> arguments) {
    const CommandLine names = split_command_tail(command_tail(arguments));
    if (text_length(names.config_name) == 0) {
        program.console.print_line(Text(UsageLine));
        end_program();
    }
    end_program();
}

int end_sequence(Program& program) {
    program.host->restore();
    return program.exit_status;
}

}  // namespace

int run_program(int argc, char** argv) {
    Program program;
    program.console.prepare_run();
    try {
        run_phases(program, std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
    } catch (const ProgramEnd&) {
    } catch (const RunError& error) {
        program.exit_status = 255;
        program.error_seen = true;
        program.console.write_system(error_report(error.number, error.site));
    }
    return end_sequence(program);
}

}  // namespace dayring
