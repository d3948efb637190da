// What must be undone on the terminal on every road out of the program, signals included:
// the keyboard's raw mode and, while the terminal display shows a picture, its alternate
// screen and hidden cursor. Everything here is safe to run from a signal handler.
#pragma once

#include <string_view>

namespace dayring {

// Bytes that take the terminal on standard output back from the picture (leave the alternate
// screen, show the cursor); empty when nothing is to be undone. At most 255 bytes are kept.
void set_terminal_leave_sequence(std::string_view bytes);
// Writes the leave sequence, if any, and forgets it.
void leave_terminal_picture();

// Puts standard input (a terminal) into raw mode without echo; restore_terminal_input undoes it.
bool enter_raw_input();
void restore_terminal_input();

// Restores everything above; used by the end sequence and by the SIGTERM/SIGHUP handler.
void restore_terminal();

}  // namespace dayring
