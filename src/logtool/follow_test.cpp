// Following real files as they grow, are rotated and truncated, and ending quietly when the
// reader of the output goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/program_runner.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;

// dayring-log convert -F on a file, its output read through a pipe.
class Follower {
  public:
    explicit Follower(const fs::path& log) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::setenv("TZ", "UTC", 1);
            std::string program = DAYRING_LOG_PROGRAM;
            std::string path = log.string();
            char convert[] = "convert", follow[] = "-F";
            char* argv[] = {program.data(), convert, follow, path.data(), nullptr};
            ::alarm(60);
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Follower() {
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Reads the output until it holds text (or 30 s pass without it, or the output ends).
    bool wait_for(const std::string& text) {
        while (seen_.find(text) == std::string::npos) {
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, 30000) <= 0) return false;
            char bytes[4096];
            const ssize_t count = ::read(out_, bytes, sizeof bytes);
            if (count <= 0) return false;
            seen_.append(bytes, static_cast<size_t>(count));
        }
        return true;
    }
    const std::string& seen() const { return seen_; }

    // Closes the reading end and gives the program's exit status.
    int close_and_wait() {
        ::close(out_);
        out_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
    std::string seen_;
};

void append(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST(Follow, GrowthRotationAndTruncationAreFollowed) {
    TempFolder folder;
    const fs::path log = folder.path() / "app.log";
    append(log, "2026-12-23 10:00:00 first\n");
    Follower follower(log);
    ASSERT_TRUE(follower.wait_for("12/23/26 10:00:00 2026-12-23 10:00:00 first\r\n"));

    append(log, "2026-12-23 10:00:01 grown\n\tand its trace\n");
    append(log, "2026-12-23 10:00:02 more\n");
    ASSERT_TRUE(follower.wait_for("10:00:02 more\r\n"));
    EXPECT_NE(follower.seen().find("10:00:01 grown \tand its trace\r\n"), std::string::npos);

    // Rotated away: a last line in the old file, then a new file at the name.
    fs::rename(log, folder.path() / "app.log.1");
    append(folder.path() / "app.log.1", "2026-12-23 10:00:03 last of old\n");
    append(log, "2026-12-23 10:00:04 first of new\n");
    ASSERT_TRUE(follower.wait_for("10:00:04 first of new\r\n"));
    EXPECT_NE(follower.seen().find("10:00:03 last of old\r\n"), std::string::npos);

    // Truncated in place and written again.
    fs::resize_file(log, 0);
    append(log, "2026-12-23 10:00:05 x\n");
    ASSERT_TRUE(follower.wait_for("10:00:05 x\r\n"));

    EXPECT_EQ(follower.close_and_wait(), 0);
}

}  // namespace
}  // namespace dayring::testing

namespace dayring::testing {
namespace {

// Whether the process holds a file open in the folder (named or not yet).
bool holds_file_in(pid_t process, const fs::path& folder) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with(folder.string() + "/")) return true;
    }
    return false;
}

// A conversion to -o ended while it writes, by a signal it handles and by one nothing can
// handle, leaves nothing in the folder.
TEST(OutputFile, InterruptedConversionLeavesNoTemporary) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            if (::chdir(folder.path().c_str()) != 0) ::_exit(120);
            std::string program = DAYRING_LOG_PROGRAM;
            char convert[] = "convert", output[] = "-o", name[] = "pc.log";
            char* argv[] = {program.data(), convert, output, name, nullptr};
            ::alarm(60);
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        ::close(input[0]);
        const std::string line = "2026-12-23 10:00:01 written before the end\n";
        ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        // The output file is open; the program then waits for more input, and is ended.
        bool open = false;
        for (int i = 0; i < 6000 && !(open = holds_file_in(child, folder.path())); ++i)
            ::usleep(10000);
        EXPECT_TRUE(open);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(input[1]);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
                  0);
    }
}

}  // namespace
}  // namespace dayring::testing
