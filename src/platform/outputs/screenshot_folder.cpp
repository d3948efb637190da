/*
 * Chooses a folder in two stages: the environment and the dirs file are gathered into a
 * ScreenshotPlaces, then a choice that touches no disk picks from it. The disk is consulted again
 * only to check that a folder the user did not name exists. If it does not, the choice is run a
 * second time without the dirs text.
 */
#include "platform/outputs/screenshot_folder.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace dayring {

namespace {

constexpr std::string_view PicturesKey = "XDG_PICTURES_DIR=";
constexpr std::string_view HomeWord = "$HOME";
// The dirs file is a few lines; anything larger is not one.
constexpr std::streamsize UserDirsLimit = 64 * 1024;

// The value of XDG_PICTURES_DIR="..." in the dirs file, quotes removed, or nothing.
std::optional<std::string> pictures_entry(std::string_view text) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves the text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, PicturesKey.size()) != PicturesKey) continue;
        line.remove_prefix(PicturesKey.size());
        // The size check keeps a lone quote from passing as both the opening and the closing one.
        if (line.size() < 2 || line.front() != '"') continue;
        const size_t close = line.find('"', 1);
        if (close == std::string_view::npos) continue;
        // As in a shell, a later line overrides an earlier one.
        found = std::string(line.substr(1, close - 1));
    }
    return found;
}

bool is_directory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string read_user_dirs(const Environment& environment, const std::optional<std::string>& home) {
    std::string config = environment.variable("XDG_CONFIG_HOME").value_or("");
    // A relative XDG_CONFIG_HOME is treated like an unset one.
    if (config.empty() || config.front() != '/') {
        if (!home || home->empty()) return {};
        config = *home + "/.config";
    }
    std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
    std::string text(static_cast<size_t>(UserDirsLimit), '\0');
    in.read(text.data(), UserDirsLimit);
    // Cut to what was read: a file that could not be opened gives a count of 0 and so an empty
    // text.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

}  // namespace

std::string choose_screenshot_folder(const ScreenshotPlaces& places) {
    if (places.screenshots && !places.screenshots->empty()) return *places.screenshots;
    const bool has_home = places.home && !places.home->empty();
    if (auto pictures = pictures_entry(places.user_dirs)) {
        const std::string_view value = *pictures;
        // The word must end the value or be followed by "/": "$HOME/Bilder" has "/" at index 5 and
        // keeps "/Bilder" after the home folder, while "$HOMEPAGE/x" has "P" there and is passed
        // over.
        if (value.substr(0, HomeWord.size()) == HomeWord &&
            (value.size() == HomeWord.size() || value[HomeWord.size()] == '/')) {
            if (has_home) return *places.home + std::string(value.substr(HomeWord.size()));
        } else if (!value.empty() && value.front() == '/') {
            return *pictures;
        }
    }
    return has_home ? *places.home : std::string(".");
}

std::string screenshot_folder(const Environment& environment) {
    ScreenshotPlaces places;
    places.screenshots = environment.variable("DAYRING_SCREENSHOTS");
    places.home = environment.variable("HOME");
    if (!places.screenshots || places.screenshots->empty())
        places.user_dirs = read_user_dirs(environment, places.home);
    std::string folder = choose_screenshot_folder(places);
    // A folder named in DAYRING_SCREENSHOTS is returned unchecked, even if it does not exist; an
    // unset one compares unequal to every string.
    if (folder != places.screenshots && !is_directory(folder)) {
        // With no dirs text left, the second choice can only give the home folder or ".".
        places.user_dirs.clear();
        folder = choose_screenshot_folder(places);
    }
    return folder;
}

}  // namespace dayring
