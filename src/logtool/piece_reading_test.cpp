// One large file read as pieces on several threads gives, byte for byte, what one reader gives:
// random logs of every format the pieces take, with records running backwards near the pieces'
// edges by less and more than the window, lines without a time, a line longer than a piece,
// NUL and 1Ah bytes and dates that are none, read as pieces of a few hundred bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <tuple>

#include "logtool/piece_reading.h"
#include "logtool/tool_runner.h"
#include "tests/temp_folder.h"

namespace dayring::testing {
namespace {

using logtool::PieceLines;
using logtool::PieceReading;

// A civil time as each format writes it.
struct Stamp {
    int year, month, day, hour, minute, second, millis;
};

Stamp stamp_of(int64_t seconds, int millis) {
    const int64_t day = floor_div(seconds, 86400);
    const CivilDate date = civil_from_days(day);
    const int64_t in_day = seconds - day * 86400;
    return {static_cast<int>(date.year),
            date.month,
            date.day,
            static_cast<int>(in_day / 3600),
            static_cast<int>(in_day / 60 % 60),
            static_cast<int>(in_day % 60),
            millis};
}

constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Format {
    const char* name;
    std::function<std::string(const Stamp&, int64_t seconds)> time_text;
};

const std::vector<Format>& formats() {
    static const std::vector<Format> all = {
        {"iso8601",
         [](const Stamp& t, int64_t) {
             char text[64];
             std::snprintf(text, sizeof text,
                           "%04d-%02d-%02dT%02d:%02d:%02d.%03d+01:00 host app:", t.year, t.month,
                           t.day, t.hour, t.minute, t.second, t.millis);
             return std::string(text);
         }},
        {"syslog",
         [](const Stamp& t, int64_t) {
             char text[64];
             std::snprintf(text, sizeof text,
                           "%s %2d %02d:%02d:%02d host sshd[812]:", Months[t.month - 1], t.day,
                           t.hour, t.minute, t.second);
             return std::string(text);
         }},
        {"apache",
         [](const Stamp& t, int64_t) {
             char text[96];
             std::snprintf(text, sizeof text,
                           "192.0.2.7 - - [%02d/%s/%04d:%02d:%02d:%02d +0000] \"GET /", t.day,
                           Months[t.month - 1], t.year, t.hour, t.minute, t.second);
             return std::string(text);
         }},
        {"dayring",
         [](const Stamp& t, int64_t) {
             char text[64];
             std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", t.month, t.day,
                           t.year % 100, t.hour, t.minute, t.second);
             return std::string(text);
         }},
        {"json",
         [](const Stamp& t, int64_t) {
             char text[96];
             std::snprintf(text, sizeof text,
                           "{\"time\":\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\",\"msg\":\"", t.year,
                           t.month, t.day, t.hour, t.minute, t.second, t.millis);
             return std::string(text);
         }},
        {"epoch",
         [](const Stamp& t, int64_t seconds) {
             return std::to_string(seconds) + "." + std::to_string(100 + t.millis % 900);
         }},
    };
    return all;
}

// The shape of a random log: how its records run.
struct Shape {
    double backwards = 0.05;  // a record this often runs back, by one of back_by
    std::vector<int> back_by = {1, 2, 5, 30, 59, 61, 120, 3600};
    double untimed = 0.05;     // a line without a time
    double harmful = 0.02;     // a NUL or 1Ah byte in a line
    double impossible = 0.01;  // a date that is none
    double crlf = 0.2;         // CR LF line ends
    bool long_line = true;     // one line longer than a piece, without a line end for long
};

std::string random_log(const Format& format, std::mt19937& random, size_t lines,
                       const Shape& shape) {
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> step(0, 4);
    int64_t seconds = 1798035916;  // 2026-12-23
    std::string log;
    const std::string json_end = format.name == std::string("json") ? "\"}" : "";
    for (size_t i = 0; i < lines; ++i) {
        seconds += step(random);
        int64_t at = seconds;
        if (chance(random) < shape.backwards) at -= shape.back_by[random() % shape.back_by.size()];
        std::string line = format.time_text(stamp_of(at, static_cast<int>(i % 1000)), at);
        if (chance(random) < shape.impossible && format.name != std::string("epoch") &&
            format.name != std::string("json")) {
            // The 31st of a month of 30 days, where the format writes a day.
            const Stamp none = {2026, 11, 31, 10, 0, 0, 0};
            line = format.time_text(none, at);
        }
        std::string text = " message " + std::to_string(i) + " of " + std::to_string(random());
        if (chance(random) < shape.harmful) text.insert(3, 1, random() % 2 ? '\0' : '\x1a');
        if (shape.long_line && i == lines / 2) text += std::string(3000, 'x');
        log += line + text + json_end;
        log += chance(random) < shape.crlf ? "\r\n" : "\n";
        if (chance(random) < shape.untimed) log += "    continued " + std::to_string(i) + "\n";
        if (chance(random) < 0.01) log += "\n";
    }
    return log;
}

struct Case {
    std::vector<std::string> options;
    std::string piece_bytes;
};

// convert and its summary, on one thread and on four in small pieces, to a file and to a pipe
// (where the pieces go through rooms of pages of their own).
void expect_same_conversion(const std::filesystem::path& folder, const std::string& name,
                            const Case& each, const std::string& what) {
    std::vector<std::string> arguments = {"convert", "--summary"};
    arguments.insert(arguments.end(), each.options.begin(), each.options.end());
    arguments.push_back(name);
    const ToolRun one = run_tool({arguments, "", folder, {{"DAYRING_LOG_THREADS", "1"}}});
    ASSERT_EQ(one.status, 0) << what << one.errors;
    for (const bool to_pipe : {false, true}) {
        const ToolRun many =
            run_tool({arguments,
                      "",
                      folder,
                      {{"DAYRING_LOG_THREADS", "4"}, {"DAYRING_LOG_PIECE_BYTES", each.piece_bytes}},
                      to_pipe});
        const std::string where = what + (to_pipe ? " to a pipe" : " to a file");
        EXPECT_EQ(many.status, one.status) << where;
        EXPECT_EQ(many.errors, one.errors) << where;
        EXPECT_TRUE(many.output == one.output) << where << ": the outputs differ";
    }
}

TEST(PieceReading, ConvertGivesWhatOneReaderGivesOnRandomLogsOfEveryFormat) {
    TempFolder folder;
    std::mt19937 random(20261231);
    const std::vector<Case> cases = {
        {{}, "300"},
        {{"--reorder", "0"}, "256"},
        {{"--reorder", "2"}, "400"},
        {{"--reorder", "10"}, "1000"},
        {{"--reorder", "3600", "--since", "2026-12-23 10:30", "--until", "2026-12-24 02:00"},
         "700"},
        {{"--grep", "message [0-9]*[13579] ", "--exclude", "of 1"}, "512"},
        {{"--tz", "America/New_York"}, "333"},
    };
    for (const Format& format : formats()) {
        const std::string name = std::string(format.name) + ".log";
        folder.write(name, random_log(format, random, 1500, {}));
        for (const Case& each : cases)
            expect_same_conversion(folder.path(), name, each,
                                   name + " " + ::testing::PrintToString(each.options));
    }
}

TEST(PieceReading, EdgesOfTheFileAndOfTheLinesAreKept) {
    TempFolder folder;
    std::mt19937 random(7);
    const Format& iso = formats()[0];
    const Shape calm{0, {1}, 0, 0, 0, 0, false};
    const std::string body = random_log(iso, random, 400, calm);
    const std::vector<std::pair<std::string, std::string>> logs = {
        // Lines before the first record go in front of it.
        {"leading.log", "no time here\nnor here\n" + body},
        // The last line without its line end.
        {"unended.log", body + "2026-12-24T10:00:00.000+01:00 host app: last"},
        // No line end for much longer than a piece: the cut moves on to a line that starts a
        // record.
        {"long.log", body.substr(0, body.size() / 2) + std::string(5000, 'y') + "\n" +
                         body.substr(body.size() / 2)},
        // CR alone as the line end.
        {"cr.log",
         [&] {
             std::string text = body;
             for (char& c : text)
                 if (c == '\n') c = '\r';
             return text;
         }()},
        // NUL and 1Ah just before and after line ends.
        {"harmful.log",
         [&] {
             std::string text;
             for (char c : body) {
                 if (c == '\n') text += std::string("\x1a\0", 2);
                 text += c;
                 if (c == '\n') text += " \x1a";
             }
             return text;
         }()},
        // Half way, a drop far behind the window, then records a second apart running
        // backwards: late, one reader keeps them where they stand.
        {"dropped.log",
         [&] {
             std::string text;
             for (int i = 0; i < 400; ++i) {
                 const int64_t at = i < 200 ? 1798035916 + 10 * i : 1798035916 - i;
                 text += iso.time_text(stamp_of(at, 0), at) + " record " + std::to_string(i) + "\n";
             }
             return text;
         }()},
        // Every record after the first runs back by more than the window: none is moved.
        {"backwards.log",
         [&] {
             std::string text;
             for (int i = 0; i < 400; ++i) {
                 const int64_t at = 1798035916 - 100 * i;
                 text += iso.time_text(stamp_of(at, 0), at) + " record " + std::to_string(i) + "\n";
             }
             return text;
         }()},
    };
    for (const auto& [name, bytes] : logs) {
        folder.write(name, bytes);
        for (const char* piece : {"256", "600"})
            expect_same_conversion(folder.path(), name, {{}, piece}, name + " in " + piece);
    }
    // Lines too long to cut at, then, at the only place to cut, a drop far behind the window and
    // records a second apart running backwards: read again from there, they are late as one
    // reader finds them, not as a reader starting there would.
    std::string cut_at_drop;
    for (int i = 0; i < 50; ++i) {
        const int64_t at = 1798035916 + 10 * i;
        cut_at_drop += iso.time_text(stamp_of(at, 0), at) + std::string(5000, 'z') + "\n";
    }
    for (int i = 0; i < 50; ++i) {
        const int64_t at = 1798035916 - 5000 - i;
        cut_at_drop += iso.time_text(stamp_of(at, 0), at) + " late " + std::to_string(i) + "\n";
    }
    folder.write("drop.log", cut_at_drop);
    expect_same_conversion(folder.path(), "drop.log", {{}, "100000"}, "drop.log");
}

// Counted where they are read, in pieces small and large: lines placed with a time prefix, and
// lines already in the column layout counted where they lie in the reader's block, a log of
// several blocks so that pieces cross from one block to the next, and one over the night a
// zone's clock goes back.
TEST(PieceReading, RenderCountsAndSamplesAsOneReaderDoes) {
    TempFolder folder;
    std::mt19937 random(99);
    struct Log {
        std::string name;
        std::string bytes;
        const char* piece_bytes;
        std::string zone = "UTC";
    };
    std::vector<Log> logs;
    for (const auto& [format, lines, piece_bytes] :
         {std::tuple{formats()[0], 1500, "300"}, std::tuple{formats()[2], 1500, "300"},
          std::tuple{formats()[3], 1500, "300"}, std::tuple{formats()[3], 120000, "1500000"},
          std::tuple{formats()[0], 60000, "700000"}})
        logs.push_back({std::string(format.name) + std::to_string(lines) + ".log",
                        random_log(format, random, static_cast<size_t>(lines), {}), piece_bytes});
    std::string night;
    for (int64_t at = 1793491200; at < 1793516400; at += 7)  // 2026-11-01 00:00 to 07:00
        night += formats()[3].time_text(stamp_of(at, 0), at) + " message " +
                 std::to_string(at % 1000) + "\r\n";
    logs.push_back({"night.log", night, "2000", "America/New_York"});
    for (const Log& log : logs) {
        folder.write(log.name, log.bytes);
        for (const char* kind : {"csv", "html", "grep"}) {
            std::vector<std::string> arguments = {"render", "--rule", "RED=message 1", "--rule",
                                                  "GREEN=continued"};
            if (kind == std::string("html"))
                arguments.insert(arguments.end(), {"-o", "-", "--output-kind", "html"});
            else
                arguments.insert(arguments.end(), {"--write-counts", "-"});
            if (kind == std::string("grep"))
                arguments.insert(arguments.end(),
                                 {"--grep", "of [0-9]*[02468]$", "--reorder", "5"});
            arguments.push_back(log.name);
            const ToolRun one = run_tool(
                {arguments, "", folder.path(), {{"DAYRING_LOG_THREADS", "1"}, {"TZ", log.zone}}});
            const ToolRun many = run_tool({arguments,
                                           "",
                                           folder.path(),
                                           {{"DAYRING_LOG_THREADS", "3"},
                                            {"DAYRING_LOG_PIECE_BYTES", log.piece_bytes},
                                            {"TZ", log.zone}}});
            ASSERT_EQ(one.status, 0) << one.errors;
            EXPECT_EQ(many.status, 0) << many.errors;
            EXPECT_EQ(many.errors, one.errors);
            EXPECT_TRUE(many.output == one.output) << log.name << " " << kind << ": they differ";
        }
    }
}

// In the process: which pieces were taken as read, and what was read again as one.
struct PieceRun {
    std::string bytes;
    uint64_t taken = 0;
    uint64_t again = 0;
    bool in_pieces = false;
};

PieceRun read_as_pieces(const std::filesystem::path& path, int64_t reorder,
                        size_t piece_bytes = 512) {
    logtool::ReadRequest request;
    request.files = {path.string()};
    request.utc = true;
    request.reorder = reorder;
    logtool::ReadPlan plan = logtool::plan_reading(request);
    plan.threads = 4;
    plan.piece_bytes = piece_bytes;
    std::ostringstream err;
    logtool::LogInputs inputs(plan, err);
    PieceRun run;
    std::unique_ptr<PieceReading> pieces = logtool::read_in_pieces(inputs, plan, false);
    if (!pieces) return run;
    run.in_pieces = true;
    while (const PieceLines* piece = pieces->next()) run.bytes += piece->bytes();
    run.taken = pieces->pieces_taken();
    run.again = pieces->bytes_read_again();
    return run;
}

TEST(PieceReading, RecordsInOrderAreTakenAsReadAndThoseThatCrossAPieceAreReadAgain) {
    TempFolder folder;
    const Format& iso = formats()[0];
    std::string ordered, crossing;
    for (int i = 0; i < 2000; ++i) {
        const int64_t at = 1798035916 + 10 * i;
        ordered += iso.time_text(stamp_of(at, 0), at) + " record " + std::to_string(i) + "\n";
        // From far into the file on, every other record half the window late, which the
        // window moves: no place to cut leaves them all on one side.
        const int64_t late = i >= 1500 && i % 2 == 1 ? at - 35 : at;
        crossing += iso.time_text(stamp_of(late, 0), late) + " record " + std::to_string(i) + "\n";
    }
    const auto ordered_path = folder.write("ordered.log", ordered);
    const auto crossing_path = folder.write("crossing.log", crossing);

    const PieceRun in_order = read_as_pieces(ordered_path, 60);
    ASSERT_TRUE(in_order.in_pieces);
    EXPECT_GT(in_order.taken, 100u);
    EXPECT_EQ(in_order.again, 0u);

    const PieceRun crossed = read_as_pieces(crossing_path, 60);
    ASSERT_TRUE(crossed.in_pieces);
    EXPECT_GT(crossed.taken, 100u);
    EXPECT_GT(crossed.again, 0u);
    // What came out is what one reader gives.
    const ToolRun one = run_tool({{"convert", "--utc", crossing_path.string()},
                                  "",
                                  folder.path(),
                                  {{"DAYRING_LOG_THREADS", "1"}}});
    EXPECT_TRUE(crossed.bytes == one.output);
    // Without a window, nothing needs reading again.
    EXPECT_EQ(read_as_pieces(crossing_path, 0).again, 0u);
}

TEST(PieceReading, SmallFilesAndLogsOfStanzasAreReadAsTheyCome) {
    TempFolder folder;
    const auto small = folder.write("small.log", "2026-12-23T10:00:00Z one\n");
    EXPECT_FALSE(read_as_pieces(small, 60).in_pieces);
    std::string apt;
    for (int i = 0; i < 200; ++i)
        apt +=
            "Start-Date: 2026-12-23  10:00:00\nCommandline: apt install x\nEnd-Date: "
            "2026-12-23  10:00:01\n\n";
    EXPECT_FALSE(read_as_pieces(folder.write("history.log", apt), 60).in_pieces);
}

}  // namespace
}  // namespace dayring::testing

namespace dayring::testing {
namespace {

TEST(PieceReading, ACountOfThreadsOrABytesOfPiecesThatIsNoneIsAUsageError) {
    TempFolder folder;
    folder.write("one.log", "2026-12-23T10:00:00Z one\n");
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"DAYRING_LOG_THREADS", "0"},
                                                          {"DAYRING_LOG_THREADS", "9"},
                                                          {"DAYRING_LOG_THREADS", "two"},
                                                          {"DAYRING_LOG_PIECE_BYTES", "100"}}) {
        const ToolRun run = run_tool({{"convert", "one.log"}, "", folder.path(), {{name, value}}});
        EXPECT_EQ(run.status, 2) << name << "=" << value;
        EXPECT_NE(run.errors.find(name + "=" + value + ": a whole number"), std::string::npos)
            << run.errors;
    }
    const ToolRun one =
        run_tool({{"convert", "one.log"}, "", folder.path(), {{"DAYRING_LOG_THREADS", "8"}}});
    EXPECT_EQ(one.status, 0) << one.errors;
}

}  // namespace
}  // namespace dayring::testing

namespace dayring::testing {
namespace {

// A window that fills up gives its oldest records early; one reader's still holds records of the
// piece before, which go first, so that the piece's own go as from the piece's own window: the
// pieces stay as read, a record far into one put among those its window still holds.
TEST(PieceReading, AWindowThatFillsUpKeepsThePiecesAsRead) {
    TempFolder folder;
    std::string log;
    const auto line = [&](int64_t second, int micros, int i) {
        char text[64];
        std::snprintf(text, sizeof text, "%lld.%06d r%d\n",
                      static_cast<long long>(1798035916 + second), micros, i);
        log += text;
    };
    // A record a second, a piece's worth, then five thousand a second.
    int sparse = 0;
    while (log.size() < 3000000 - 200) line(sparse, 0, sparse), ++sparse;
    // The last of them fills the first piece to its end, so that the second starts with the
    // busy part and one reader still holds the quiet part's last minute there.
    const std::string last = std::to_string(1798035916 + sparse) + ".000000 r";
    log += last + std::string(3000000 - log.size() - last.size() - 1, 'x') + "\n";
    for (int j = 0; j < 150000; ++j) {
        if (j == 70000) line(sparse + 1, 0, -1);
        line(sparse + 1 + j / 5000, 1 + j % 5000, j);
    }
    folder.write("full.log", log);
    expect_same_conversion(folder.path(), "full.log", {{}, "3000000"}, "full.log");
    const PieceRun run = read_as_pieces(folder.path() / "full.log", 60, 3000000);
    std::fprintf(stderr, "taken %llu again %llu\n", (unsigned long long)run.taken,
                 (unsigned long long)run.again);
}

}  // namespace
}  // namespace dayring::testing
