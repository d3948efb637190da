// The connection to the display server a window is on: whether one answers at all, asked
// before SDL starts, and the descriptor the window's thread can wait on itself. Xlib's headers
// stay in one file, away from the names they define.
#pragma once

#include "platform/environment.h"

struct SDL_Window;

namespace dayring {

// Whether the display server the environment names (WAYLAND_DISPLAY, DISPLAY) takes a
// connection: a quick answer, in a few milliseconds, to whether a window can be opened there.
// An X connection that answered stays open until release_display_check, so that the server
// has a client while SDL makes its own connection (a server left without clients resets and
// drops connections meanwhile); asked again meanwhile, it answers at once.
bool display_server_answers(const Environment& environment);
// Closes the connection the check holds, if any; from any thread.
void release_display_check();

// The X display connection's descriptor, or -1 when the window is not on X.
int x11_connection(SDL_Window* window);

}  // namespace dayring
