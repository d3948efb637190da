/*
 * Runs read_configuration on configuration texts held in memory and compares the settings, pattern
 * rules and run-time error that come back. Most cases pass through read_file, which builds a fresh
 * file system per call, so no case sees what another left behind. Tables pair a file's bytes with
 * the expected settings or error number, and the remaining tests look at rule order, rule count,
 * long lines and a missing file.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory/memory_file_system.h"
#include "services/text/run_error.h"

namespace dayring {
namespace {

using namespace std::string_literals;

// What reading a configuration file gave: the settings and rules, or the run-time error.
struct Outcome {
    Settings settings;
    PatternList patterns;
    // Stays 0 when no RunError was raised.
    int error = 0;
    bool closed = false;
};

// The file is stored under an upper-case rooted path and opened by a bare lower-case name, so
// these cases also depend on the lookup matching the two.
Outcome read_file(const std::string& bytes) {
    MemoryFileSystem file_system;
    file_system.add_file("/DAYRING.INI", bytes);
    TextFiles files(file_system);
    Outcome outcome;
    outcome.settings.radius = -1;  // shows that the defaults are set first
    // A leftover rule: if the list were not cleared first, the counts and the rule order checked
    // below would be off by one.
    outcome.patterns.add(PatternRule{Text("stale"), 1});
    try {
        read_configuration(Text("dayring.ini"), files, outcome.settings, outcome.patterns);
    } catch (const RunError& error) {
        outcome.error = error.number;
    }
    // Asked while files still exists. After an error raised by a line the channel has not been
    // closed, as close_file comes only after the last line.
    outcome.closed = !files.is_open(FileChannel);
    return outcome;
}

// Starts from the defaults, so a case states only the fields its file changes and the comparison
// also catches a key that alters another field.
Settings with(const std::function<void(Settings&)>& change) {
    Settings settings;
    change(settings);
    return settings;
}

struct SettingsCase {
    std::string file;
    Settings settings;
};

// Halves round to even: 99.5 gives 100 and 98.5 gives 98. Blanks inside a number are passed over,
// so "1 50" is 150. With leading blanks the first blank is at position 1, which leaves an empty
// key that matches nothing. A colour name as a value has no digits and reads as 0, and a repeated
// key keeps its last value.
const SettingsCase SettingsCases[] = {
    {"RADIUS 100", with([](Settings& s) { s.radius = 100; })},
    {"radius 100\r\n", with([](Settings& s) { s.radius = 100; })},
    {"RADIUS 100 ; bigger\r\n", with([](Settings& s) { s.radius = 100; })},
    {"RADIUS 99.5", with([](Settings& s) { s.radius = 100; })},
    {"RADIUS 98.5", with([](Settings& s) { s.radius = 98; })},
    {"RADIUS -0.5", with([](Settings& s) { s.radius = 0; })},
    {"RADIUS 1 50", with([](Settings& s) { s.radius = 150; })},
    {"RADIUS &H64", with([](Settings& s) { s.radius = 100; })},
    {"RADIUS 1E2", with([](Settings& s) { s.radius = 100; })},
    {"RADIUS big", with([](Settings& s) { s.radius = 0; })},
    {"RADIUS 100\t", with([](Settings& s) { s.radius = 100; })},
    {"ASPECT 0.75", with([](Settings& s) { s.aspect = 0.75f; })},
    {"ASPECT 0.1", with([](Settings& s) { s.aspect = 0.1f; })},
    {"  RADIUS 100", Settings{}},
    {"; RADIUS 100", Settings{}},
    {"COLOR 3", Settings{}},
    {"   \r\n\r\nRADIUS 7", with([](Settings& s) { s.radius = 7; })},
    {"LINECOLOR YELLOW", with([](Settings& s) { s.line_color = 0; })},
    {"ENDDAYPAUSE 2", with([](Settings& s) { s.end_day_pause = 2; })},
    {"RADIUS 1\r\nRADIUS 2\rRADIUS 3", with([](Settings& s) { s.radius = 3; })},
    // A bare LF ends no line: the value runs on and the number stops at its first letter.
    {"SCREEN 12\nRADIUS 100\nSTARTX 5\n", with([](Settings& s) { s.screen = 12; })},
    {"SCREEN 9\r\nASPECT .5\r\nRADIUS 80\r\nRADIUSCHG -3\r\nSTARTX 100\r\nSTARTY 90\r\n"
     "XOFFSET 30\r\nYOFFSET 20\r\nLINECOLOR 15\r\nHOURCOL 14\r\nOLDHOURCOL 8\r\n"
     "ENDDAYCLEAR 1\r\nENDDAYPAUSE 0\r\n",
     Settings{9, 0.5f, 80, -3, 100, 90, 30, 20, 15, 14, 8, 1, 0}},
};

TEST(ReadConfiguration, SettingsFromDefaultsAndKeys) {
    for (const auto& c : SettingsCases) {
        SCOPED_TRACE(c.file);
        const Outcome outcome = read_file(c.file);
        EXPECT_EQ(outcome.error, 0);
        EXPECT_EQ(outcome.settings, c.settings);
        EXPECT_EQ(outcome.patterns.count(), 0);
        EXPECT_TRUE(outcome.closed);
    }
}

// The values are positional, in the order Settings declares its fields; reordering those means
// reordering these and the full case above.
TEST(ReadConfiguration, DefaultsAreTheClassicDial) {
    const Settings s;
    EXPECT_EQ(s, (Settings{12, 1.0f, 150, 0, 160, 150, 25, 14, 7, 11, 0, 0, 1}));
}

// Repeated rules are kept, and "RED " has a blank after its key, so it adds an empty pattern
// instead of failing. Only the key is upper-cased. Trimming takes blanks but not tabs, hence the
// tab left at the end of the GREEN pattern.
TEST(ReadConfiguration, ColourLinesAddRulesInFileOrder) {
    const Outcome outcome = read_file(
        "YELLOW disk error\r\n"
        "yellow disk error\r\n"
        "RED \r\n"
        "BrWhite  Case Kept  ; not part of it\r\n"
        "GREEN a\tb\t\r\n"
        "BLACK 0\r\nBLUE 1\r\nCYAN 3\r\nMAGENTA 5\r\nBROWN 6\r\nWHITE 7\r\nGRAY 8\r\n"
        "BRBLUE 9\r\nBRGREEN 10\r\nBRCYAN 11\r\nBRRED 12\r\nPINK 13");
    ASSERT_EQ(outcome.error, 0);
    const std::vector<PatternRule> expected = {
        {Text("disk error"), 14}, {Text("disk error"), 14}, {Text(""), 4},
        {Text("Case Kept"), 15},  {Text("a\tb\t"), 2},      {Text("0"), 0},
        {Text("1"), 1},           {Text("3"), 3},           {Text("5"), 5},
        {Text("6"), 6},           {Text("7"), 7},           {Text("8"), 8},
        {Text("9"), 9},           {Text("10"), 10},         {Text("11"), 11},
        {Text("12"), 12},         {Text("13"), 13},
    };
    EXPECT_EQ(std::vector<PatternRule>(outcome.patterns.begin(), outcome.patterns.end()), expected);
    EXPECT_EQ(outcome.settings, Settings{});
}

TEST(ReadConfiguration, MoreThanAHundredRulesAreKept) {
    std::string file;
    for (int i = 1; i <= 150; ++i) file += "RED p" + std::to_string(i) + "\r\n";
    const Outcome outcome = read_file(file);
    ASSERT_EQ(outcome.patterns.count(), 150);
    // Rules count from 1, so this is the first one past a hundred.
    EXPECT_EQ(outcome.patterns.rule(101).pattern, "p101");
    EXPECT_EQ(outcome.patterns.rule(150).pattern, "p150");
}

TEST(ReadConfiguration, ALongPatternLine) {
    // With "PINK " the line has 30005 characters, which still fits the int16_t positions
    // handle_line computes.
    const std::string pattern(30000, 'q');
    const Outcome outcome = read_file("PINK " + pattern + "\r\n");
    ASSERT_EQ(outcome.patterns.count(), 1);
    EXPECT_EQ(outcome.patterns.rule(1).pattern.view(), pattern);
}

struct FailureCase {
    std::string file;
    ErrorNumber error;
};

// An empty file fails because a line is read before the end is tested, and a leading 1A byte ends
// the text just as early. Without a blank the search gives 0 and the key length becomes -1;
// "RADIUS;note" gets there once its comment is cut. 32768 and -32769 lie one step outside int16_t,
// and 1E39 exceeds the largest float.
const FailureCase FailureCases[] = {
    {"", ErrorNumber::InputPastEndOfFile},
    {"\x1A"
     "RADIUS 100",
     ErrorNumber::InputPastEndOfFile},
    {"RADIUS", ErrorNumber::IllegalFunctionCall},
    {"RADIUS;note", ErrorNumber::IllegalFunctionCall},
    {"RADIUS 100\r\nSCREEN", ErrorNumber::IllegalFunctionCall},
    {"RADIUS 32768", ErrorNumber::Overflow},
    {"RADIUS -32769", ErrorNumber::Overflow},
    {"ASPECT 1E39", ErrorNumber::Overflow},
    {"RADIUS 12.5%", ErrorNumber::TypeMismatch},
};

TEST(ReadConfiguration, FailuresEndTheProgram) {
    for (const auto& c : FailureCases) {
        SCOPED_TRACE(c.file);
        // Only the error number is compared, since lines before the failing one have already
        // changed the settings.
        EXPECT_EQ(read_file(c.file).error, static_cast<int>(c.error));
    }
}

// Sets up its own empty file system because read_file always adds the file.
TEST(ReadConfiguration, AMissingFileIsNotFound) {
    MemoryFileSystem file_system;
    TextFiles files(file_system);
    Settings settings;
    PatternList patterns;
    try {
        read_configuration(Text("NONE.INI"), files, settings, patterns);
        FAIL();
    } catch (const RunError& error) {
        EXPECT_EQ(error.number, static_cast<int>(ErrorNumber::FileNotFound));
    }
}

}  // namespace
}  // namespace dayring
