// What must be undone on the terminal on every road out of the program, signals included:
// the keyboard's raw mode and, while the terminal display shows a picture, its alternate
// screen and hidden cursor; and what a stop gives back and a continue takes again. Everything
// here is safe to run from a signal handler.
#pragma once

#include <string_view>

namespace dayring {

// The picture is about to be entered: `enter` takes the terminal on standard output to it
// (alternate screen, no cursor), `leave` gives it back. At most 255 bytes of each are kept.
void set_terminal_picture(std::string_view enter, std::string_view leave);
// Writes the leave sequence, if the picture shows, and forgets the picture.
void leave_terminal_picture();

// Puts standard input (a terminal) into raw mode without echo; restore_terminal_input undoes it.
bool enter_raw_input();
void restore_terminal_input();

// Restores everything above; used by the end sequence and when a signal ends the program.
void restore_terminal();

// A stop: the terminal as it was found, while remembering what the program had set.
void suspend_terminal();
// A continue: raw mode and the picture's screen again, for what the program had set (whether
// or not the stop gave them back: a stop that cannot be caught leaves the shell's modes).
void resume_terminal();

}  // namespace dayring
