// dayring-log render run as the real program on small logs whose pictures are known: the legend
// and titles read back from the SVG and, through pdftotext, from the PDF; the PNG probed where
// the layout puts a red spoke; a table of counts made by sqlite3 drawn as the log itself is; and
// the outputs and requests it refuses before reading anything.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/host_time_zone.h"
#include "program_runner.h"
#include "render/layout.h"
#include "tool_runner.h"

namespace dayring::logtool {
namespace {

using dayring::testing::FileArrivals;
using dayring::testing::run_tool;
using dayring::testing::TempFolder;
using dayring::testing::ToolRun;

// Monday 06:00 holds three records, one of them an error; Tuesday noon one warning.
const std::string WeekLog =
    "2026-03-09 06:00:01 disk error on C:\n"
    "2026-03-09 06:00:20 backup started\n"
    "2026-03-09 06:00:40 backup, \"nightly\" & more\n"
    "2026-03-10 12:00:00 warning: disk nearly full\n";
// Both lines end in CRLF, so a rule that kept the carriage return would not match the log's bare
// newlines. Of the four records in WeekLog one holds "error" and another "warning"; that makes 25%
// for each rule and leaves two records, 50%, to no rule.
const std::string Config = "PINK error\r\nYELLOW warning\r\n";

// Reads in binary so that pictures can be compared byte for byte. A file that cannot be opened
// gives an empty string instead of an error, so a test that compares two files needs another check
// that there was something in them.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Puts the subcommand in front, gives the program empty standard input and runs it in the
// temporary folder, which is why the tests can name their files without a path.
ToolRun render(const TempFolder& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "render");
    return run_tool({arguments, "", folder.path()});
}

// What a command prints, and its status.
std::pair<int, std::string> shell(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char piece[4096];
    size_t count;
    while ((count = std::fread(piece, 1, sizeof piece, pipe)) > 0) out.append(piece, count);
    // The loop has read to the end of the pipe, so the output is whole before pclose waits for the
    // command. The number is a wait status, not an exit code: exit 1 usually shows as 256. Compare
    // it with 0 and nothing else.
    return {::pclose(pipe), out};
}

TEST(Render, TheSvgAndThePdfCarryTheLegendTitlesAndHours) {
    TempFolder folder;
    folder.write("week.log", WeekLog);
    folder.write("rules.ini", Config);
    // No --output-kind is given, so the ending of the name chooses the format.
    for (const char* name : {"week.svg", "week.pdf"}) {
        const ToolRun run = render(folder, {"--rules", "rules.ini", "-o", name, "week.log"});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
    }
    const std::string svg = file_text(folder.path() / "week.svg");
    // The leading > and the closing tag pin a whole text element: "3 records" cannot be found
    // inside "13 records". The three records are Monday's, all in the minute 06:00, which is
    // therefore also its busiest with 3.
    for (const std::string text :
         {">\u201cerror\u201d  1 (25%)</text>", ">\u201cwarning\u201d  1 (25%)</text>",
          ">no rule  2 (50%)</text>", ">Mon 2026-03-09</text>", ">Tue 2026-03-10</text>",
          ">3 records</text>", ">busiest 06:00: 3</text>", ">week.log</text>", ">18</text>",
          ">2026-03-09 06:00 \u2013 2026-03-10 12:00  \u00b7  4 records  \u00b7  2 days</text>"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;

    const auto [status, pdf] =
        shell("pdftotext -raw '" + (folder.path() / "week.pdf").string() + "' -");
    ASSERT_EQ(status, 0);
    // The same texts as in the SVG but with single spaces, as pdftotext gives them, and without
    // tags to anchor them.
    for (const std::string text :
         {"\u201cerror\u201d 1 (25%)", "\u201cwarning\u201d 1 (25%)", "no rule 2 (50%)",
          "Mon 2026-03-09", "Tue 2026-03-10", "busiest 06:00: 3", "4 records"})
        EXPECT_NE(pdf.find(text), std::string::npos) << text << " in\n" << pdf;
}

TEST(Render, ThePngHasTheRuleColourWhereTheLayoutPutsTheSpoke) {
    TempFolder folder;
    folder.write("week.log", WeekLog);
    const ToolRun run =
        render(folder, {"--rule", "RED=error", "--scale", "linear", "-o", "week.png", "week.log"});
    ASSERT_EQ(run.status, 0) << run.errors;

    // Builds by hand the counts the program should reach from WeekLog, so that the layout can say
    // where to probe. Rule 1 is "error" and 0 is no rule; 4 is the colour number rule_colour takes
    // further down for RED. Minutes count from midnight: 360 is 06:00 and 720 is noon.
    render::Summary summary({{"error", 4}});
    const int64_t monday = days_from_civil(2026, 3, 9);
    summary.add(monday, 360, 1);
    summary.add(monday, 360, 0, 2);
    summary.add(monday + 1, 720, 0);
    // Just the scale is set, as on the command line above. The other defaults of the layout have
    // to agree with those of the command, or the points probed would miss the spoke.
    render::LayoutOptions options;
    options.scale = render::Scale::Linear;
    const render::Layout layout = render::lay_out(summary, options);
    const render::Dial& dial = layout.dials[0];

    cairo_surface_t* png =
        cairo_image_surface_create_from_png((folder.path() / "week.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 1600);
    // The layout's height may be a fraction; the image is rounded up to whole pixels to hold it.
    EXPECT_EQ(cairo_image_surface_get_height(png), static_cast<int>(std::ceil(layout.height)));
    const unsigned char* pixels = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    auto colour_at = [&](double x, double y) {
        // Cairo keeps such a pixel as a 32-bit word in the machine's own byte order, red in bits
        // 16 to 23, then green, then blue, so shifting works on either endianness. The stride is
        // in bytes, hence the 4 for a pixel's width; the coordinates are cut down to the pixel
        // they fall in.
        const auto* pixel = reinterpret_cast<const uint32_t*>(
            pixels + static_cast<int>(y) * stride + static_cast<int>(x) * 4);
        return render::Colour{static_cast<uint8_t>(*pixel >> 16), static_cast<uint8_t>(*pixel >> 8),
                              static_cast<uint8_t>(*pixel)};
    };
    // On the left of Monday's dial: red for the first third of the spoke (a unit), then grey.
    const double unit = dial.reach / 3;
    // 06:00 lies level with the centre, so the probes share one y and move inwards from the
    // radius. On the linear scale the busiest minute, with 3 records, fills the reach, and one
    // record is a third of it. Red runs from 0 to 1 unit and is probed at 0.5; grey runs from 1 to
    // 3 and is probed at 2; 3.3 is past the tip and shows the background.
    const double y = dial.centre.y;
    EXPECT_EQ(colour_at(dial.centre.x - dial.radius + unit / 2, y),
              render::rule_colour(4, render::Theme::Dark));
    EXPECT_EQ(colour_at(dial.centre.x - dial.radius + unit * 2, y),
              (render::Colour{170, 170, 170}));
    EXPECT_EQ(colour_at(dial.centre.x - dial.radius + unit * 3.3, y), layout.background);
    // The surface owns the pixels that colour_at reads, so it has to go after the last probe.
    cairo_surface_destroy(png);
}

TEST(Render, ATableOfCountsMadeBySqliteDrawsThePictureOfTheLog) {
    TempFolder folder;
    std::string log = WeekLog;
    // Adds five records a day, at 00, 05, 10, 15 and 20 hours, with "an error" at 05 and 15 and "a
    // warning" at the others. The minute changes with the day: :31 on the 11th, :30 on the 20th.
    // Hours are padded to two digits because the query cuts the line at fixed places.
    for (int day = 11; day <= 20; ++day)
        for (int hour = 0; hour < 24; hour += 5)
            log += "2026-03-" + std::to_string(day) + " " + (hour < 10 ? "0" : "") +
                   std::to_string(hour) + ":3" + std::to_string(day % 10) + ":00 request, took " +
                   (hour % 2 ? "an error" : "a warning") + "\n";
    folder.write("week.log", log);
    folder.write("rules.ini", Config);
    // Does in SQL what the program does with the rules: characters 1 to 10 are the day, 12 to 16
    // the minute, and the CASE tries the texts in the order of Config. An empty rule field stands
    // for no rule.
    const std::string query =
        "SELECT substr(line, 1, 10) AS day, substr(line, 12, 5) AS minute,"
        " CASE WHEN instr(line, 'error') THEN 'error' WHEN instr(line, 'warning') THEN 'warning'"
        " ELSE '' END AS rule, count(*) AS count FROM lines GROUP BY 1, 2, 3";
    // The import splits columns at the control character 037, which the log does not hold, so the
    // record with a comma and quotes stays one column. The table goes to a file; "done" is printed
    // if sqlite3 succeeded.
    const auto [status, out] =
        shell("cd '" + folder.path().string() +
              "' && sqlite3 :memory: -cmd 'CREATE TABLE lines(line TEXT);' -cmd '.mode ascii' "
              "-cmd '.separator \"\\037\" \"\\n\"' -cmd '.import week.log lines' -cmd '.mode csv' "
              "-cmd '.headers on' \"" +
              query + "\" > counts.csv && echo done");
    ASSERT_EQ(out, "done\n");
    for (const auto& [from, name] :
         {std::pair<std::vector<std::string>, std::string>{{"week.log"}, "log.svg"},
          {{"--counts", "counts.csv"}, "table.svg"}}) {
        // The title is fixed because it would otherwise come from the input's name, and the two
        // pictures could not be equal.
        std::vector<std::string> arguments = {"--rules",       "rules.ini", "--title", "week",
                                              "--typical-day", "-o",        name};
        arguments.insert(arguments.end(), from.begin(), from.end());
        const ToolRun run = render(folder, arguments);
        ASSERT_EQ(run.status, 0) << run.errors;
    }
    const std::string picture = file_text(folder.path() / "log.svg");
    EXPECT_NE(picture.find("Mon 2026-03-16"), std::string::npos);  // a calendar of 12 days
    // The search above also shows that the picture is not empty, so two unreadable files cannot
    // pass as equal here.
    EXPECT_EQ(file_text(folder.path() / "table.svg"), picture);

    // And the table render writes is the one sqlite3 made, in its own order.
    const ToolRun written =
        render(folder, {"--rules", "rules.ini", "--write-counts", "written.csv", "week.log"});
    // There is no -o here: writing the table is enough of a request, and no picture is asked for.
    ASSERT_EQ(written.status, 0) << written.errors;
    const ToolRun again =
        render(folder, {"--rules", "rules.ini", "--title", "week", "--typical-day", "-o",
                        "again.svg", "--counts", "written.csv"});
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(file_text(folder.path() / "again.svg"), picture);
}

TEST(Render, ARuleOfEmptyTextKeepsItsRecordsThroughATable) {
    // The empty rule, last, takes every record the error rule leaves: none is plain.
    TempFolder folder;
    folder.write("week.log", WeekLog);
    // The second rule is a colour, a space and no text. Its place matters: put first, it would
    // take the error record too.
    folder.write("rules.ini", "PINK error\r\nGREEN \r\n");
    // The list ends in -o, so the name that draw appends next becomes its value.
    const std::vector<std::string> drawn = {"--rules", "rules.ini", "--title", "week", "-o"};
    auto draw = [&](const std::string& name, const std::vector<std::string>& from) {
        std::vector<std::string> arguments = drawn;
        arguments.push_back(name);
        arguments.insert(arguments.end(), from.begin(), from.end());
        const ToolRun run = render(folder, arguments);
        // An ASSERT cannot be used in a lambda that returns a value. After a failed run the text
        // returned is that of whatever file is there, empty if none.
        EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
        return file_text(folder.path() / name);
    };
    const std::string picture = draw("log.svg", {"week.log"});
    EXPECT_NE(picture.find(">\u201c\u201d  3 (75%)</text>"), std::string::npos);
    EXPECT_NE(picture.find(">no rule  0 (0%)</text>"), std::string::npos);

    const ToolRun written =
        render(folder, {"--rules", "rules.ini", "--write-counts", "written.csv", "week.log"});
    ASSERT_EQ(written.status, 0) << written.errors;
    // A quoted empty field is the rule of empty text, while a bare empty field would mean no rule.
    // Without the quotes these three records would come back as plain.
    EXPECT_EQ(file_text(folder.path() / "written.csv"),
              "day,minute,rule,count\n"
              "2026-03-09,06:00,error,1\n"
              "2026-03-09,06:00,\"\",2\n"
              "2026-03-10,12:00,\"\",1\n");
    EXPECT_TRUE(draw("written.svg", {"--counts", "written.csv"}) == picture);

    // SQLite writes NULL as an empty field and '' as "" in CSV; in its tab-separated mode both
    // as an empty field, so there the empty rule is written as the two quotes themselves.
    const std::pair<std::string, std::string> modes[] = {{"csv", "''"}, {"tabs", "'\"\"'"}};
    for (const auto& [mode, empty_rule] : modes) {
        // instr finds an empty text in any line, so the second WHEN takes all that the first
        // leaves and the missing ELSE never yields NULL.
        const std::string query =
            "SELECT substr(line, 1, 10) AS day, substr(line, 12, 5) AS minute,"
            " CASE WHEN instr(line, 'error') THEN 'error' WHEN instr(line, '') THEN " +
            empty_rule + " END AS rule, count(*) AS count FROM lines GROUP BY 1, 2, 3";
        // The query goes through a file because in tabs mode it holds double quotes, which would
        // end the shell's quoted argument. The result of $(cat ...) is not parsed for quotes
        // again.
        folder.write("counts.sql", query);
        const std::string table = "sqlite-" + mode + ".txt";
        const auto [status, out] =
            shell("cd '" + folder.path().string() +
                  "' && sqlite3 :memory: -cmd 'CREATE TABLE lines(line TEXT);' -cmd '.mode ascii' "
                  "-cmd '.separator \"\\037\" \"\\n\"' -cmd '.import week.log lines' -cmd '.mode " +
                  mode + "' -cmd '.headers on' \"$(cat counts.sql)\" > " + table + " && echo done");
        ASSERT_EQ(out, "done\n");
        EXPECT_TRUE(draw(mode + ".svg", {"--counts", table}) == picture)
            << mode << ":\n"
            << file_text(folder.path() / table);
    }
}

TEST(Render, RefusesOutputsAndRequestsBeforeReading) {
    TempFolder folder;
    folder.write("week.log", WeekLog);
    std::filesystem::create_directory(folder.path() / "folder");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string error;  // the first line of standard error
    };
    // Status 2 is for a request that makes no sense as written, and 1 for a file that cannot be
    // read or written. Giving --output-kind gets a case past the check of the name's ending, so
    // that the check of the output file itself is reached.
    const Case cases[] = {
        {{"-o", "week.log", "week.log"},
         2,
         "dayring-log: -o week.log: name a .png, .svg, .pdf or .html file"},
        {{"--output-kind", "svg", "-o", "week.log", "week.log"},
         1,
         "dayring-log: week.log: cannot be written: a file this run reads"},
        {{"--output-kind", "png", "-o", "/dev/null", "week.log"},
         1,
         "dayring-log: /dev/null: cannot be written: not a regular file"},
        {{"-o", "folder", "--output-kind", "pdf", "week.log"},
         1,
         "dayring-log: folder: cannot be written: not a regular file"},
        {{"week.log"}, 2, "dayring-log: standard output needs --output-kind png|svg|pdf|html"},
        {{"--rule", "PURPLE=x", "-o", "a.png", "week.log"}, 2, "dayring-log: --rule PURPLE=x:"},
        {{"--tz", "Nowhere/City", "-o", "a.png", "week.log"},
         2,
         "dayring-log: --tz Nowhere/City: no such time zone"},
        {{"-F", "-o", "a.png", "week.log"}, 2, "dayring-log: -F follows the logs into an HTML"},
        {{"--width", "10", "-o", "a.png", "week.log"}, 2, "dayring-log: --width 10: 200 to"},
        {{"-o", "a.png", "missing.log"}, 1, "dayring-log: missing.log: cannot be read:"},
        {{"--counts", "missing.csv", "-o", "a.png"}, 1, "dayring-log: missing.csv: cannot be read"},
    };
    for (const Case& c : cases) {
        const ToolRun run = render(folder, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << "\n" << run.errors;
        EXPECT_EQ(run.errors.substr(0, c.error.size()), c.error) << run.errors;
        // With status 2 the first line break stands right before "usage:", so there is one line of
        // message and then the usage. With status 1 the first line break is the last character:
        // one line and nothing more.
        EXPECT_EQ(run.errors.find('\n'),
                  c.status == 2 ? run.errors.find("usage:") - 1 : run.errors.size() - 1)
            << run.errors;
    }
    // Some of the refused cases named the log or the folder as output; both must be as they were.
    EXPECT_EQ(file_text(folder.path() / "week.log"), WeekLog);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "folder"));
}

TEST(Render, StandardInAndOutAndCompressedLogs) {
    TempFolder folder;
    folder.write("week.log", WeekLog);
    ASSERT_EQ(shell("gzip -k '" + (folder.path() / "week.log").string() + "'").first, 0);
    // With neither a log nor -o named, the log comes from standard input and the picture goes to
    // standard output. --since drops Monday's three records and leaves Tuesday's one.
    const ToolRun piped =
        run_tool({{"render", "--output-kind", "svg", "--title", "t", "--since", "2026-03-10"},
                  WeekLog,
                  folder.path()});
    ASSERT_EQ(piped.status, 0) << piped.errors;
    EXPECT_NE(piped.output.find(">1 record</text>"), std::string::npos);
    EXPECT_EQ(piped.output.find("Mon 2026-03-09"), std::string::npos);
    const ToolRun compressed =
        render(folder, {"--output-kind", "svg", "-o", "-", "--title", "t", "week.log.gz"});
    ASSERT_EQ(compressed.status, 0) << compressed.errors;
    EXPECT_NE(compressed.output.find("  \u00b7  4 records  \u00b7  2 days</text>"),
              std::string::npos);
}

TEST(Render, FollowingRewritesThePageWholeAsTheLogGrows) {
    TempFolder folder;
    folder.write("live.log", "2026-03-09 06:00:01 started\n");
    // Made before the fork, so that the first page cannot arrive before anyone is waiting for it.
    FileArrivals arrivals(folder.path());
    const pid_t child = ::fork();
    // The child never returns into the test: exec replaces it, or _exit ends it without the
    // parent's cleanup, with 120 or 127 telling which step failed. The alarm survives exec and so
    // limits the child's life to 60 seconds even if a failed ASSERT below returns before the kill.
    if (child == 0) {
        if (::chdir(folder.path().c_str()) != 0) ::_exit(120);
        ::setenv("TZ", "UTC", 1);
        ::alarm(60);
        ::execl(DAYRING_LOG_PROGRAM, DAYRING_LOG_PROGRAM, "render", "-F", "--every", "0.2",
                "--rule", "RED=error", "-o", "live.html", "live.log", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(arrivals.wait_for("live.html", child));
    std::string page = file_text(folder.path() / "live.html");
    EXPECT_NE(page.find(">1 record</text>"), std::string::npos);
    // Rewrites come 0.2 seconds apart, but the page asks the browser to reload after a whole
    // second.
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"1\">"), std::string::npos);
    EXPECT_NE(page.find("<div id=\"written\">written 20"), std::string::npos);
    {
        // The block closes the stream, which flushes the record to the file before the wait
        // begins.
        std::ofstream log(folder.path() / "live.log", std::ios::app);
        log << "2026-03-09 06:01:00 an error\n";
    }
    // Each arrival is a whole page; the one that holds the new record comes soon after it.
    bool grown = false;
    // An arrival may be a rewrite from before the new record was read, so the loop goes on to the
    // next one. It ends with grown still false if wait_for gives up.
    while (!grown && arrivals.wait_for("live.html", child))
        grown =
            file_text(folder.path() / "live.html").find(">2 records</text>") != std::string::npos;
    EXPECT_TRUE(grown);
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace dayring::logtool
