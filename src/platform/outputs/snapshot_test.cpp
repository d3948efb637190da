#include "platform/outputs/snapshot.h"

#include "platform/memory/memory_streams.h"

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "services/screen/palette.h"
#include "services/screen/screen_modes.h"
#include "tests/program_runner.h"
#include "tests/temp_folder.h"

namespace dayring {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

struct ReadBack {
    int width = 0;
    int height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    std::vector<png_color> palette;
    std::vector<uint8_t> pixels;
};

// Reads an indexed PNG as it is stored: the palette and one index per pixel.
bool read_png(const std::string& path, ReadBack& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.bit_depth = png_get_bit_depth(png, info);
    out.colour_type = png_get_color_type(png, info);
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    out.palette.assign(entries, entries + count);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), rows[y], rows[y] + out.width);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// The palette a mode shows right after it is selected, for its number of attributes (mode 9
// has 4 or 16), as its row of the mode table says.
Palette default_palette(int16_t mode, int16_t attributes) {
    // Of the rows of the mode, the one with that many attributes (mode 9 has two).
    const DisplayCaps on_64kb{.memory_kb = 64};
    const ScreenMode* row = find_screen_mode(mode);
    const ScreenMode* small = find_screen_mode(on_64kb, mode);
    if (small != nullptr && small->attributes == attributes) row = small;
    return palette_of(row != nullptr ? row->palette : PaletteKind::Standard16);
}

size_t entries_in(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(Snapshot, WritesIndexedPixelsAndThePaletteInForce) {
    TempFolder folder;
    const std::string file = (folder.path() / "picture.png").string();
    // A 3 x 2 picture in the 16-colour palette.
    const std::vector<uint8_t> pixels = {0, 1, 14, 15, 7, 8};
    const Palette palette = default_palette(12, 16);
    ASSERT_EQ(write_png(file, {3, 2, pixels, &palette, 16}), std::nullopt);

    ReadBack png;
    ASSERT_TRUE(read_png(file, png));
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.pixels, pixels);
    ASSERT_EQ(png.palette.size(), 16u);
    // 6-bit components shown as round(c * 255 / 63): 21 -> 85, 42 -> 170, 63 -> 255.
    const std::vector<std::pair<int, std::array<int, 3>>> entries = {{0, {0, 0, 0}},
                                                                     {1, {0, 0, 170}},
                                                                     {6, {170, 85, 0}},
                                                                     {14, {255, 255, 85}},
                                                                     {15, {255, 255, 255}}};
    for (const auto& [n, rgb] : entries) {
        EXPECT_EQ(png.palette[n].red, rgb[0]) << n;
        EXPECT_EQ(png.palette[n].green, rgb[1]) << n;
        EXPECT_EQ(png.palette[n].blue, rgb[2]) << n;
    }
    EXPECT_EQ(entries_in(folder.path()), 1u);  // no temporary file beside it
}

TEST(Snapshot, MonochromeLevelsAreGrey) {
    TempFolder folder;
    const std::string file = (folder.path() / "mono.png").string();
    const std::vector<uint8_t> pixels = {0, 1, 2, 3};
    const Palette palette = default_palette(10, 4);
    ASSERT_EQ(write_png(file, {4, 1, pixels, &palette, 4}), std::nullopt);
    ReadBack png;
    ASSERT_TRUE(read_png(file, png));
    ASSERT_EQ(png.palette.size(), 4u);
    const int levels[] = {0, 170, 255, 255};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(png.palette[n].red, levels[n]);
        EXPECT_EQ(png.palette[n].green, levels[n]);
        EXPECT_EQ(png.palette[n].blue, levels[n]);
    }
}

TEST(Snapshot, FailureIsReportedOnceAndLeavesNoTemporaryFile) {
    TempFolder folder;
    // The name is a folder: the rename over it fails after the picture was written.
    const fs::path taken = folder.path() / "taken.png";
    fs::create_directory(taken);
    const std::vector<uint8_t> pixels = {1};
    const Palette palette = default_palette(12, 16);
    const Picture picture{1, 1, pixels, &palette, 16};
    EXPECT_NE(write_png(taken.string(), picture), std::nullopt);
    EXPECT_EQ(entries_in(folder.path()), 1u);

    MemoryStreams messages(false, false);
    SnapshotFile snapshot(taken.string(), messages);
    snapshot.write(picture);
    snapshot.write(picture);
    const std::string& report = messages.errors;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
    EXPECT_NE(report.find(taken.string()), std::string::npos);

    const std::string missing_folder = (folder.path() / "no" / "such.png").string();
    EXPECT_NE(write_png(missing_folder, picture), std::nullopt);
}

// A screenshot that cannot be written names the file it tried, the first free name, never the
// one saved before it.
TEST(Snapshot, AFailedNewFileNamesTheNameItTried) {
    TempFolder folder;
    const std::vector<uint8_t> pixels = {1};
    const Palette palette = default_palette(12, 16);
    const Picture picture{1, 1, pixels, &palette, 16};
    // The first name is taken; the second lies in a folder that is not there, so writing fails.
    const auto name_for = [&](int number) {
        return number == 1
                   ? (folder.path() / "shot-1.png").string()
                   : (folder.path() / "missing" / ("shot-" + std::to_string(number) + ".png"))
                         .string();
    };
    ASSERT_EQ(write_png(name_for(1), picture), std::nullopt);
    std::string name;
    EXPECT_NE(write_png_new(name_for, picture, name), std::nullopt);
    EXPECT_EQ(name, name_for(2));
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

// A process killed by SIGKILL, which nothing in it sees, while it saves screenshot after
// screenshot leaves only whole pictures under their own names and nothing else: a screenshot has
// no name until it is written whole. The kill comes as one screenshot arrives, after a different
// number of them each time.
TEST(Snapshot, AKilledWriterOfScreenshotsLeavesOnlyWholePictures) {
    std::vector<uint8_t> pixels(640 * 480);
    for (size_t n = 0; n < pixels.size(); ++n) pixels[n] = static_cast<uint8_t>(n * 7 / 5 % 16);
    const Palette palette = default_palette(12, 16);
    const Picture picture{640, 480, pixels, &palette, 16};
    for (int attempt = 0; attempt < 12; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        TempFolder folder;
        const auto name_of = [](int number) { return "shot-" + std::to_string(number) + ".png"; };
        const auto name_for = [&](int number) {
            return (folder.path() / name_of(number)).string();
        };
        testing::FileArrivals arrivals(folder.path());
        const pid_t child = ::fork();
        if (child == 0) {
            // A writer that cannot write ends, so that the test never waits on it for ever.
            for (int shot = 0; shot < 2000; ++shot) {
                std::string name;
                if (write_png_new(name_for, picture, name)) ::_exit(1);
            }
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        const int arrived = 1 + attempt % 6;
        int status = 0;
        const bool waited = arrivals.kill_after(arrived, name_of, child, status);
        ASSERT_TRUE(waited && WIFSIGNALED(status)) << "the writer ended first: " << status;
        size_t whole = 0;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.starts_with("shot-")) << name << " was left";
            ReadBack png;
            EXPECT_TRUE(read_png(entry.path().string(), png) && png.width == 640 &&
                        png.height == 480 && png.pixels == pixels)
                << name << " is not the whole picture";
            ++whole;
        }
        EXPECT_GE(whole, static_cast<size_t>(arrived));
    }
}

TEST(SnapshotName, NumbersFillTheirFieldsAndOtherPercentsStay) {
    struct Case {
        const char* pattern;
        int number;
        const char* name;
        bool numbered;
    };
    const Case cases[] = {
        {"day.png", 3, "day.png", false},
        {"day-%d.png", 3, "day-3.png", true},
        {"day-%d.png", 1234, "day-1234.png", true},
        {"day-%03d.png", 7, "day-007.png", true},
        {"day-%03d.png", 1234, "day-1234.png", true},
        {"day-%012d.png", 5, "day-000000000005.png", true},
        {"100%%-%02d.png", 4, "100%-04.png", true},
        {"100%%.png", 4, "100%.png", false},
        {"a%%d.png", 4, "a%d.png", false},
        {"50%.png", 4, "50%.png", false},
        {"%s-%3d-%0d-%0xd.png", 4, "%s-%3d-%0d-%0xd.png", false},
        {"%d/%d.png", 2, "2/2.png", true},
        {"end%", 2, "end%", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapshot_name(c.pattern, c.number), c.name) << c.pattern;
        EXPECT_EQ(numbers_snapshots(c.pattern), c.numbered) << c.pattern;
    }
}

TEST(Snapshot, NumberedFilesOnePerSnapshotPointAndNoneBetween) {
    TempFolder folder;
    MemoryStreams messages(false, false);
    SnapshotFile snapshot((folder.path() / "day-%02d.png").string(), messages);
    const Palette palette = default_palette(12, 16);
    std::vector<uint8_t> pixels = {1};
    snapshot.write({1, 1, pixels, &palette, 16});
    snapshot.write_if_changed({1, 1, pixels, &palette, 16});
    pixels[0] = 2;
    snapshot.write_if_changed({1, 1, pixels, &palette, 16});
    snapshot.write({1, 1, pixels, &palette, 16});
    EXPECT_EQ(entries_in(folder.path()), 2u);
    ReadBack first, second;
    ASSERT_TRUE(read_png((folder.path() / "day-01.png").string(), first));
    ASSERT_TRUE(read_png((folder.path() / "day-02.png").string(), second));
    EXPECT_EQ(first.pixels, std::vector<uint8_t>{1});
    EXPECT_EQ(second.pixels, std::vector<uint8_t>{2});
    EXPECT_EQ(messages.errors, "");
}

}  // namespace
}  // namespace dayring
