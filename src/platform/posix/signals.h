// One place owns the process's signals. A signal that ends the program gives the terminal back
// and removes a snapshot's temporary file first, then the process dies of that same signal; a
// stop (SIGTSTP) gives the terminal back and stops, a continue takes it again and asks the
// terminal display to draw its picture afresh, as a resize does. SIGINT (Ctrl-C is a key),
// SIGPIPE and SIGXFSZ are ignored: a failed write is an ordinary failed write. Every handler
// does only async-signal-safe work.
#pragma once

#include <string>

namespace dayring {

class WakeSignal;

// Installs the handlers; called once, when the run is prepared.
void install_signal_handlers();

// Creates a file from a mkstemp template (ending in XXXXXX, replaced by the name made) and
// remembers its name, so that a signal ending the program removes it; the descriptor, or -1
// with errno set. No signal can come between the file's creation and its registration.
int create_temporary_file(std::string& name_template);
// Gives an unnamed file (open_unnamed_file) a hidden name made from the template in the same
// way, remembered as create_temporary_file's are; the name made is left in name_template.
// False with errno set when it cannot be linked.
bool link_temporary_file(int fd, std::string& name_template);
// The temporary file has been renamed or removed: a signal no longer removes its name.
void forget_temporary_file(const std::string& name);

// The terminal display's picture: a resize (SIGWINCH) or a continue (SIGCONT) sets a flag and
// raises the wake signal, so that a waiting poll wakes up. Null stops the watch.
void watch_terminal_picture(WakeSignal* wake);
// True once after each resize or continue since the last call: the picture is to be drawn
// whole, the terminal may have lost it.
bool take_picture_redraw();

}  // namespace dayring
