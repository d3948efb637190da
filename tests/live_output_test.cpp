// What the program leaves for people besides the picture on the display: the snapshot of a log
// that stalls, numbered snapshots, the frame stream, the labels of a snapshot and the hint lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "png_picture.h"
#include "program_runner.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;

// A log line with the day in columns 4-5 and the time in columns 10-14.
std::string line(int day, int hour, int minute, const std::string& text = "ok") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "12/%02d/26 %02d:%02d:00 ", day, hour, minute);
    return buffer + text + "\r\n";
}

// Where the defaults put a record's dot on the first day (centre 160, 150, radius 150).
constexpr int MidnightX = 160, MidnightY = 300;  // 00:00, straight below the centre
constexpr int NoonX = 160, NoonY = 0;            // 12:00, at the top
constexpr uint8_t Dot = 7;

int exit_status(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a midnight record to the log and waits for the stall's snapshot, which holds it alone;
// then the noon record and the log's end: the run ends with 0 and the snapshot holds both.
void stall_then_end(int log, pid_t child, FileArrivals& arrivals, const fs::path& pictures) {
    const std::string first = line(1, 0, 0);
    ASSERT_EQ(::write(log, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(arrivals.wait_for("snap.png", child));
    const auto stalled = read_png_picture(pictures / "snap.png");
    ASSERT_TRUE(stalled);
    EXPECT_EQ(stalled->at(MidnightX, MidnightY), Dot);
    EXPECT_NE(stalled->at(NoonX, NoonY), Dot);

    const std::string rest = line(1, 12, 0);
    ASSERT_EQ(::write(log, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(log);
    EXPECT_EQ(exit_status(child), 0);
    const auto ended = read_png_picture(pictures / "snap.png");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->at(MidnightX, MidnightY), Dot);
    EXPECT_EQ(ended->at(NoonX, NoonY), Dot);
}

// The log comes through a FIFO whose writer stops after the first record: the picture drawn so
// far reaches the snapshot while the program waits, and the rest follows when the log goes on.
TEST(LiveLog, AStalledLogLeavesThePictureSoFarInTheSnapshot) {
    TempFolder folder, pictures;
    folder.write("day.ini", "ENDDAYPAUSE 0\r\n");
    const auto fifo = folder.path() / "live.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileArrivals arrivals(pictures.path());
    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, 0);
        ::dup2(nothing, 1);
        exec_program(folder.path(), {"live.log", "day.ini"},
                     {{"DAYRING_SNAPSHOT", (pictures.path() / "snap.png").string()}});
    }
    const int log = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(log, 0);
    stall_then_end(log, child, arrivals, pictures.path());
}

// The same with the log piped into standard input and named `-`: the pipe moved aside is a log
// whose reads wait like any other, so the stall still leaves the picture in the snapshot.
TEST(LiveLog, AStalledLogThroughStandardInputLeavesThePictureSoFarInTheSnapshot) {
    TempFolder folder, pictures;
    folder.write("day.ini", "ENDDAYPAUSE 0\r\n");
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    FileArrivals arrivals(pictures.path());
    const pid_t child = ::fork();
    if (child == 0) {
        // No controlling terminal: standard input, once the log is moved aside, is /dev/null.
        ::setsid();
        ::dup2(pipe_ends[0], 0);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, 1);
        exec_program(folder.path(), {"-", "day.ini"},
                     {{"DAYRING_SNAPSHOT", (pictures.path() / "snap.png").string()}});
    }
    ::close(pipe_ends[0]);
    const int log = pipe_ends[1];
    stall_then_end(log, child, arrivals, pictures.path());
}

// A log of mebibytes through a FIFO, read and matched on several threads: when its writer
// stalls, the snapshot of the wait holds every record written before, the last one included, and
// the run ends normally once the writer closes the log.
TEST(LiveLog, AStalledFifoReadOnSeveralThreadsLeavesEveryRecordBeforeTheStall) {
    TempFolder folder, pictures;
    folder.write("day.ini", "ENDDAYPAUSE 0\r\n");
    const auto fifo = folder.path() / "live.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileArrivals arrivals(pictures.path());
    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, 0);
        ::dup2(nothing, 1);
        exec_program(folder.path(), {"live.log", "day.ini"},
                     {{"DAYRING_SNAPSHOT", (pictures.path() / "snap.png").string()},
                      {"DAYRING_THREADS", "4"}});
    }
    // The child is reaped on every road out of the test; closing the log lets it end.
    int log = ::open(fifo.c_str(), O_WRONLY);
    struct Reaper {
        int& log;
        pid_t child;
        int status = -1;
        ~Reaper() {
            if (log >= 0) ::close(log);
            if (status < 0) exit_status(child);
        }
    } reaper{log, child};
    ASSERT_GE(log, 0);
    // Every minute of the morning in turn, midnight first, then noon last.
    std::string bulk;
    for (int minute = 0; bulk.size() < 3 * 1024 * 1024; minute = (minute + 1) % 720)
        bulk += line(1, minute / 60, minute % 60);
    bulk += line(1, 12, 0);
    for (std::string_view left = bulk; !left.empty();) {
        const ssize_t written = ::write(log, left.data(), left.size());
        ASSERT_GT(written, 0);
        left.remove_prefix(static_cast<size_t>(written));
    }
    // A stall while the writer was still at it, on a busy machine, may leave a snapshot before
    // the last record; the stall after it leaves one with it.
    bool all_before_the_stall = false;
    while (!all_before_the_stall && arrivals.wait_for("snap.png", child)) {
        const auto stalled = read_png_picture(pictures.path() / "snap.png");
        all_before_the_stall =
            stalled && stalled->at(MidnightX, MidnightY) == Dot && stalled->at(NoonX, NoonY) == Dot;
    }
    EXPECT_TRUE(all_before_the_stall);
    ::close(log);
    log = -1;
    reaper.status = exit_status(child);
    EXPECT_EQ(reaper.status, 0);
}

// Three days with a pause before days 2 and 3: the files are the pictures of the two pauses,
// of the final wait and of the end, numbered from 1; nothing else is written.
TEST(NumberedSnapshots, OnePerKeyWaitAndOneAtTheEnd) {
    TempFolder folder;
    folder.write("day.ini", "ENDDAYPAUSE 1\r\nXOFFSET 0\r\nYOFFSET 0\r\nHOURCOL 0\r\n");
    folder.write("day.log", line(1, 0, 0) + line(2, 6, 0) + line(3, 12, 0));
    const auto run = run_program({.arguments = {"day.log", "day.ini"},
                                  .keys = "abc",
                                  .folder = folder.path(),
                                  .environment = {{"DAYRING_SNAPSHOT", "day-%03d.png"}}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    std::vector<PngPicture> pictures;
    for (const char* name : {"day-001.png", "day-002.png", "day-003.png", "day-004.png"}) {
        auto picture = read_png_picture(folder.path() / name);
        ASSERT_TRUE(picture) << name;
        pictures.push_back(std::move(*picture));
    }
    EXPECT_FALSE(fs::exists(folder.path() / "day-005.png"));
    EXPECT_FALSE(fs::exists(folder.path() / "day-%03d.png"));
    // Left of the centre is 06:00, at the top 12:00.
    const auto dots = [](const PngPicture& p) {
        return std::vector<bool>{p.at(MidnightX, MidnightY) == Dot, p.at(10, 150) == Dot,
                                 p.at(NoonX, NoonY) == Dot};
    };
    EXPECT_EQ(dots(pictures[0]), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(dots(pictures[1]), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(dots(pictures[2]), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(pictures[3].pixels, pictures[2].pixels);
}

// The text chunks of a PNG, keyword and text, in file order.
std::vector<std::pair<std::string, std::string>> read_png_texts(const fs::path& path) {
    std::vector<std::pair<std::string, std::string>> texts;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return texts;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_textp chunks = nullptr;
        const int count = png_get_text(png, info, &chunks, nullptr);
        for (int n = 0; n < count; ++n)
            texts.emplace_back(
                chunks[n].key,
                std::string(chunks[n].text,
                            chunks[n].text_length ? chunks[n].text_length : chunks[n].itxt_length));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return texts;
}

// Two days, two rules (the second matching twice, the first never), one name with a code page
// 437 letter: the labels of the last snapshot tell it all.
TEST(SnapshotLabels, TheLogItsProgressAndEachRuleReadBack) {
    TempFolder folder;
    folder.write("day.ini",
                 "ENDDAYPAUSE 0\r\nBRRED disk \x81"
                 "ber\r\nYELLOW warn\r\n");
    folder.write("day.log",
                 line(1, 0, 0, "warn") + line(1, 0, 0) + line(1, 6, 30) + line(2, 12, 0, "warn"));
    const auto run = run_program({.arguments = {"day.log", "day.ini"},
                                  .folder = folder.path(),
                                  .environment = {{"DAYRING_SNAPSHOT", "snap.png"}}});
    EXPECT_EQ(run.status, 0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Log", "day.log"},
        {"Day", "02"},
        {"Records", "4"},
        {"Days", "2"},
        {"First minute", "12/01/26 00:00"},
        {"Last minute", "12/02/26 12:00"},
        {"Rule 1 colour", "BRRED"},
        {"Rule 1 text",
         "disk \xC3\xBC"
         "ber"},
        {"Rule 1 ticks", "0"},
        {"Rule 2 colour", "YELLOW"},
        {"Rule 2 text", "warn"},
        {"Rule 2 ticks", "2"},
    };
    EXPECT_EQ(read_png_texts(folder.path() / "snap.png"), expected);
}

// A log read from standard input (`-`) is named so in the labels and in the hint, though the
// program reads it through a path of its own.
TEST(SnapshotLabels, StandardInputIsNamedAsTyped) {
    TempFolder folder;
    folder.write("day.ini", "ENDDAYPAUSE 0\r\n");
    const auto run = run_program({.arguments = {"-", "day.ini"},
                                  .keys = "12/01/26 00:00 a\n12/01/26 06:00 b\n",
                                  .folder = folder.path(),
                                  .environment = {{"DAYRING_SNAPSHOT", "snap.png"}}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors.rfind("dayring: standard input has lines ending in LF without CR", 0), 0u)
        << run.errors;
    const auto texts = read_png_texts(folder.path() / "snap.png");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), (std::pair<std::string, std::string>{"Log", "standard input"}));
}

struct PpmFrame {
    int width = 0;
    int height = 0;
    std::string rgb;
};

// Reads the stream as a video tool does: P6 frames one after another, nothing between them.
std::vector<PpmFrame> read_ppm_frames(const std::string& bytes) {
    std::vector<PpmFrame> frames;
    size_t at = 0;
    while (at < bytes.size()) {
        PpmFrame frame;
        int maximum = 0;
        int consumed = 0;
        if (std::sscanf(bytes.c_str() + at, "P6 %d %d %d%n", &frame.width, &frame.height, &maximum,
                        &consumed) != 3 ||
            maximum != 255)
            return {};
        at += static_cast<size_t>(consumed) + 1;  // one white space byte before the pixels
        const size_t size = static_cast<size_t>(frame.width) * frame.height * 3;
        if (at + size > bytes.size()) return {};
        frame.rgb = bytes.substr(at, size);
        at += size;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The picture of a snapshot as RGB through its palette.
std::string rgb_of(const PngPicture& picture) {
    std::string rgb;
    for (const uint8_t index : picture.pixels)
        for (const uint8_t component : picture.palette[index]) rgb += static_cast<char>(component);
    return rgb;
}

// Seven records three hours apart, a frame each hour of the log's clock: three frames a gap
// (the quiet hours show the picture as it stands), one at the final wait and one at the end,
// which is the final snapshot. The stream is a FIFO, read as it is written.
TEST(FrameStream, FramesPacedByTheLogsClockAndWaitsTheLastOneTheFinalPicture) {
    TempFolder folder;
    folder.write("day.ini", "ENDDAYPAUSE 0\r\nSCREEN 13\r\nRADIUS 50\r\nSTARTY 100\r\n");
    std::string log;
    for (int minute = 0; minute < 7; ++minute) log += line(1, minute * 3, 0);
    folder.write("day.log", log);
    const auto fifo = folder.path() / "frames.ppm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string stream;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), {});
    });
    const auto run = run_program({.arguments = {"day.log", "day.ini"},
                                  .folder = folder.path(),
                                  .environment = {{"DAYRING_SNAPSHOT", "snap.png"},
                                                  {"DAYRING_FRAMES", "frames.ppm"},
                                                  {"DAYRING_FRAME_MINUTES", "60"}}});
    // Should the program never have opened the FIFO, a writer of our own, opened and closed at
    // once, lets the reader's open through to the end; held open, it would keep a reader that is
    // still draining the program's frames from ever seeing the end.
    const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    reader.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    const auto frames = read_ppm_frames(stream);
    ASSERT_EQ(frames.size(), 6u * 3 + 2);
    // The three hours of one gap: the picture before the next record, three times.
    EXPECT_TRUE(frames[3].rgb == frames[4].rgb && frames[4].rgb == frames[5].rgb);
    EXPECT_TRUE(frames[2].rgb != frames[3].rgb);
    const auto picture = read_png_picture(folder.path() / "snap.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(frames.back().width, 320);
    EXPECT_EQ(frames.back().height, 200);
    EXPECT_TRUE(frames.back().rgb == rgb_of(*picture));
    EXPECT_TRUE(frames.front().rgb != frames.back().rgb);
}

// A stream that cannot be written costs one line on standard error; the picture is that of a
// run without it, and the status 1 says an output asked for was never written. A bad pace is
// reported and the default stands.
TEST(FrameStream, AStreamThatCannotBeWrittenIsOneLineAndTheRunGoesOn) {
    TempFolder folder;
    folder.write("day.ini", "ENDDAYPAUSE 0\r\n");
    folder.write("day.log", line(1, 0, 0) + line(1, 6, 0));
    const auto run = run_program({.arguments = {"day.log", "day.ini"},
                                  .folder = folder.path(),
                                  .environment = {{"DAYRING_SNAPSHOT", "snap.png"},
                                                  {"DAYRING_FRAMES", "no/such/frames.ppm"},
                                                  {"DAYRING_FRAME_MINUTES", "0"}}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "dayring: DAYRING_FRAME_MINUTES=0 is not a whole number from 1 to 100000; using 10\n"
              "dayring: cannot write frame stream no/such/frames.ppm: No such file or directory\n");
    const auto picture = read_png_picture(folder.path() / "snap.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->at(MidnightX, MidnightY), Dot);
}

// The hint lines, on standard error only and exactly when they are due: nothing will be shown
// (the display chosen by the program came out as none and no file gets the picture), or the
// log is not in the column layout.
TEST(HintLines, OnlyWhenNothingIsShownOrTheLogIsNotInColumns) {
    struct Case {
        const char* what;
        std::string log;
        Environment environment;
        std::string hint;  // the start of the one line expected; empty: none
        std::string ini = "ENDDAYPAUSE 0\r\n";
    };
    const Environment automatic = {
        {"DAYRING_DISPLAY", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    auto with = [](Environment environment, std::pair<std::string, std::string> more) {
        environment.push_back(std::move(more));
        return environment;
    };
    const std::string columns = line(1, 0, 0) + line(1, 6, 0);
    const Case cases[] = {
        {"chosen none, nothing kept", columns, automatic, "dayring: nothing will be shown: "},
        {"chosen none, a snapshot", columns, with(automatic, {"DAYRING_SNAPSHOT", "s.png"}), ""},
        {"chosen none, a frame stream", columns, with(automatic, {"DAYRING_FRAMES", "f.ppm"}), ""},
        {"none asked for", columns, {}, ""},
        {"LF line ends",
         "12/01/26 00:00 a\n12/01/26 06:00 b\n",
         {},
         "dayring: day.log has lines ending in LF without CR"},
        {"gzip",
         std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\r\n", 12),
         {},
         "dayring: day.log starts with gzip data"},
        // A configuration from a Linux editor reads as one long line: no rule is used.
        {"configuration with LF line ends",
         columns,
         {},
         "dayring: day.ini has lines ending in LF without CR, which read as one long line, so "
         "none of its settings or rules is used; dayring-log check LOG day.ini",
         "ENDDAYPAUSE 0\nwarn RED\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("day.ini", c.ini);
        folder.write("day.log", c.log);
        const auto run = run_program({.arguments = {"day.log", "day.ini"},
                                      .folder = folder.path(),
                                      .environment = c.environment});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        if (c.hint.empty()) {
            EXPECT_EQ(run.errors, "");
        } else {
            EXPECT_EQ(run.errors.rfind(c.hint, 0), 0u) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            EXPECT_NE(run.errors.find(c.hint.find("nothing") != std::string::npos
                                          ? "DAYRING_SNAPSHOT=out.png"
                                          : "dayring-log c"),
                      std::string::npos);
        }
    }
}

// The report of a name that leads nowhere is the same for the log and the configuration; one
// line on standard error, after it, says which file it was, as typed.
TEST(HintLines, AMissingFileIsNamedAfterTheReport) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"day.log", "Missing.ini"}, "dayring: the configuration Missing.ini was not found\n"},
        {{"Gone.log", "day.ini"}, "dayring: the log Gone.log was not found\n"},
        {{"day.log", "no/such/day.ini"},
         "dayring: the configuration no/such/day.ini was not found\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempFolder folder;
        folder.write("day.ini", "ENDDAYPAUSE 0\r\n");
        folder.write("day.log", line(1, 0, 0));
        const auto run = run_program({.arguments = c.arguments,
                                      .folder = folder.path(),
                                      .environment = {{"DAYRING_DISPLAY", "none"}}});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output.rfind("\r\nFile not found in module DAYRING  at address ", 0) == 0 ||
                      run.output.rfind("\r\nPath not found in module DAYRING  at address ", 0) == 0,
                  true)
            << run.output;
        EXPECT_EQ(run.errors, c.line);
    }
}

}  // namespace
}  // namespace dayring::testing
