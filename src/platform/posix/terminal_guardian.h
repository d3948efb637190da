// A small process of its own that gives the terminal back when the program dies in a way no
// handler of the program can answer: SIGKILL, a fault on a thread without a stack to handle it,
// a kill by the kernel. It is started before the terminal is changed, keeps the terminal's
// mode as it found it, and is told over a pipe what the program has changed since (raw mode,
// the picture's screen and the sequence that leaves it, the temporary files being written).
// When the pipe closes, the program is gone: whatever it had not undone itself, the guardian
// undoes (the picture's screen left, the mode restored, the temporaries removed), then it ends.
// It takes no signals of the terminal's or the shell's: it is in a session of its own.
#pragma once

#include <string_view>

namespace dayring {

// Starts the guardian once per process; later calls do nothing. False when it could not be
// started (the program runs on without one).
bool start_terminal_guardian();

// What the guardian is told. Each is one write of at most a pipe's atomic size, safe in a signal
// handler and from any thread; without a guardian they do nothing.
void guardian_raw_input(bool raw);
// The picture shows, with the sequence that leaves it; or it was left (or suspended).
void guardian_picture_shown(std::string_view leave);
void guardian_picture_again();
void guardian_picture_left();
// A temporary file was made, or renamed or removed.
void guardian_temporary(std::string_view name, bool registered);

}  // namespace dayring
