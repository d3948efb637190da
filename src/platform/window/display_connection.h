// The descriptor of the connection to the display server a window is on, where the window's
// thread can wait on it itself: Xlib's headers stay in one file, away from the names they define.
#pragma once

struct SDL_Window;

namespace dayring {

// The X display connection's descriptor, or -1 when the window is not on X.
int x11_connection(SDL_Window* window);

}  // namespace dayring
