// The dial run inside the test's own process: the whole program through run_program_on over the
// in-memory hosts, its window a display that records what it was shown. The same pictures as the
// real program's, without starting a process and decoding a PNG for each case.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/program.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_streams.h"
#include "png_picture.h"
#include "program_runner.h"
#include "services/files/text_file.h"

namespace dayring::testing {
namespace {

// A picture as the display was shown it: the attributes and the colours shown for them.
struct ShownPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    std::array<Rgb8, 256> colours{};

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct DisplayRecord {
    std::string title;
    std::vector<std::string> calls;
    std::vector<ShownPicture> presented;  // one per key wait
};

class RecordingDisplay final : public Display {
  public:
    explicit RecordingDisplay(DisplayRecord& record) : record_(record) {}
    void open_mode(const Picture& picture) override {
        record_.calls.push_back("open " + std::to_string(picture.width) + "x" +
                                std::to_string(picture.height));
    }
    void drawing_progress(const Picture&) override {}
    void present_now(const Picture& picture) override {
        record_.calls.push_back("present");
        record_.presented.push_back({picture.width,
                                     picture.height,
                                     {picture.pixels.begin(), picture.pixels.end()},
                                     shown_colours(*picture.palette)});
    }
    void close() override { record_.calls.push_back("close"); }

  private:
    DisplayRecord& record_;
};

struct InProcessRun {
    int status = -1;
    std::string output;
    std::string errors;
    DisplayRecord display;
    int reads_on_other_threads = 0;  // of the in-memory files
};

// The program on DAY.LOG and DAY.INI in memory, redirected streams with the keys given, the
// recording display as its window.
InProcessRun run_in_process(const std::string& config, const std::string& log,
                            std::map<std::string, std::string> environment = {{"DAYRING_DISPLAY",
                                                                               "window"}},
                            MemoryFileOptions log_options = {}, unsigned processors = 1) {
    InProcessRun run;
    MemoryFileSystem file_system;
    file_system.current = "/run";
    file_system.add_file("/run/DAY.INI", config);
    file_system.add_file("/run/DAY.LOG", log, log_options);
    MemoryStreams streams(false, false);
    DisplayOpeners displays = DisplayOpeners::none();
    displays.open_window = [&run](const std::string& title, StandardStreams&,
                                  const dayring::Environment&) {
        run.display.title = title;
        return std::make_unique<RecordingDisplay>(run.display);
    };
    Host host{streams, file_system, dayring::Environment(std::move(environment)), displays,
              processors};
    const char* arguments[] = {"day.log", "day.ini"};
    run.status = run_program_on(host, arguments);
    run.output = streams.output;
    run.errors = streams.errors;
    run.reads_on_other_threads = file_system.reads_on_other_threads();
    EXPECT_EQ(file_system.open_handles(), 0);
    return run;
}

std::string line(int day, int hour, int minute) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "12/%02d/26 %02d:%02d:00 ok\r\n", day, hour, minute);
    return buffer;
}

constexpr uint8_t Dot = 7, Ring = 11;

TEST(InProcessDial, QuartersOfADayShowOnTheWindowAtTheFinalWait) {
    const auto run = run_in_process(
        "ENDDAYPAUSE 0\r\n", line(1, 0, 0) + line(1, 6, 0) + line(1, 12, 0) + line(1, 18, 0));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.display.title, "DAYRING - day.log");
    EXPECT_EQ(run.display.calls, (std::vector<std::string>{"open 640x480", "present", "close"}));
    ASSERT_EQ(run.display.presented.size(), 1u);
    const ShownPicture& p = run.display.presented[0];
    for (const auto& [x, y] : {std::pair{160, 300}, {160, 0}, {10, 150}, {310, 150}}) {
        EXPECT_EQ(p.at(x, y), Dot) << x << "," << y;
        EXPECT_EQ(p.at(x + 4, y + 4), Ring) << x << "," << y;
    }
    EXPECT_EQ(p.colours[Ring], (Rgb8{85, 255, 255}));
}

// A file is read on threads of its own and a pipe on one; a terminal (a character device, whose
// bytes are what a person types) is read on the drawing thread. All give the same pictures at
// the same waits.
TEST(InProcessDial, EveryLogButATerminalIsReadOnAThreadOfItsOwn) {
    std::string log;
    for (int day = 1; day <= 3; ++day)
        for (int minute = 0; minute < 24 * 60; minute += 7)
            log += line(day, minute / 60, minute % 60);
    const std::map<std::string, std::string> window{{"DAYRING_DISPLAY", "window"}};
    const auto file = run_in_process("ENDDAYPAUSE 0\r\n", log, window);
    const auto pipe =
        run_in_process("ENDDAYPAUSE 0\r\n", log, window, {.seekable = false, .piece = 4096});
    const auto terminal =
        run_in_process("ENDDAYPAUSE 0\r\n", log, window,
                       {.seekable = false, .character_device = true, .piece = 4096});
    EXPECT_GT(file.reads_on_other_threads, 0);
    EXPECT_GT(pipe.reads_on_other_threads, 0);
    EXPECT_EQ(terminal.reads_on_other_threads, 0);
    for (const auto* run : {&file, &pipe, &terminal}) {
        EXPECT_EQ(run->status, 0);
        EXPECT_EQ(run->errors, "");
    }
    for (const auto* run : {&pipe, &terminal}) {
        EXPECT_EQ(run->output, file.output);
        EXPECT_EQ(run->display.calls, file.display.calls);
        ASSERT_EQ(run->display.presented.size(), file.display.presented.size());
        for (size_t k = 0; k < file.display.presented.size(); ++k)
            EXPECT_EQ(run->display.presented[k].pixels, file.display.presented[k].pixels) << k;
    }
}

// However many threads read a file of many pieces, the run is the same: the pictures at the
// same waits, the same report and status, whether the run ends at the log's end, at a day change
// whose key wait meets the end of the keys, or at an error in the middle of the file; a value
// that is no number of threads is said on standard error and the default stands.
TEST(InProcessDial, EveryCountOfThreadsDrawsTheSameRun) {
    std::string log;
    for (int day = 1; day <= 3; ++day)
        for (int k = 0; k < 60000; ++k) {
            log += line(day, k / 2500 % 24, k % 60);
            if (k % 7 == 0) log.insert(log.size() - 2, " disk error");
        }
    std::string failing = log;
    failing.insert(failing.size() * 2 / 3, std::string(TextFiles::LongestLine + 1, 'z'));
    const std::string rules = "disk 12\r\nerror 14\r\n";
    struct Case {
        const char* name;
        std::string config;
        const std::string* log;
    };
    for (const Case& c : {Case{"whole", "ENDDAYPAUSE 0\r\n" + rules, &log},
                          Case{"keys end", "ENDDAYPAUSE 1\r\n" + rules, &log},
                          Case{"error", "ENDDAYPAUSE 0\r\n" + rules, &failing}}) {
        SCOPED_TRACE(c.name);
        const auto with_threads = [&](const char* threads) {
            return run_in_process(c.config, *c.log,
                                  {{"DAYRING_DISPLAY", "window"}, {"DAYRING_THREADS", threads}});
        };
        const auto one = with_threads("1");
        for (const char* threads : {"2", "3", "8", "0", "many"}) {
            SCOPED_TRACE(threads);
            const auto run = with_threads(threads);
            EXPECT_EQ(run.status, one.status);
            EXPECT_EQ(run.output, one.output);
            if (std::string(threads) == "0" || std::string(threads) == "many")
                EXPECT_EQ(run.errors.rfind("dayring: DAYRING_THREADS=", 0), 0u) << run.errors;
            else
                EXPECT_EQ(run.errors, one.errors);
            EXPECT_EQ(run.display.calls, one.display.calls);
            ASSERT_EQ(run.display.presented.size(), one.display.presented.size());
            for (size_t k = 0; k < one.display.presented.size(); ++k)
                EXPECT_EQ(run.display.presented[k].pixels, one.display.presented[k].pixels) << k;
        }
        EXPECT_EQ(one.status, c.log == &failing ? 255 : 0) << one.output << one.errors;
    }
}

// Unless told, as many threads read as the host has processors for the program, at most 8.
TEST(InProcessDial, TheDefaultThreadsFollowTheHostsProcessors) {
    for (const auto& [processors, used] :
         {std::pair(1u, "1"), std::pair(3u, "3"), std::pair(8u, "8"), std::pair(64u, "8")}) {
        SCOPED_TRACE(processors);
        const auto run = run_in_process(
            "ENDDAYPAUSE 0\r\n", line(1, 10, 0),
            {{"DAYRING_DISPLAY", "window"}, {"DAYRING_THREADS", "many"}}, {}, processors);
        EXPECT_EQ(run.errors,
                  "dayring: DAYRING_THREADS=many is not a whole number from 1 to 64; using " +
                      std::string(used) + "\n");
    }
}

// The bundled example, drawn in process, is the real program's snapshot pixel for pixel.
TEST(InProcessDial, TheExampleMatchesTheRealProgramsSnapshot) {
    const auto read = [](const char* name) {
        std::ifstream file(std::string(DAYRING_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string config = read("DAYRING.INI");
    const std::string log = read("PC.LOG");
    ASSERT_FALSE(log.empty());

    TempFolder folder;
    folder.write("DAY.INI", config);
    folder.write("DAY.LOG", log);
    const ProgramRun real = run_program({.arguments = {"day.log", "day.ini"},
                                         .folder = folder.path(),
                                         .environment = {{"DAYRING_SNAPSHOT", "snap.png"}}});
    const auto snapshot = read_png_picture(folder.path() / "snap.png");
    ASSERT_TRUE(snapshot.has_value());

    const auto run = run_in_process(config, log);
    EXPECT_EQ(run.status, real.status);
    EXPECT_EQ(run.output, real.output);
    ASSERT_FALSE(run.display.presented.empty());
    const ShownPicture& last = run.display.presented.back();
    ASSERT_EQ(last.width, snapshot->width);
    ASSERT_EQ(last.height, snapshot->height);
    EXPECT_TRUE(last.pixels == snapshot->pixels);
    for (size_t i = 0; i < snapshot->palette.size(); ++i) {
        const auto& entry = snapshot->palette[i];
        EXPECT_EQ(last.colours[i], (Rgb8{entry[0], entry[1], entry[2]})) << i;
    }
}

// The host's own messages go to standard error of its streams, in memory as on a terminal.
TEST(InProcessHost, MessagesGoToTheHostsStandardError) {
    struct Case {
        std::map<std::string, std::string> environment;
        int status;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {{{"DAYRING_ADAPTER", "svga"}, {"DAYRING_DISPLAY", "none"}},
         0,
         "dayring: DAYRING_ADAPTER=svga is not a known adapter; using vga\n"},
        // Chosen by the program, the display comes out as none: that is said too.
        {{{"DAYRING_DISPLAY", "wall"}},
         0,
         "dayring: DAYRING_DISPLAY=wall is not window, terminal or none; choosing by itself\n"
         "dayring: nothing will be shown: no graphical display, and standard output is not a "
         "terminal; DAYRING_SNAPSHOT=out.png writes the picture to a file, or run it on a "
         "desktop or in a terminal\n"},
        {{{"DAYRING_DISPLAY", "terminal"}},
         255,
         "dayring: cannot open the display: no terminal on this host\n"},
        {{{"DAYRING_DISPLAY", "none"}, {"DAYRING_SNAPSHOT", "/no/such/folder/snap.png"}},
         1,
         "dayring: cannot write snapshot /no/such/folder/snap.png: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto run = run_in_process("ENDDAYPAUSE 0\r\n", line(1, 0, 0), c.environment);
        EXPECT_EQ(run.status, c.status) << c.errors;
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.output, "");
    }
}

// Whether the program chooses the display or is told which, every opener is handed the host's
// environment: it alone says where a display server or what terminal there is.
TEST(InProcessHost, EveryDisplayOpenerIsHandedTheHostsEnvironment) {
    struct Case {
        std::string display;  // DAYRING_DISPLAY, empty: unset
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"", {"window? :7", "terminal xterm-kitty"}},
        {"window", {"window :7"}},
        {"terminal", {"terminal xterm-kitty"}},
    };
    for (const auto& c : cases) {
        MemoryFileSystem file_system;
        file_system.current = "/run";
        file_system.add_file("/run/DAY.INI", "ENDDAYPAUSE 0\r\n");
        file_system.add_file("/run/DAY.LOG", line(1, 0, 0));
        MemoryStreams streams(true, true);
        std::map<std::string, std::string> variables = {{"DISPLAY", ":7"}, {"TERM", "xterm-kitty"}};
        if (!c.display.empty()) variables["DAYRING_DISPLAY"] = c.display;
        const auto seen = [](const dayring::Environment& environment, const char* name) {
            return environment.variable(name).value_or("(unset)");
        };
        std::vector<std::string> asked;
        DisplayRecord record;
        DisplayOpeners displays;
        displays.window_available = [&](const dayring::Environment& environment) {
            asked.push_back("window? " + seen(environment, "DISPLAY"));
            return false;
        };
        displays.open_window = [&](const std::string&, StandardStreams&,
                                   const dayring::Environment& environment) {
            asked.push_back("window " + seen(environment, "DISPLAY"));
            return std::make_unique<RecordingDisplay>(record);
        };
        displays.open_terminal = [&](const dayring::Environment& environment) {
            asked.push_back("terminal " + seen(environment, "TERM"));
            return std::make_unique<RecordingDisplay>(record);
        };
        Host host{streams, file_system, dayring::Environment(std::move(variables)), displays};
        const char* arguments[] = {"day.log", "day.ini"};
        EXPECT_EQ(run_program_on(host, arguments), 0) << c.display;
        EXPECT_EQ(asked, c.asked) << c.display;
        EXPECT_EQ(record.calls, (std::vector<std::string>{"open 640x480", "present", "close"}))
            << c.display;
    }
}

}  // namespace
}  // namespace dayring::testing
