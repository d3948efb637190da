// The connection to the display server a window is on: whether one answers at all and whether
// it offers direct rendering, asked before SDL starts, and the descriptor the window's thread
// can wait on itself. Xlib's headers stay in one file, away from the names they define.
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
// True once the check met an X server that took the connection and did not answer within a few
// seconds: it counts as no display, and SDL is not asked (it would wait for ever).
bool display_server_silent();
// Closes the connection the check holds, if any; from any thread.
void release_display_check();

// True when the check reached an X server that offers no direct rendering (neither DRI3, DRI2
// nor NVIDIA's own): a GL driver there draws on the processor and hands the server each frame,
// as SDL's own software renderer does, after a far dearer start (the driver's compiler, its
// shaders and a thread per processor). False for any other server, and before any check.
bool display_draws_on_processor();

// Xlib ends the process on an X error and on a lost connection by default. Installed, an error a
// request meets is let go (the SDL call that made it fails, and SDL says so), and a lost
// connection calls connection_lost on the thread that met it; when that returns, Xlib ends the
// process as it always did.
void install_x11_error_handlers(void (*connection_lost)());

// The X display connection's descriptor, or -1 when the window is not on X.
int x11_connection(SDL_Window* window);

}  // namespace dayring
