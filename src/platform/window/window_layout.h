// Where the picture goes in the window: shown at 4:3 like a monitor of the time, the width a
// whole multiple of the mode's pixels when that fits, centred, the rest black.
#pragma once

namespace dayring {

struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
};

// The picture of a mode `picture_width` pixels wide in a drawable area of area_width ×
// area_height pixels.
Placement place_picture(int picture_width, int area_width, int area_height);

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The window a mode opens with: the largest whole multiple of the picture that takes at most
// nine tenths of the desktop area given, at least the picture once.
WindowSize initial_window_size(int picture_width, int desktop_width, int desktop_height);

}  // namespace dayring
