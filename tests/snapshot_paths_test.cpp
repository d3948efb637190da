// Where the real program's snapshot may go: never over one of its inputs, whatever the name
// that leads there, never over a device or a FIFO; a symbolic link's target is what gets
// replaced. A file-size limit makes a snapshot fail like any other write, and a signal that
// ends the program in the middle of a snapshot leaves no temporary file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "png_picture.h"
#include "program_runner.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;

const std::string Config = "RADIUS 100\r\n";
const std::string TwoDays = "12/01/26 00:00 a\r\n12/02/26 00:00 b\r\n";

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Names in the folder (and below) that a snapshot left half-done.
std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".dayring-"))
            left.push_back(entry.path().string());
    return left;
}

size_t lines_in(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct PathCase {
    const char* what;
    // Makes what the snapshot path names in the folder; gives the path.
    std::function<fs::path(const fs::path& folder)> make;
    // Holds afterwards for what the path named.
    std::function<void(const fs::path& folder, const fs::path& path)> check;
};

fs::path snapshot_name(const fs::path& folder) { return folder / "snap.png"; }

void log_unchanged(const fs::path& folder, const fs::path&) {
    EXPECT_EQ(contents(folder / "pc.log"), TwoDays);
    EXPECT_EQ(contents(folder / "day.ini"), Config);
}

// The refused paths: one line on standard error, the status 1 of a run whose picture file was
// never written, the inputs and what the path names as they were.
TEST(SnapshotPaths, AnInputADeviceOrAFifoIsRefusedWithOneLineAndTheRunGoesOn) {
    const PathCase cases[] = {
        {"the log itself", [](const fs::path& folder) { return folder / "pc.log"; }, log_unchanged},
        {"the configuration under another name, a hard link",
         [](const fs::path& folder) {
             fs::create_hard_link(folder / "day.ini", folder / "other.png");
             return folder / "other.png";
         },
         log_unchanged},
        {"a symbolic link to the log",
         [](const fs::path& folder) {
             fs::create_symlink("pc.log", folder / "snap.png");
             return snapshot_name(folder);
         },
         [](const fs::path& folder, const fs::path& path) {
             log_unchanged(folder, path);
             EXPECT_TRUE(fs::is_symlink(path));
         }},
        {"a character device",
         [](const fs::path& folder) {
             // A node of its own where one can be made (the null device's numbers), else
             // the null device itself.
             const fs::path node = folder / "device";
             if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return node;
             return fs::path("/dev/null");
         },
         [](const fs::path&, const fs::path& path) {
             struct stat status {};
             ASSERT_EQ(::lstat(path.c_str(), &status), 0);
             EXPECT_TRUE(S_ISCHR(status.st_mode));
             EXPECT_TRUE(temporaries_in(path.parent_path() == "/dev" ? fs::path("/dev")
                                                                     : path.parent_path())
                             .empty());
         }},
        {"a FIFO",
         [](const fs::path& folder) {
             const fs::path fifo = folder / "snap.fifo";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         [](const fs::path&, const fs::path& path) { EXPECT_TRUE(fs::is_fifo(path)); }},
        {"a folder",
         [](const fs::path& folder) {
             fs::create_directory(folder / "pictures");
             return folder / "pictures";
         },
         [](const fs::path&, const fs::path& path) { EXPECT_TRUE(fs::is_directory(path)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("day.ini", Config);
        folder.write("pc.log", TwoDays);
        const fs::path path = c.make(folder.path());
        // Empty input: the day-change wait ends the run normally, after two snapshots.
        const auto run = run_program({.arguments = {"pc.log", "day.ini"},
                                      .folder = folder.path(),
                                      .environment = {{"DAYRING_SNAPSHOT", path.string()}}});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(lines_in(run.errors), 1u) << run.errors;
        EXPECT_EQ(run.errors.rfind("dayring: cannot write snapshot " + path.string() + ": ", 0), 0u)
            << run.errors;
        c.check(folder.path(), path);
        EXPECT_EQ(temporaries_in(folder.path()), std::vector<std::string>{});
    }
}

// A symbolic link, relative or absolute, or a chain of them: the final target is replaced by
// the picture, the links stay links; a link to nothing makes its target.
TEST(SnapshotPaths, ASymbolicLinkIsFollowedAndItsTargetReplaced) {
    struct LinkCase {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        const char* target;
        bool target_exists;
    };
    const LinkCase cases[] = {
        {"relative", {{"snap.png", "real.png"}}, "real.png", true},
        {"into a folder", {{"snap.png", "pictures/real.png"}}, "pictures/real.png", true},
        {"a chain",
         {{"snap.png", "middle.png"}, {"middle.png", "pictures/real.png"}},
         "pictures/real.png",
         true},
        {"to nothing yet", {{"snap.png", "pictures/new.png"}}, "pictures/new.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("day.ini", Config);
        folder.write("pc.log", TwoDays);
        fs::create_directory(folder.path() / "pictures");
        const fs::path target = folder.path() / c.target;
        if (c.target_exists) std::ofstream(target) << "an older picture";
        for (const auto& [name, to] : c.links) fs::create_symlink(to, folder.path() / name);
        const auto run = run_program(
            {.arguments = {"pc.log", "day.ini"},
             .folder = folder.path(),
             .environment = {{"DAYRING_SNAPSHOT", (folder.path() / "snap.png").string()}}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        for (const auto& [name, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(folder.path() / name)) << name;
            EXPECT_EQ(fs::read_symlink(folder.path() / name), to);
        }
        const auto picture = read_png_picture(target);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, 640);
        EXPECT_EQ(temporaries_in(folder.path()), std::vector<std::string>{});
    }
}

// The frame stream under the same rule: an input, a folder or a device is refused with one
// line, and the drawing goes on to the picture of a run without a stream, ending with status 1.
TEST(FrameStreamPaths, AnInputAFolderOrADeviceIsRefusedWithOneLineAndTheDrawingGoesOn) {
    TempFolder reference;
    reference.write("day.ini", Config);
    reference.write("pc.log", TwoDays);
    const auto without = run_program({.arguments = {"pc.log", "day.ini"},
                                      .folder = reference.path(),
                                      .environment = {{"DAYRING_SNAPSHOT", "snap.png"}}});
    ASSERT_EQ(without.status, 0);
    const auto expected = read_png_picture(reference.path() / "snap.png");
    ASSERT_TRUE(expected);

    const PathCase cases[] = {
        {"the log itself", [](const fs::path& folder) { return folder / "pc.log"; }, log_unchanged},
        {"the configuration under another name, a hard link",
         [](const fs::path& folder) {
             fs::create_hard_link(folder / "day.ini", folder / "frames.ppm");
             return folder / "frames.ppm";
         },
         log_unchanged},
        {"a symbolic link to the log",
         [](const fs::path& folder) {
             fs::create_symlink("pc.log", folder / "frames.ppm");
             return folder / "frames.ppm";
         },
         [](const fs::path& folder, const fs::path& path) {
             log_unchanged(folder, path);
             EXPECT_TRUE(fs::is_symlink(path));
         }},
        {"a folder",
         [](const fs::path& folder) {
             fs::create_directory(folder / "frames");
             return folder / "frames";
         },
         [](const fs::path&, const fs::path& path) { EXPECT_TRUE(fs::is_empty(path)); }},
        {"a character device", [](const fs::path&) { return fs::path("/dev/null"); },
         [](const fs::path&, const fs::path& path) { EXPECT_TRUE(fs::is_character_file(path)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("day.ini", Config);
        folder.write("pc.log", TwoDays);
        const fs::path path = c.make(folder.path());
        const auto run = run_program(
            {.arguments = {"pc.log", "day.ini"},
             .folder = folder.path(),
             .environment = {{"DAYRING_SNAPSHOT", "snap.png"}, {"DAYRING_FRAMES", path.string()}}});
        EXPECT_EQ(run.signal, 0);
        // A stream never written fails the run that else ended well.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, without.output);
        EXPECT_EQ(lines_in(run.errors), 1u) << run.errors;
        EXPECT_EQ(run.errors.rfind("dayring: cannot write frame stream " + path.string() + ": ", 0),
                  0u)
            << run.errors;
        c.check(folder.path(), path);
        const auto picture = read_png_picture(folder.path() / "snap.png");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixels, expected->pixels);
    }
}

// A FIFO is the stream's purpose: it is written in place and stays a FIFO, read as it is
// written; a symbolic link is followed, to a FIFO or to a regular file, and stays a link.
TEST(FrameStreamPaths, AFifoIsWrittenInPlaceAndALinkFollowed) {
    struct StreamCase {
        const char* what;
        bool fifo;
        bool linked;
    };
    const StreamCase cases[] = {
        {"a FIFO", true, false},
        {"a symbolic link to a FIFO", true, true},
        {"a symbolic link to a regular file", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("day.ini", Config);
        folder.write("pc.log", TwoDays);
        const fs::path target = folder.path() / "target.ppm";
        if (c.fifo)
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        else
            folder.write("target.ppm", "older bytes that are not frames");
        const fs::path named = c.linked ? folder.path() / "frames.ppm" : target;
        if (c.linked) fs::create_symlink("target.ppm", named);
        std::string stream;
        std::thread reader;
        if (c.fifo)
            reader = std::thread([&] {
                std::ifstream in(target, std::ios::binary);
                stream.assign(std::istreambuf_iterator<char>(in), {});
            });
        const auto run = run_program({.arguments = {"pc.log", "day.ini"},
                                      .keys = "ab",
                                      .folder = folder.path(),
                                      .environment = {{"DAYRING_FRAMES", named.string()},
                                                      {"DAYRING_FRAME_MINUTES", "1440"}}});
        if (c.fifo) {
            // Should the program never have opened the FIFO, a writer of our own, opened and
            // closed at once, lets the reader's open through to the end (held open, it would
            // keep a reader still draining the frames from ever seeing the end).
            const int release = ::open(target.c_str(), O_WRONLY | O_NONBLOCK);
            if (release >= 0) ::close(release);
            reader.join();
        } else {
            stream = contents(target);
        }
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(c.fifo, fs::is_fifo(target));
        EXPECT_EQ(c.linked, fs::is_symlink(named));
        // A frame for the day of the log's clock between the records, one at each of the two
        // waits and one at the end, of 640 x 480 pixels.
        const std::string header = "P6\n640 480\n255\n";
        const size_t frame = header.size() + 640 * 480 * 3;
        EXPECT_EQ(stream.size(), 4 * frame);
        for (size_t at = 0; at + frame <= stream.size(); at += frame)
            EXPECT_EQ(stream.substr(at, header.size()), header) << at;
        EXPECT_EQ(temporaries_in(folder.path()), std::vector<std::string>{});
    }
}

// Numbered snapshots are each checked as they are written: the one whose name would land on
// the log (a hard link or a symbolic link to it) is refused with one line, the others are
// written, and the log stays as it was.
TEST(SnapshotPaths, ANumberedSnapshotThatWouldLandOnTheLogIsRefused) {
    const std::function<void(const fs::path&, const fs::path&)> links[] = {
        [](const fs::path& log, const fs::path& name) { fs::create_hard_link(log, name); },
        [](const fs::path& log, const fs::path& name) { fs::create_symlink(log.filename(), name); },
    };
    for (const auto& link : links) {
        TempFolder folder;
        folder.write("day.ini", Config);
        const fs::path log = folder.write("pc.log", TwoDays);
        const fs::path second = folder.path() / "snap-2.png";
        link(log, second);
        // A key for the day-change wait and one for the final wait: three snapshot points.
        const auto run = run_program({.arguments = {"pc.log", "day.ini"},
                                      .keys = "ab",
                                      .folder = folder.path(),
                                      .environment = {{"DAYRING_SNAPSHOT", "snap-%d.png"}}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "dayring: cannot write snapshot snap-2.png: a file this run reads\n");
        log_unchanged(folder.path(), log);
        EXPECT_EQ(contents(second), TwoDays);
        EXPECT_TRUE(read_png_picture(folder.path() / "snap-1.png"));
        EXPECT_TRUE(read_png_picture(folder.path() / "snap-3.png"));
        EXPECT_FALSE(fs::exists(folder.path() / "snap-4.png"));
        EXPECT_EQ(temporaries_in(folder.path()), std::vector<std::string>{});
    }
}

// A run that draws a day, pauses (a snapshot), takes a key and fails on its second day with
// "Overflow": standard output holds the report.
struct FailingRun {
    TempFolder folder;
    TempFolder streams;
    FailingRun() {
        folder.write("ERR.INI",
                     "SCREEN 12\r\nSTARTX 400\r\nSTARTY 300\r\nRADIUS 100\r\nENDDAYPAUSE 1\r\n"
                     "XOFFSET 32400\r\n");
        // A dot every ten minutes: a picture of some kilobytes.
        std::string log;
        char line[64];
        for (int minute = 0; minute < 24 * 60; minute += 10) {
            std::snprintf(line, sizeof line, "03/09/26 %02d:%02d:00 record\r\n", minute / 60,
                          minute % 60);
            log += line;
        }
        log += "03/10/26 00:00:00 next day\r\n";
        folder.write("ERR.LOG", log);
        streams.write("keys", "   ");
    }
};

struct Ending {
    int status = -1;
    int signal = 0;
    std::string output;
    std::string errors;
};

// Runs the failing run with standard output and error redirected to files, and at most
// file_size bytes in any file the program writes (none when 0).
Ending run_limited(const FailingRun& run, const fs::path& snapshot, rlim_t file_size) {
    const fs::path out = run.streams.path() / "out";
    const fs::path err = run.streams.path() / "err";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open((run.streams.path() / "keys").c_str(), O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        if (file_size > 0) {
            const rlimit limit{file_size, file_size};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
        }
        exec_program(run.folder.path(), {"ERR.LOG", "ERR.INI"},
                     {{"DAYRING_SNAPSHOT", snapshot.string()}});
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Ending ending;
    if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    ending.output = contents(out);
    ending.errors = contents(err);
    return ending;
}

// The files behind standard input, output and error are never written over: a snapshot or a
// frame stream named after the keys file is refused (the keys are still read as keys), and one
// named after the file that takes the report leaves the report there.
TEST(OutputPaths, TheFilesBehindTheStandardStreamsAreRefused) {
    struct Case {
        const char* variable;
        int stream;  // 0 keys, 1 standard output, 2 standard error
        const char* refusal;
    };
    const Case cases[] = {
        {"DAYRING_SNAPSHOT", 0, "cannot write snapshot streamfile: the run's standard input"},
        {"DAYRING_FRAMES", 0, "cannot write frame stream streamfile: the run's standard input"},
        {"DAYRING_SNAPSHOT", 1, "cannot write snapshot streamfile: the run's standard output"},
        {"DAYRING_FRAMES", 1, "cannot write frame stream streamfile: the run's standard output"},
        {"DAYRING_SNAPSHOT", 2, "cannot write snapshot streamfile: the run's standard error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " on stream " + std::to_string(c.stream));
        TempFolder folder;
        folder.write("day.ini", Config);
        folder.write("empty.log", "");
        const fs::path keys = folder.write("keys", "ab");
        const fs::path other = folder.path() / "other";
        const fs::path named = folder.path() / "streamfile";
        // The named file is the stream's own; the other streams go to their own files.
        const fs::path paths[3] = {c.stream == 0 ? named : keys, c.stream == 1 ? named : other,
                                   c.stream == 2 ? named : folder.path() / "errors"};
        if (c.stream == 0) fs::rename(keys, named);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(::open(paths[0].c_str(), O_RDONLY), 0);
            ::dup2(::open(paths[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(paths[2].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            exec_program(folder.path(), {"empty.log", "day.ini"},
                         {{c.variable, named.filename().string()}});
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // The empty log is an error after the first ring: a snapshot point, and a report.
        EXPECT_EQ(WEXITSTATUS(status), 255);
        const std::string report = expected_report("Input past end of file");
        const std::string line = std::string("dayring: ") + c.refusal + "\n";
        switch (c.stream) {
            case 0:
                EXPECT_EQ(contents(named), "ab");
                EXPECT_EQ(without_call_site(contents(other)), report);
                EXPECT_EQ(contents(folder.path() / "errors"), line);
                break;
            case 1:
                EXPECT_EQ(without_call_site(contents(named)), report);
                EXPECT_EQ(contents(folder.path() / "errors"), line);
                break;
            case 2:
                EXPECT_EQ(contents(named), line);
                EXPECT_EQ(without_call_site(contents(other)), report);
                break;
        }
        EXPECT_EQ(temporaries_in(folder.path()), std::vector<std::string>{});
    }
}

// A snapshot larger than the file-size limit fails as any write does: one line, no temporary
// file left, and the run goes on to its report (which fits) and its status.
TEST(SnapshotPaths, AFileSizeLimitFailsTheSnapshotNotTheRun) {
    constexpr rlim_t Limit = 512;  // one block
    FailingRun run;
    TempFolder pictures;
    const fs::path snapshot = pictures.path() / "snap.png";
    const Ending free = run_limited(run, snapshot, 0);
    ASSERT_EQ(free.status, 255);
    ASSERT_GT(fs::file_size(snapshot), Limit);  // the snapshot cannot fit under the limit
    fs::remove(snapshot);

    const Ending limited = run_limited(run, snapshot, Limit);
    EXPECT_EQ(limited.signal, 0);
    EXPECT_EQ(limited.status, 255);
    EXPECT_EQ(without_call_site(limited.output), expected_report("Overflow"));
    EXPECT_EQ(limited.output, free.output);
    EXPECT_EQ(lines_in(limited.errors), 1u) << limited.errors;
    EXPECT_EQ(limited.errors.rfind("dayring: cannot write snapshot " + snapshot.string() + ": ", 0),
              0u)
        << limited.errors;
    EXPECT_FALSE(fs::exists(snapshot));
    EXPECT_EQ(temporaries_in(pictures.path()), std::vector<std::string>{});
}

// A run that makes many snapshots in a row: a pause at every day of 3000, and a key for each.
struct FrequentSnapshots {
    TempFolder folder, streams;
    fs::path keys;

    FrequentSnapshots() {
        folder.write("day.ini", "RADIUS 100\r\nENDDAYPAUSE 1\r\n");
        std::string log;
        char line[64];
        for (int day = 0; day < 3000; ++day) {
            std::snprintf(line, sizeof line, "%02d/%02d/26 00:00 a day\r\n", day / 28 % 12 + 1,
                          day % 28 + 1);
            log += line;
        }
        folder.write("pc.log", log);
        keys = streams.write("keys", std::string(3000, ' '));
    }

    // Starts the run, with no terminal anywhere (so no guardian beside it), its snapshots going
    // to the pattern.
    pid_t start(const fs::path& pattern) const {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            ::dup2(::open(keys.c_str(), O_RDONLY), 0);
            ::dup2(::open("/dev/null", O_WRONLY), 1);
            ::dup2(::open("/dev/null", O_WRONLY), 2);
            exec_program(folder.path(), {"pc.log", "day.ini"},
                         {{"DAYRING_SNAPSHOT", pattern.string()}});
        }
        return child;
    }
};

// Ended by SIGTERM as soon as the first snapshot is there: wherever the signal lands, in a
// snapshot or between two, no temporary file is left, whether one file is replaced or a
// numbered one written at each.
TEST(SnapshotPaths, SigtermInTheMiddleOfSnapshotsLeavesNoTemporaryFile) {
    const FrequentSnapshots run;
    const std::pair<const char*, const char*> names[] = {{"snap.png", "snap.png"},
                                                         {"snap-%04d.png", "snap-0001.png"}};
    for (const auto& [pattern, first] : names) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            SCOPED_TRACE(std::string(pattern) + " " + std::to_string(attempt));
            TempFolder pictures;
            FileArrivals arrivals(pictures.path());
            const pid_t child = run.start(pictures.path() / pattern);
            ASSERT_GT(child, 0);
            arrivals.wait_for(first, child);
            ::kill(child, SIGTERM);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal: " << status;
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
            EXPECT_EQ(temporaries_in(pictures.path()), std::vector<std::string>{});
        }
    }
}

// SIGKILL, which no handler sees, in the middle of numbered snapshots of a run without a
// terminal, where no guardian cleans up after it: a snapshot has no name until it is written
// whole, so nothing half-written is left, under a temporary name or its own, and every file
// there is a whole picture. The kill comes as one snapshot arrives, while the next is on its
// way, after a different number of them each time.
TEST(SnapshotPaths, SigkillInTheMiddleOfSnapshotsLeavesOnlyWholePictures) {
    const FrequentSnapshots run;
    const auto name_of = [](int number) {
        char name[32];
        std::snprintf(name, sizeof name, "snap-%04d.png", number);
        return std::string(name);
    };
    for (int attempt = 0; attempt < 30; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        TempFolder pictures;
        FileArrivals arrivals(pictures.path());
        const pid_t child = run.start(pictures.path() / "snap-%04d.png");
        ASSERT_GT(child, 0);
        const int arrived = 1 + attempt % 10;
        int status = 0;
        const bool waited = arrivals.kill_after(arrived, name_of, child, status);
        ASSERT_TRUE(waited && WIFSIGNALED(status)) << "the run ended before the kill: " << status;
        EXPECT_EQ(temporaries_in(pictures.path()), std::vector<std::string>{});
        size_t pictures_left = 0;
        for (const auto& entry : fs::directory_iterator(pictures.path())) {
            const auto picture = read_png_picture(entry.path());
            EXPECT_TRUE(picture && picture->width == 640 && picture->height == 480)
                << entry.path() << " is not a whole picture";
            ++pictures_left;
        }
        EXPECT_GE(pictures_left, static_cast<size_t>(arrived));
    }
}

}  // namespace
}  // namespace dayring::testing
