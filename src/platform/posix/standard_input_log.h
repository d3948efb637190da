// A log read from standard input (`-` as its name): the input is moved to a descriptor of its
// own, named by a path the file system opens like any other, and standard input becomes the
// controlling terminal, so that keys come from the person at it and never from the log's bytes.
#pragma once

#include <optional>
#include <string>

namespace dayring {

// Moves standard input aside and gives the path that reads it. Standard input is then the
// controlling terminal or, without one, /dev/null (no keys: the first key wait meets the end
// of the input). Nothing, and nothing changed, when the descriptors cannot be had.
std::optional<std::string> move_standard_input_aside();

}  // namespace dayring
