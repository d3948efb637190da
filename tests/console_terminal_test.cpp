// The program on a real pseudo-terminal: keys in raw mode, the prompt after an error, and the
// terminal given back as it was on every road out.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "program_runner.h"

namespace dayring::testing {
namespace {

class TerminalRun {
  public:
    TerminalRun(const TempFolder& folder, std::vector<std::string> arguments) {
        termios mode{};
        cfmakeraw(&mode);
        mode.c_iflag = ICRNL | IXON;
        mode.c_oflag = OPOST;  // no LF to CR LF: the bytes arrive as written
        mode.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        mode.c_cflag = CS8 | CREAD;
        mode.c_cc[VMIN] = 1;
        winsize size{25, 80, 0, 0};
        before_ = mode;
        child_ = ::forkpty(&master_, nullptr, &mode, &size);
        if (child_ == 0) {
            exec_program(folder.path(), arguments, {{"DAYRING_SNAPSHOT", "snap.png"}});
        }
    }
    ~TerminalRun() {
        if (child_ > 0 && !finished_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        ::close(master_);
    }

    void type(std::string_view keys) { (void)!::write(master_, keys.data(), keys.size()); }

    // Reads what the program shows until text appears (or the time passes).
    bool shows(const std::string& text,
               std::chrono::milliseconds patience = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (screen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char bytes[512];
            const ssize_t count = ::read(master_, bytes, sizeof bytes);
            if (count <= 0) return false;
            screen_.append(bytes, static_cast<size_t>(count));
        }
        return true;
    }

    int wait_status() {
        int status = 0;
        ::waitpid(child_, &status, 0);
        finished_ = true;
        return status;
    }

    // Keys typed during the pause after an error do not count: type until the program ends.
    int type_until_end(std::string_view key) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (::waitpid(child_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            type(key);
            shows("\x01", std::chrono::milliseconds(100));  // reads on for a moment
        }
        finished_ = true;
        return status;
    }

    void signal(int number) { ::kill(child_, number); }

    // The terminal's modes are those it had before the program changed them.
    bool modes_as_before() {
        termios now{};
        ::tcgetattr(master_, &now);
        return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag;
    }

    const std::string& screen() const { return screen_; }
    pid_t child() const { return child_; }

  private:
    int master_ = -1;
    pid_t child_ = -1;
    bool finished_ = false;
    termios before_{};
    std::string screen_;
};

const std::string TwoDays = "12/01/26 00:00:00 a\r\n12/02/26 00:00:00 b\r\n";

TEST(TerminalConsole, KeysInRawModeAndTheTerminalRestoredAtTheEnd) {
    TempFolder folder;
    folder.write("DAY.INI", "RADIUS 100\r\n");
    folder.write("DAY.LOG", TwoDays);
    FileArrivals arrivals(folder.path());
    TerminalRun run(folder, {"day.log", "day.ini"});
    ASSERT_TRUE(arrivals.wait_for("snap.png", run.child()));  // the pause at day 2
    run.type("\x03");  // Ctrl-C is a key, not an interruption
    ASSERT_TRUE(arrivals.wait_for("snap.png", run.child()));  // the final wait
    run.type("\x1B[A");                                       // the up arrow: one key
    const int status = run.wait_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(run.modes_as_before());
}

TEST(TerminalConsole, ReportAndPromptThenOneKeyAfterAnError) {
    TempFolder folder;
    TerminalRun run(folder, {"day.log", "missing.ini"});
    ASSERT_TRUE(run.shows("Press any key to return to system"));
    EXPECT_EQ(without_call_site(run.screen()),
              expected_report("File not found") + "\r\nPress any key to return to system");
    const int status = run.type_until_end("k");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    // The last key may be typed after the terminal was given back, and echoed there.
    const std::string expected =
        expected_report("File not found") + "\r\nPress any key to return to system\r\n";
    EXPECT_EQ(without_call_site(run.screen()).substr(0, expected.size()), expected);
    EXPECT_TRUE(run.modes_as_before());
}

TEST(TerminalConsole, TerminationSignalsRestoreTheTerminal) {
    for (const int number : {SIGTERM, SIGHUP}) {
        TempFolder folder;
        folder.write("DAY.INI", "RADIUS 100\r\n");
        folder.write("DAY.LOG", TwoDays);
        FileArrivals arrivals(folder.path());
        TerminalRun run(folder, {"day.log", "day.ini"});
        ASSERT_TRUE(arrivals.wait_for("snap.png", run.child()));
        run.signal(number);
        const int status = run.wait_status();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_TRUE(run.modes_as_before());
    }
}

}  // namespace
}  // namespace dayring::testing
