// The command line as a shell user writes it, looked at before the program proper upper-cases
// and joins it: `--help` and `--version` as the whole line are answered at once, and `-` as
// the first word names standard input as the log. Any other command line passes unchanged.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dayring {

class ShellCommandLine {
  public:
    // May move standard input aside (for `-`), so it comes before the console is made.
    explicit ShellCommandLine(std::span<const char* const> arguments);

    // The text that --help or --version print; the program then ends with status 0.
    const std::optional<std::string>& answer() const { return answer_; }
    // The arguments for the program proper, `-` replaced by the path that reads the log.
    std::vector<const char*> program_arguments() const;
    // Whether `-` was replaced: the log is standard input, shown by that name.
    bool log_from_standard_input() const { return log_from_standard_input_; }

  private:
    std::vector<std::string> arguments_;
    bool log_from_standard_input_ = false;
    std::optional<std::string> answer_;
};

// The short help of --help: the usage line, the arguments, the display variables, the manual.
std::string short_help();

}  // namespace dayring
