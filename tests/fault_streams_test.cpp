// The real program when its surroundings fail: standard output closed or a pipe nobody reads,
// standard input closed, SIGTERM and SIGHUP while it waits and while it draws, a snapshot that
// cannot be written.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "png_picture.h"
#include "program_runner.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;

enum class Stream { File, Closed, BrokenPipe, OpenPipe };

struct Surroundings {
    std::vector<std::string> arguments = {"pc.log", "day.ini"};
    fs::path folder;
    Stream input = Stream::File;  // File: an empty file
    Stream output = Stream::File;
    std::vector<std::pair<std::string, std::string>> environment;
    bool as_nobody = false;
};

struct Ending {
    int status = -1;
    int signal = 0;
    std::string output;
    std::string errors;
};

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Starts the program with its standard streams as asked; the pipe's write end stays with the
// caller (write_end) when standard input is an open pipe.
pid_t start(const Surroundings& s, const fs::path& streams, int* write_end = nullptr) {
    int input_pipe[2] = {-1, -1};
    int output_pipe[2] = {-1, -1};
    if (s.input == Stream::OpenPipe && ::pipe(input_pipe) != 0) return -1;
    if (s.output == Stream::BrokenPipe && ::pipe(output_pipe) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // The streams that stay open first, so that none of them lands on a number that is
        // meant to be closed.
        const auto put = [](int opened, int fd) {
            if (opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        };
        put(::open((streams / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
        if (s.output == Stream::BrokenPipe) {
            ::close(output_pipe[0]);  // nobody will read: every write fails with EPIPE
            put(output_pipe[1], 1);
        } else if (s.output == Stream::File) {
            put(::open((streams / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
        }
        if (s.input == Stream::OpenPipe) {
            ::close(input_pipe[1]);
            put(input_pipe[0], 0);
        } else if (s.input == Stream::File) {
            put(::open("/dev/null", O_RDONLY), 0);
        }
        for (int fd = 3; fd < 64; ++fd) ::close(fd);
        if (::chdir(s.folder.c_str()) != 0) ::_exit(120);
        if (s.as_nobody) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
                ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(121);
        }
        if (s.output == Stream::Closed) ::close(1);
        if (s.input == Stream::Closed) ::close(0);
        exec_program({}, s.arguments, s.environment);
    }
    if (input_pipe[0] >= 0) {
        ::close(input_pipe[0]);
        if (write_end != nullptr) *write_end = input_pipe[1];
    }
    if (output_pipe[0] >= 0) {
        ::close(output_pipe[0]);
        ::close(output_pipe[1]);
    }
    return child;
}

Ending finish(pid_t child, const fs::path& streams) {
    int status = 0;
    ::waitpid(child, &status, 0);
    Ending ending;
    if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    ending.output = contents(streams / "out");
    ending.errors = contents(streams / "err");
    return ending;
}

Ending run(const Surroundings& s) {
    TempFolder streams;
    fs::permissions(streams.path(), fs::perms::all);
    return finish(start(s, streams.path()), streams.path());
}

const std::string Config = "RADIUS 100\r\n";
const std::string TwoDays = "12/01/26 00:00 a\r\n12/02/26 00:00 b\r\n";

TEST(ClosedStreams, ClosedOrBrokenOutputTheProgramGoesOnAndEndsWithItsStatus) {
    for (const Stream output : {Stream::Closed, Stream::BrokenPipe}) {
        TempFolder folder;
        folder.write("day.ini", Config);
        folder.write("pc.log", TwoDays);
        // An error report nobody can read: the status still says so.
        const auto failed = run(
            {.arguments = {"pc.log", "missing.ini"}, .folder = folder.path(), .output = output});
        EXPECT_EQ(failed.signal, 0);
        EXPECT_EQ(failed.status, 255);
        const auto drawn = run({.folder = folder.path(), .output = output});
        EXPECT_EQ(drawn.signal, 0);
        EXPECT_EQ(drawn.status, 0);
        EXPECT_EQ(contents(folder.path() / "pc.log"), TwoDays);
        EXPECT_EQ(contents(folder.path() / "day.ini"), Config);
    }
}

// With standard input closed, the files the program opens must not take its place: the first
// key wait meets the end of the input and ends the run, and no byte of the log is read as a key.
TEST(ClosedStreams, ClosedInputEndsTheRunAtTheFirstKeyWait) {
    TempFolder folder, pictures;
    folder.write("day.ini", Config);
    // The second day starts on the second line and goes on beyond the first read buffer, so the
    // log is open mid-file while the program waits at the day change.
    std::string log = TwoDays;
    char line[64];
    for (int minute = 1; log.size() < 600 * 1024; ++minute) {
        std::snprintf(line, sizeof line, "12/02/26 %02d:%02d the second day goes on\r\n",
                      minute / 60 % 24, minute % 60);
        log += line;
    }
    folder.write("pc.log", log);
    const auto snapshot = pictures.path() / "snap.png";
    const auto ending = run({.folder = folder.path(),
                             .input = Stream::Closed,
                             .environment = {{"DAYRING_SNAPSHOT", snapshot.string()}}});
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(ending.output, "");
    const auto picture = read_png_picture(snapshot);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->at(264, 154), 11);  // a corner of the first ring's 00:00 mark
    EXPECT_EQ(picture->at(289, 168), 0);   // no second ring
}

// The terminal the program was started on, as a pseudo-terminal.
struct Terminal {
    int master = -1;
    pid_t child = -1;
    termios before{};
};

Terminal start_on_terminal(const fs::path& folder) {
    Terminal t;
    cfmakeraw(&t.before);
    t.before.c_iflag = ICRNL | IXON;
    t.before.c_oflag = OPOST;
    t.before.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    t.before.c_cflag = CS8 | CREAD;
    t.before.c_cc[VMIN] = 1;
    winsize size{25, 80, 0, 0};
    t.child = ::forkpty(&t.master, nullptr, &t.before, &size);
    if (t.child == 0) {
        exec_program(folder, {"pc.log", "day.ini"});
    }
    return t;
}

// The log is a FIFO that the test fills: once a megabyte has gone in, the program is in the
// middle of drawing (it cannot have read less than that minus the pipe's capacity), and it is
// signalled there, between records.
TEST(TerminationSignals, InTheMiddleOfDrawingTheTerminalIsRestoredAndTheSignalEndsIt) {
    for (const int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        TempFolder folder;
        folder.write("day.ini", "RADIUS 100\r\nENDDAYPAUSE 0\r\n");
        const auto fifo = folder.path() / "pc.log";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        Terminal t = start_on_terminal(folder.path());
        ASSERT_GT(t.child, 0);
        const int log = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(log, 0);
        const std::string record = "12/01/26 14:05 a record being drawn\r\n";
        std::string piece;
        while (piece.size() < 64 * 1024) piece += record;
        for (size_t written = 0; written < 1024 * 1024; written += piece.size())
            ASSERT_EQ(::write(log, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        ::kill(t.child, number);
        int status = 0;
        ::waitpid(t.child, &status, 0);
        ::close(log);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), number);
        termios now{};
        ::tcgetattr(t.master, &now);
        EXPECT_EQ(now.c_lflag, t.before.c_lflag);
        EXPECT_EQ(now.c_iflag, t.before.c_iflag);
        ::close(t.master);
    }
}

// Redirected standard input that never delivers: the program blocks in the day-change wait
// until the signal ends it.
TEST(TerminationSignals, InAKeyWaitOnRedirectedInputTheSignalEndsIt) {
    for (const int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        TempFolder folder, streams, pictures;
        fs::permissions(streams.path(), fs::perms::all);
        folder.write("day.ini", Config);
        folder.write("pc.log", TwoDays);
        const auto snapshot = pictures.path() / "snap.png";
        int keys = -1;
        FileArrivals arrivals(pictures.path());
        const pid_t child = start({.folder = folder.path(),
                                   .input = Stream::OpenPipe,
                                   .environment = {{"DAYRING_SNAPSHOT", snapshot.string()}}},
                                  streams.path(), &keys);
        ASSERT_GT(child, 0);
        // The snapshot appears when the wait begins.
        ASSERT_TRUE(arrivals.wait_for("snap.png", child));
        ::kill(child, number);
        const auto ending = finish(child, streams.path());
        ::close(keys);
        EXPECT_EQ(ending.signal, number);
        EXPECT_EQ(ending.output, "");
    }
}

// A snapshot that cannot be written costs one line on standard error; the run goes on to its
// normal end and no temporary file is left behind.
TEST(SnapshotFaults, MissingOrReadOnlyFolderOneLineAndTheRunGoesOn) {
    TempFolder folder, pictures;
    fs::permissions(folder.path(), fs::perms::all);
    folder.write("day.ini", Config);
    folder.write("pc.log", TwoDays);
    const auto read_only = pictures.path() / "read-only";
    fs::create_directory(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(pictures.path(), fs::perms::all);
    struct Case {
        const char* what;
        fs::path snapshot;
        bool as_nobody;  // root writes into a read-only folder all the same
    };
    const Case cases[] = {
        {"missing folder", pictures.path() / "missing" / "snap.png", false},
        {"read-only folder", read_only / "snap.png", ::geteuid() == 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The day-change wait (where the empty input ends the run) and the end: two snapshots
        // that fail, one line.
        const auto ending = run({.folder = folder.path(),
                                 .input = Stream::File,
                                 .environment = {{"DAYRING_SNAPSHOT", c.snapshot.string()},
                                                 {"DAYRING_DISPLAY", "none"}},
                                 .as_nobody = c.as_nobody});
        if (ending.status == 121) GTEST_SKIP() << "cannot run as the user nobody here";
        // The only output asked for was never written: the run says so in its status.
        EXPECT_EQ(ending.status, 1);
        EXPECT_EQ(ending.output, "");
        EXPECT_EQ(std::count(ending.errors.begin(), ending.errors.end(), '\n'), 1);
        EXPECT_EQ(ending.errors.rfind("dayring: cannot write snapshot " + c.snapshot.string(), 0),
                  0u)
            << ending.errors;
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(pictures.path()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"read-only"});
    }
}

}  // namespace
}  // namespace dayring::testing
