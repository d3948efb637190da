// What the drawing program will see in a log and its configuration, said in plain words: the
// line ends, the time columns, the days and their records, whether the dials fit the screen,
// and the pattern rules that can never tick.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace dayring::logtool {

struct CheckRequest {
    std::string log_path;
    std::optional<std::string> config_path;
};

// Writes the findings to out and problems opening the files to err. The status: 0 when nothing
// looks wrong, 1 otherwise.
int check_log(const CheckRequest& request, std::ostream& out, std::ostream& err);

}  // namespace dayring::logtool
