// The configuration file and the log as a user meets them through the real program: a file that
// cannot be read or a configuration line that is malformed ends the run with its one-line report
// and status 255, before anything is drawn.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "program_runner.h"

namespace dayring::testing {
namespace {

const std::string GoodLog = "12/14/93 14:05 disk error\r\n12/14/93 14:06 fine\r\n";
const std::string GoodConfig = "ENDDAYPAUSE 0\r\nRED disk error\r\n";

struct ConfigCase {
    const char* what;
    std::string config;  // the configuration file's bytes; none: the file is missing
    bool missing;
    std::string message;
};

const ConfigCase ConfigCases[] = {
    {"missing", "", true, "File not found"},
    {"empty", "", false, "Input past end of file"},
    {"a key without a value", "RADIUS", false, "Illegal function call"},
    {"a key cut by a comment", "RADIUS;note\r\n", false, "Illegal function call"},
    {"too large", "RADIUS 32768\r\n", false, "Overflow"},
    {"a suffix that does not fit", "RADIUS 12.5%\r\n", false, "Type mismatch"},
    {"NUL bytes only: one empty line, then a good log", std::string(64, '\0'), false, ""},
};

TEST(ConfigurationFile, FailuresEndTheRunWithTheirReport) {
    for (const auto& c : ConfigCases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("pc.log", GoodLog);
        if (!c.missing) folder.write("dayring.ini", c.config);
        const auto run =
            run_program({.arguments = {"PC.LOG", "DAYRING.INI"}, .folder = folder.path()});
        if (c.message.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, "");
        } else {
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(without_call_site(run.output), expected_report(c.message));
        }
    }
}

TEST(ConfigurationFile, FoundWithoutRegardToCaseInADirectory) {
    TempFolder folder;
    folder.write("pc.log", GoodLog);
    std::filesystem::create_directories(folder.path() / "Conf");
    folder.write("Conf/DayRing.ini", GoodConfig);
    const auto run =
        run_program({.arguments = {"pc.log", "conf\\dayring.ini"}, .folder = folder.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
}

struct LogCase {
    const char* what;
    std::string name;
    std::string message;
};

// Run from a folder deeper than the longest path the system takes whole: the files there are
// found by their names as typed, and drawn.
TEST(LogFile, FoundFromACurrentFolderDeeperThanAnyPath) {
    TempFolder folder;
    const std::string step(200, 'd');
    const int depth = 4096 / static_cast<int>(step.size()) + 2;
    const auto in_the_deep = [&](auto body) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(folder.path().c_str()) != 0) ::_exit(120);
            for (int level = 0; level < depth; ++level)
                if ((::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) ||
                    ::chdir(step.c_str()) != 0)
                    ::_exit(121);
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const auto write = [](const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    };
    EXPECT_EQ(in_the_deep([&] {
                  write("pc.log", GoodLog);
                  write("day.ini", GoodConfig);
                  const int null = ::open("/dev/null", O_RDWR);
                  ::dup2(null, 0);
                  ::dup2(null, 1);
                  exec_program("", {"PC.LOG", "DAY.INI"});
              }),
              0);
    // The chain is taken down from its bottom, where every name is short.
    EXPECT_EQ(in_the_deep([&] {
                  ::unlink("pc.log");
                  ::unlink("day.ini");
                  for (int level = 0; level < depth; ++level)
                      if (::chdir("..") != 0 || ::rmdir(step.c_str()) != 0) ::_exit(122);
              }),
              0);
}

TEST(LogFile, FailuresEndTheRunWithTheirReport) {
    TempFolder folder;
    folder.write("dayring.ini", GoodConfig);
    folder.write("empty.log", "");
    std::filesystem::create_directories(folder.path() / "logs");
    const LogCase cases[] = {
        {"missing", "NONE.LOG", "File not found"},
        {"in a missing directory", "NOWHERE\\PC.LOG", "Path not found"},
        {"a directory", "LOGS", "Path/File access error"},
        {"empty", "EMPTY.LOG", "Input past end of file"},
        {"a device", "PIPE:", "Feature removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run =
            run_program({.arguments = {c.name, "DAYRING.INI"}, .folder = folder.path()});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(without_call_site(run.output), expected_report(c.message));
    }
}

TEST(LogFile, ALineOfMoreThan32766BytesIsRefused) {
    TempFolder folder;
    folder.write("dayring.ini", GoodConfig);
    folder.write("long.log", "12/14/93 14:05 " + std::string(32767, 'x') + "\r\n");
    const auto run =
        run_program({.arguments = {"LONG.LOG", "DAYRING.INI"}, .folder = folder.path()});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(without_call_site(run.output), expected_report("Illegal function call"));
}

// A log from a FIFO runs to a normal end, as a piped log does.
TEST(LogFile, AFifoLogRunsToItsEnd) {
    TempFolder folder;
    folder.write("dayring.ini", GoodConfig);
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.log").c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(folder.path() / "pipe.log") << GoodLog; });
    const auto run =
        run_program({.arguments = {"PIPE.LOG", "DAYRING.INI"}, .folder = folder.path()});
    // Should the program never have opened the FIFO, a reader of our own lets the writer finish.
    const int release = ::open((folder.path() / "pipe.log").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) ::close(release);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
}

// A FIFO whose writer goes quiet but stays: the pause at the new day meets the end of the
// redirected keys, and the program ends normally although more of the log may yet come.
TEST(LogFile, APauseEndsTheRunWhileTheFifoStaysOpen) {
    TempFolder folder;
    folder.write("dayring.ini", "ENDDAYPAUSE 1\r\n");
    const auto fifo = folder.path() / "pipe.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::promise<void> run_ended;
    std::thread writer([&, ended = run_ended.get_future()] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string log = "12/14/93 14:05 a\r\n12/14/93 23:59 b\r\n12/15/93 00:01 c\r\n";
        [[maybe_unused]] const auto written = ::write(fd, log.data(), log.size());
        ended.wait();
        ::close(fd);
    });
    const auto run = run_program(
        {.arguments = {"PIPE.LOG", "DAYRING.INI"}, .folder = folder.path(), .timeout_seconds = 30});
    run_ended.set_value();
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) ::close(release);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace dayring::testing
