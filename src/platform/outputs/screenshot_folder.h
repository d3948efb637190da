// Where the window's screenshots go: the folder the user named, else the desktop's picture
// folder, else the home folder. Never the current directory, which may be a source tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace dayring {

// What the choice depends on, read from the environment and the user's dirs file.
struct ScreenshotPlaces {
    std::optional<std::string> screenshots;  // DAYRING_SCREENSHOTS
    std::optional<std::string> home;         // HOME
    std::string user_dirs;                   // the text of user-dirs.dirs, empty when missing
};

// DAYRING_SCREENSHOTS when set and not empty; else XDG_PICTURES_DIR of the dirs file, "$HOME"
// at its start expanded, when it names an absolute folder; else HOME; else "." as a last resort.
std::string choose_screenshot_folder(const ScreenshotPlaces& places);

// The folder for the environment the program started with, and its
// ${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs. A picture folder named there that does not
// exist gives the home folder.
std::string screenshot_folder(const Environment& environment);

}  // namespace dayring
