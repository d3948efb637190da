// fit on logs whose days are known: the settings it writes, the configuration it copies, and the
// picture the real program draws with them.
#include "logtool/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "png_picture.h"
#include "program_runner.h"

namespace dayring::logtool {
namespace {

using dayring::testing::PngPicture;
using dayring::testing::TempFolder;

// The text is closed with CR LF. The prefix takes 18 characters and its ending null, so 32 bytes
// hold it for two-digit arguments.
std::string record(int day, int hour, int minute, const std::string& text = "ok") {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "12/%02d/26 %02d:%02d:00 ", day, hour, minute);
    return prefix + text + "\r\n";
}

// Days 1..count, two records each, at half past the hour: between the ring's marks.
std::string days_log(int count) {
    std::string log;
    for (int day = 1; day <= count; ++day) log += record(day, 3, 30) + record(day, 15, 30);
    return log;
}

// As many days as asked for: the day key changes at every record.
std::string changing_days(int count) {
    std::string log;
    // Only two dates are used, day 1 and day 2 in turn, so 300 records make 300 day changes
    // without needing 300 valid dates.
    for (int at = 0; at < count; ++at) log += record(1 + at % 2, 12, 30);
    return log;
}

// What one call of fit_log gave. The status starts at -1, which is neither of the results fit_log
// documents.
struct Fitted {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs fit_log on files written into the folder and collects both streams. Without a config,
// config_path stays unset, which is a different case from an empty string, where an empty file is
// written and named.
Fitted fit(const TempFolder& folder, const std::string& log,
           const std::optional<std::string>& config, std::optional<int> mode = std::nullopt,
           FitLayout layout = FitLayout::Diagonal) {
    FitRequest request{folder.write("pc.log", log).string(), std::nullopt, mode, layout};
    if (config) request.config_path = folder.write("dayring.ini", *config).string();
    std::ostringstream out, err;
    Fitted fitted;
    fitted.status = fit_log(request, out, err);
    fitted.out = out.str();
    fitted.err = err.str();
    return fitted;
}

// The settings of the written lines, the last of each key.
std::map<std::string, std::string> settings_of(const std::string& text) {
    std::map<std::string, std::string> settings;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line, '\n')) {
        // getline takes away only the line feed, so the carriage return of a CR LF line would
        // otherwise stay at the end of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto blank = line.find(' ');
        if (line.empty() || line[0] == ';' || blank == std::string::npos) continue;
        // Assignment overwrites an earlier value of the same key, so an added setting hides the
        // one copied from the configuration, as in a real reading.
        settings[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return settings;
}

TEST(Fit, CopiesTheConfigurationThenAddsTheSettingsWithItsLineEnds) {
    TempFolder folder;
    const std::string config = "ENDDAYPAUSE 0\r\nYELLOW ERR ; errors\r\n";
    const auto fitted = fit(folder, days_log(3), config);
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_EQ(fitted.out.substr(0, config.size()), config);
    EXPECT_EQ(fitted.out.substr(config.size()),
              "; dayring-log fit: 3 days, diagonal, mode 12 (640 x 480)\r\n"
              "RADIUS 113\r\nRADIUSCHG 0\r\nSTARTX 115\r\nSTARTY 115\r\nXOFFSET 202\r\n"
              "YOFFSET 122\r\n");
}

struct Ending {
    const char* name;
    std::string config;
    std::string copied;  // what comes before the added lines
    std::string end;     // the line end they are written with
};

class FitEnds : public ::testing::TestWithParam<Ending> {};

TEST_P(FitEnds, EveryLineIsWrittenWithCrLf) {
    TempFolder folder;
    const auto fitted = fit(folder, days_log(1), GetParam().config);
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    const std::string& copied = GetParam().copied;
    EXPECT_EQ(fitted.out.substr(0, copied.size()), copied);
    EXPECT_EQ(fitted.out.substr(copied.size(), 18), "; dayring-log fit:");
    EXPECT_NE(fitted.out.find(GetParam().end + "RADIUS "), std::string::npos);
    EXPECT_TRUE(fitted.out.ends_with(GetParam().end));
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, FitEnds,
    ::testing::Values(
        Ending{"CrLf", "RADIUS 10\r\n", "RADIUS 10\r\n", "\r\n"},
        Ending{"LastLineUnended", "RADIUS 10\r\nHOURCOL 3", "RADIUS 10\r\nHOURCOL 3\r\n", "\r\n"},
        Ending{"BareCr", "RADIUS 10\rHOURCOL 3\r", "RADIUS 10\r\nHOURCOL 3\r\n", "\r\n"},
        Ending{"UnixLineEnds", "RADIUS 10\nHOURCOL 3\n", "RADIUS 10\r\nHOURCOL 3\r\n", "\r\n"},
        Ending{"Mixed", "RADIUS 10\n\nHOURCOL 3\rSTARTX 5\r\nSTARTY 6",
               "RADIUS 10\r\n\r\nHOURCOL 3\r\nSTARTX 5\r\nSTARTY 6\r\n", "\r\n"},
        Ending{"EndOfFileByte", "RADIUS 10\r\n\x1a", "RADIUS 10\r\n", "\r\n"},
        Ending{"Empty", "", "", "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fit, PerDayIsOneLargeDialInTheMiddleClearedAtEachDay) {
    TempFolder folder;
    const auto fitted = fit(folder, days_log(5), std::nullopt, 12, FitLayout::PerDay);
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_EQ(fitted.out,
              "; dayring-log fit: 5 days, one dial a day, mode 12 (640 x 480)\r\n"
              "SCREEN 12\r\nRADIUS 235\r\nRADIUSCHG 0\r\nSTARTX 317\r\nSTARTY 237\r\n"
              "XOFFSET 0\r\nYOFFSET 0\r\nENDDAYCLEAR 1\r\n");
}

TEST(Fit, ModesWithoutSquarePixelsGetTheirAspect) {
    TempFolder folder;
    // Each aspect is 4 x height / (3 x width) to six digits: mode 13 with 320 x 200 gives 800 /
    // 960 = 0.833333.
    const std::pair<int, const char*> modes[] = {
        {13, "0.833333"}, {9, "0.729167"}, {2, "0.416667"}, {3, "0.644444"}, {4, "0.833333"}};
    for (const auto& [mode, aspect] : modes) {
        const auto fitted = fit(folder, days_log(2), std::nullopt, mode);
        ASSERT_EQ(fitted.status, 0) << mode << fitted.err;
        EXPECT_EQ(settings_of(fitted.out)["ASPECT"], aspect) << mode;
    }
    // A square mode puts back an aspect the configuration changed.
    const auto fitted = fit(folder, days_log(2), std::string("ASPECT 0.5\r\n"), 12);
    // settings_of returns the last value of a key, so 0.5 would show here if fit added no ASPECT
    // line of its own.
    EXPECT_EQ(settings_of(fitted.out)["ASPECT"], "1");
}

TEST(Fit, RefusesWhatCannotGiveAWorkingConfiguration) {
    TempFolder folder;
    const std::pair<Fitted, const char*> refusals[] = {
        {fit(folder, days_log(1), std::string("RADIUS\r\n")),
         "line 1: a line holds no blank between a key and a value: dayring stops with Illegal "
         "function call"},
        {fit(folder, "", std::nullopt), "the log is empty: dayring stops with Input past end"},
        {fit(folder, days_log(1), std::nullopt, 0), "mode 0 is not a graphics mode"},
        {fit(folder, days_log(1), std::nullopt, 5), "mode 5 is not a graphics mode"},
        {fit(folder, changing_days(300), std::nullopt, 13),
         "300 days do not fit mode 13 with a radius of at least 50 and each day's ring clear of "
         "the next; --layout per-day draws one dial a day, and dayring-log render draws every "
         "day labelled, side by side"},
        // Five dials of radius 50, each clear of the next, need more than mode 13's 320 x 200.
        {fit(folder, days_log(5), std::nullopt, 13), "5 days do not fit mode 13"},
    };
    for (const auto& [fitted, said] : refusals) {
        EXPECT_EQ(fitted.status, 1) << said;
        EXPECT_EQ(fitted.out, "") << said;
        EXPECT_NE(fitted.err.find(said), std::string::npos) << fitted.err;
    }
}

// The real program draws the fitted configuration: after the first k days of the log, the last
// day's ring (colour 11; the finished ones are redrawn in 0) lies whole on the picture, all 24
// marks of 5 x 5 pixels, and the largest dials reach the picture's edges.
struct Drawing {
    const char* name;
    int mode;
    FitLayout layout;
    int days;
};

class FitDraws : public ::testing::TestWithParam<Drawing> {};

constexpr uint8_t Ring = 11;
// How near the edges a run of dials that fills the screen comes: two pixels from each, and a few
// more of rounding.
constexpr int Edge = 8;

// Runs the program on the given configuration and log, and reads the picture it leaves. A bad exit
// status is reported but does not stop the test here; the caller checks that there is a picture.
std::optional<PngPicture> draw(const TempFolder& folder, const std::string& config,
                               const std::string& log) {
    folder.write("fit.ini", config);
    folder.write("fit.log", log);
    // Without this, a run that writes no picture would be judged by the one from the run before.
    std::filesystem::remove(folder.path() / "snap.png");
    const auto run =
        dayring::testing::run_program({.arguments = {"fit.log", "fit.ini"},
                                       .keys = "",
                                       .folder = folder.path(),
                                       .environment = {{"DAYRING_SNAPSHOT", "snap.png"}}});
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    return dayring::testing::read_png_picture(folder.path() / "snap.png");
}

// Bounds that include their end pixels. The start values are inside out, so the first pixel found
// replaces all four, and an attribute that is not in the picture leaves left greater than right.
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

Box box_of(const PngPicture& picture, uint8_t attribute) {
    Box box;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.at(x, y) == attribute) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

TEST_P(FitDraws, EveryDaysRingLiesWholeOnThePicture) {
    const Drawing& drawing = GetParam();
    TempFolder folder;
    const std::string base = "ENDDAYPAUSE 0\r\nOLDHOURCOL 0\r\n";
    const auto fitted = fit(folder, days_log(drawing.days), base, drawing.mode, drawing.layout);
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    std::vector<Box> boxes;
    int width = 0, height = 0;
    for (int days = 1; days <= drawing.days; ++days) {
        const auto picture = draw(folder, fitted.out, days_log(days));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->count(Ring), 24u * 25) << "day " << days;
        boxes.push_back(box_of(*picture, Ring));
        width = picture->width;
        height = picture->height;
        if (days == 1) continue;
        if (drawing.layout == FitLayout::PerDay) {
            EXPECT_EQ(boxes.back().left, boxes.front().left);
            EXPECT_EQ(boxes.back().top, boxes.front().top);
        } else {
            const Box& before = boxes[boxes.size() - 2];
            const Box& now = boxes.back();
            EXPECT_GT(now.left, before.left);
            EXPECT_GT(now.top, before.top);
            // The rings are clear of each other: their centres lie more than two radii and a
            // mark's reach apart (the vertical scale makes mode 9's rings taller than wide).
            const double across = (now.left + now.right) / 2.0 - (before.left + before.right) / 2.0;
            const double down = (now.top + now.bottom) / 2.0 - (before.top + before.bottom) / 2.0;
            const double radius = std::max(now.right - now.left, now.bottom - now.top) / 2.0;
            EXPECT_GE(std::hypot(across, down), 2 * radius + 3) << "day " << days;
        }
        // Two pixels from every edge.
        EXPECT_GE(std::min(boxes.back().left, boxes.back().top), 2) << "day " << days;
        EXPECT_LT(boxes.back().right, picture->width - 2) << "day " << days;
        EXPECT_LT(boxes.back().bottom, picture->height - 2) << "day " << days;
    }
    const Box& first = boxes.front();
    const Box& last = boxes.back();
    // The run of dials fills the screen along the side that limits it, in the middle of both.
    const int left = first.left, top = first.top;
    const int right = width - 1 - last.right, bottom = height - 1 - last.bottom;
    EXPECT_LE(std::min(left + right, top + bottom), Edge)
        << left << " " << top << " " << right << " " << bottom;
    EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
    EXPECT_LE(std::abs(top - bottom), 1) << top << " " << bottom;
    if (drawing.layout == FitLayout::Diagonal && drawing.days > 1) {
        EXPECT_LE(std::max(left + right, top + bottom), Edge * (drawing.days - 1))
            << left << " " << top << " " << right << " " << bottom;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FitDraws,
                         ::testing::Values(Drawing{"DiagonalOnMode12", 12, FitLayout::Diagonal, 5},
                                           Drawing{"DiagonalOnMode9", 9, FitLayout::Diagonal, 3},
                                           Drawing{"OneDayOnMode13", 13, FitLayout::Diagonal, 1},
                                           Drawing{"PerDayOnMode12", 12, FitLayout::PerDay, 2},
                                           Drawing{"PerDayOnMode13", 13, FitLayout::PerDay, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dayring::logtool
