/*
 * Checks the folder choice with a table of places and expected results. The function under test
 * takes all it needs as an argument, so the cases need neither environment variables nor folders
 * on disk.
 */
#include "platform/outputs/screenshot_folder.h"

#include <gtest/gtest.h>

namespace dayring {
namespace {

struct FolderCase {
    ScreenshotPlaces places;
    std::string folder;
};

TEST(ScreenshotFolder, NamedFolderElsePicturesOfTheDirsFileElseHome) {
    // The pictures entry comes after a comment and another key, so the parser has to pass over
    // both to find it.
    const std::string dirs =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    // The first three rows differ only in the named folder, showing that an empty one counts as
    // unset. A value of "$HOME/" keeps its trailing slash.
    const FolderCase cases[] = {
        {{"/tmp/shots", "/home/ann", dirs}, "/tmp/shots"},
        {{"", "/home/ann", dirs}, "/home/ann/Bilder"},
        {{std::nullopt, "/home/ann", dirs}, "/home/ann/Bilder"},
        {{std::nullopt, "/home/ann", "XDG_PICTURES_DIR=\"/srv/pictures\"\n"}, "/srv/pictures"},
        {{std::nullopt, "/home/ann", "XDG_PICTURES_DIR=\"$HOME/\"\n"}, "/home/ann/"},
        {{std::nullopt, "/home/ann", "XDG_PICTURES_DIR=\"$HOME\"\n"}, "/home/ann"},
        // Only "$HOME" as a whole word is expanded, and only absolute results count.
        {{std::nullopt, "/home/ann", "XDG_PICTURES_DIR=\"$HOMEPAGE/x\"\n"}, "/home/ann"},
        {{std::nullopt, "/home/ann", "XDG_PICTURES_DIR=\"Pictures\"\n"}, "/home/ann"},
        {{std::nullopt, "/home/ann", "XDG_PICTURES_DIR=$HOME/Pictures\n"}, "/home/ann"},
        {{std::nullopt, "/home/ann", "  XDG_PICTURES_DIR=\"/srv\"\n"}, "/home/ann"},
        {{std::nullopt, "/home/ann", "XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n"}, "/b"},
        {{std::nullopt, "/home/ann", ""}, "/home/ann"},
        {{std::nullopt, std::nullopt, dirs}, "."},
        {{std::nullopt, "", ""}, "."},
    };
    // The dirs text is printed on a mismatch to tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(choose_screenshot_folder(c.places), c.folder) << c.places.user_dirs;
}

}  // namespace
}  // namespace dayring
