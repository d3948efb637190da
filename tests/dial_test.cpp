// The picture as the real program draws it, read back from its snapshot.
#include <gtest/gtest.h>

#include "png_picture.h"
#include "program_runner.h"

namespace dayring::testing {
namespace {

// A log line with the day in columns 4-5 and the time in columns 10-14.
std::string line(int day, int hour, int minute, const std::string& text = "ok") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "12/%02d/26 %02d:%02d:00 ", day, hour, minute);
    return buffer + text + "\r\n";
}

struct Drawn {
    ProgramRun run;
    std::optional<PngPicture> picture;
};

// Runs the program on the configuration and log given, with keys on standard input, and reads
// the snapshot it leaves.
Drawn draw(const std::string& config, const std::string& log, const std::string& keys = "") {
    TempFolder folder;
    folder.write("DAY.INI", config);
    folder.write("DAY.LOG", log);
    Drawn drawn;
    drawn.run = run_program({.arguments = {"day.log", "day.ini"},
                             .keys = keys,
                             .folder = folder.path(),
                             .environment = {{"DAYRING_SNAPSHOT", "snap.png"}}});
    drawn.picture = read_png_picture(folder.path() / "snap.png");
    return drawn;
}

constexpr uint8_t Dot = 7, Ring = 11, Black = 0;

TEST(Dial, DotsOfTheFourQuartersWithTheDefaults) {
    const auto drawn =
        draw("ENDDAYPAUSE 0\r\n", line(1, 0, 0) + line(1, 6, 0) + line(1, 12, 0) + line(1, 18, 0));
    ASSERT_EQ(drawn.run.status, 0);
    ASSERT_TRUE(drawn.picture);
    const auto& p = *drawn.picture;
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    // Each dot lands on the top-left pixel of an hour mark; the rest of the mark stays.
    for (const auto& [x, y] : {std::pair{160, 300}, {160, 0}, {10, 150}, {310, 150}}) {
        EXPECT_EQ(p.at(x, y), Dot) << x << "," << y;
        EXPECT_EQ(p.at(x + 4, y + 4), Ring) << x << "," << y;
    }
    EXPECT_EQ(p.count(Dot), 4u);
    EXPECT_EQ(p.count(Ring), 24u * 25 - 4);
}

TEST(Dial, SameMinuteRecordsStackInwardByThreeAndThirteenAfterATick) {
    const auto plain = draw("ENDDAYPAUSE 0\r\nHOURCOL 0\r\nOLDHOURCOL 0\r\n",
                            line(1, 0, 0) + line(1, 0, 0) + line(1, 0, 0));
    ASSERT_TRUE(plain.picture);
    EXPECT_EQ(plain.picture->at(160, 300), Dot);
    EXPECT_EQ(plain.picture->at(160, 297), Dot);
    EXPECT_EQ(plain.picture->at(160, 294), Dot);

    const auto ticked = draw("ENDDAYPAUSE 0\r\nHOURCOL 0\r\nRED disk\r\n",
                             line(1, 0, 0, "disk full") + line(1, 0, 0));
    ASSERT_TRUE(ticked.picture);
    const auto& p = *ticked.picture;
    // The tick runs from the dot a twentieth of the way to the centre: 7.5 pixels, rounded to 8.
    for (int y = 292; y <= 300; ++y) EXPECT_EQ(p.at(160, y), 4) << y;
    EXPECT_EQ(p.at(160, 287), Dot);
    EXPECT_EQ(p.at(160, 291), Black);
}

TEST(Dial, DayRadiusFloorOfFiftyAppliesOnlyAtADayChange) {
    const std::string config = "ENDDAYPAUSE 0\r\nHOURCOL 0\r\nRADIUS 80\r\nRADIUSCHG -40\r\n";
    const auto drawn = draw(config, line(1, 0, 0) + line(2, 0, 0) + line(3, 0, 0));
    ASSERT_TRUE(drawn.picture);
    const auto& p = *drawn.picture;
    EXPECT_EQ(p.at(160, 230), Dot);       // day 1: radius 80
    EXPECT_EQ(p.at(185, 164 + 50), Dot);  // day 2: 40 lifted to 50
    EXPECT_EQ(p.at(210, 178 + 50), Dot);  // day 3: stays 50

    const auto small = draw("ENDDAYPAUSE 0\r\nHOURCOL 0\r\nRADIUS 20\r\n", line(1, 0, 0));
    ASSERT_TRUE(small.picture);
    EXPECT_EQ(small.picture->at(160, 170), Dot);
}

TEST(Dial, RingColours) {
    const std::string two_days = line(1, 0, 0) + line(2, 0, 0);
    const auto none = draw("ENDDAYPAUSE 0\r\nHOURCOL 0\r\nOLDHOURCOL 0\r\n", two_days);
    ASSERT_TRUE(none.picture);
    EXPECT_EQ(none.picture->count(Black), 640u * 480 - 2);

    // The finished day's ring is drawn over in colour 0; the new one stands in 11.
    const auto old_black = draw("ENDDAYPAUSE 0\r\n", two_days);
    ASSERT_TRUE(old_black.picture);
    EXPECT_EQ(old_black.picture->at(310 + 4, 150 + 4), Black);
    EXPECT_EQ(old_black.picture->at(335 + 4, 164 + 4), Ring);
}

TEST(Dial, ClearAtEachNewDay) {
    const std::string two_days = line(1, 0, 0) + line(2, 0, 0);
    const auto cleared = draw("ENDDAYPAUSE 0\r\nENDDAYCLEAR 1\r\n", two_days);
    ASSERT_TRUE(cleared.picture);
    const auto& p = *cleared.picture;
    EXPECT_EQ(p.at(160, 300), Black);  // day 1's dot is gone
    EXPECT_EQ(p.count(Ring), 24u * 25 - 1);
    EXPECT_EQ(p.count(Dot), 1u);

    const auto grey = draw("ENDDAYPAUSE 0\r\nENDDAYCLEAR 1\r\nOLDHOURCOL 8\r\n", two_days);
    ASSERT_TRUE(grey.picture);
    EXPECT_EQ(grey.picture->at(310 + 4, 150 + 4), 8);
    EXPECT_EQ(grey.picture->at(160, 300 - 1), Black);
}

TEST(Dial, AspectScalesEveryVerticalCoordinateCentreIncluded) {
    const auto drawn = draw("ENDDAYPAUSE 0\r\nASPECT 0.5\r\n", line(1, 0, 0));
    ASSERT_TRUE(drawn.picture);
    const auto& p = *drawn.picture;
    EXPECT_EQ(p.at(310, 75), Ring);  // hour 0: (cx + R, cy * 0.5)
    EXPECT_EQ(p.at(160, 150), Dot);  // the 00:00 dot: y 300 halved
}

TEST(Dial, AspectTooLargeEndsWithOverflowBeforeAnyRingPixel) {
    const auto drawn = draw("ENDDAYPAUSE 0\r\nASPECT 1000\r\n", line(1, 0, 0));
    EXPECT_EQ(drawn.run.status, 255);
    EXPECT_EQ(without_call_site(drawn.run.output), expected_report("Overflow"));
    ASSERT_TRUE(drawn.picture);
    EXPECT_EQ(drawn.picture->count(Black), 640u * 480);
}

TEST(Dial, TickNextToTheCentreRedrawsTheDotInTheRuleColour) {
    // Radius 1 at 03:00 puts the dot at (159, 151); the tick's offset (0.05, -0.05) rounds to 0.
    const auto drawn =
        draw("ENDDAYPAUSE 0\r\nHOURCOL 0\r\nRADIUS 1\r\nBRRED x\r\n", line(1, 3, 0, "x"));
    ASSERT_TRUE(drawn.picture);
    EXPECT_EQ(drawn.picture->at(159, 151), 12);
    EXPECT_EQ(drawn.picture->count(12), 1u);
}

TEST(Dial, PausesAreFedFromStandardInputAndItsEndStopsTheRun) {
    const std::string three_days = line(1, 0, 0) + line(2, 0, 0) + line(3, 0, 0);
    // One key passes the first day's pause; the second pause meets the end of the input.
    const auto drawn = draw("HOURCOL 0\r\n", three_days, "x");
    EXPECT_EQ(drawn.run.status, 0);
    EXPECT_EQ(drawn.run.output, "");
    ASSERT_TRUE(drawn.picture);
    const auto& p = *drawn.picture;
    EXPECT_EQ(p.at(160, 300), Dot);
    EXPECT_EQ(p.at(185, 314), Dot);
    EXPECT_EQ(p.at(210, 328), Black);
}

TEST(Dial, FailuresAfterTheModeChange) {
    const auto empty = draw("ENDDAYPAUSE 0\r\n", "");
    EXPECT_EQ(empty.run.status, 255);
    EXPECT_EQ(without_call_site(empty.run.output), expected_report("Input past end of file"));
    ASSERT_TRUE(empty.picture);  // the mode was selected and the ring drawn
    EXPECT_EQ(empty.picture->count(Ring), 24u * 25);

    const auto text_mode = draw("SCREEN 0\r\n", line(1, 0, 0));
    EXPECT_EQ(text_mode.run.status, 255);
    EXPECT_EQ(without_call_site(text_mode.run.output), expected_report("Illegal function call"));
    EXPECT_FALSE(text_mode.picture);

    const auto refused = draw("SCREEN 5\r\n", line(1, 0, 0));
    EXPECT_EQ(refused.run.status, 255);
    EXPECT_EQ(without_call_site(refused.run.output), expected_report("Illegal function call"));
    EXPECT_FALSE(refused.picture);
}

TEST(Dial, TheBundledExampleDrawsThePictureInTheGuide) {
    // Every rounding shows in this picture: a changed pixel means the arithmetic changed.
    TempFolder folder;
    const std::filesystem::path examples = std::filesystem::path(DAYRING_SOURCE_DIR) / "examples";
    const auto run =
        run_program({.arguments = {"PC.LOG", "DAYRING.INI"},
                     .keys = std::string(16, 'y'),
                     .folder = examples,
                     .environment = {{"DAYRING_SNAPSHOT", (folder.path() / "snap.png").string()}}});
    EXPECT_EQ(run.status, 0);
    const auto drawn = read_png_picture(folder.path() / "snap.png");
    const auto guide =
        read_png_picture(std::filesystem::path(DAYRING_SOURCE_DIR) / "docs" / "example.png");
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(guide);
    EXPECT_EQ(drawn->pixels, guide->pixels);
    EXPECT_EQ(drawn->palette, guide->palette);
}

}  // namespace
}  // namespace dayring::testing
