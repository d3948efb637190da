// Files that fail while the program uses them: a read refused in the middle, no handle left,
// a file cut short, growing or deleted while it is read. Faults a disk cannot be made to show
// come from the in-memory host, through the whole program; the others are made on real files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "driver/program.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_streams.h"
#include "platform/quiet_thread.h"
#include "png_picture.h"
#include "program_runner.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;

struct InMemoryRun {
    int status;
    std::string output;
};

// The whole program over the in-memory hosts, with redirected streams and no keys.
InMemoryRun run_in_memory(MemoryFileSystem& file_system) {
    MemoryStreams streams(false, false);
    const char* arguments[] = {"pc.log", "day.ini"};
    Host host{streams, file_system, {}, DisplayOpeners::none()};
    const int status = run_program_on(host, arguments);
    EXPECT_EQ(file_system.open_handles(), 0);
    return {status, without_call_site(streams.output)};
}

// Records enough to need many reads of 512 bytes.
std::string long_log() {
    std::string log;
    char line[64];
    for (int minute = 0; minute < 600; ++minute) {
        std::snprintf(line, sizeof line, "12/01/26 %02d:%02d record %d\r\n", minute / 60,
                      minute % 60, minute);
        log += line;
    }
    return log;
}

TEST(RefusedReads, InTheMiddleOfAFileOrADevice) {
    struct Case {
        const char* what;
        const char* file;  // the one that fails
        FileError refusal;
        bool device;
        const char* report;
    };
    const Case cases[] = {
        {"log, access refused", "/run/pc.log", FileError::AccessDenied, false,
         "Path/File access error"},
        {"configuration, access refused", "/run/day.ini", FileError::AccessDenied, false,
         "Path/File access error"},
        {"log, I/O error on the disk", "/run/pc.log", FileError::IoError, false,
         "Device I/O error"},
        {"log on a character device", "/run/pc.log", FileError::AccessDenied, true,
         "Device I/O error"},
    };
    std::string config = "ENDDAYPAUSE 0\r\n";
    while (config.size() < 3000) config += "; a comment that makes the file long\r\n";
    config += "RADIUS 100\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem file_system;
        file_system.current = "/run";
        const MemoryFileOptions failing{.character_device = c.device,
                                        .piece = 512,
                                        .fail_read_at = 2000,
                                        .read_error = c.refusal};
        const bool log_fails = std::string(c.file) == "/run/pc.log";
        file_system.add_file("/run/pc.log", long_log(), log_fails ? failing : MemoryFileOptions{});
        file_system.add_file("/run/day.ini", config, log_fails ? MemoryFileOptions{} : failing);
        const auto run = run_in_memory(file_system);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output, expected_report(c.report));
    }
}

TEST(NoHandleLeft, TheOpenIsRefusedWithTooManyFiles) {
    MemoryFileSystem file_system;
    file_system.current = "/run";
    file_system.add_file("/run/pc.log", long_log());
    file_system.add_file("/run/day.ini", "RADIUS 100\r\n");
    file_system.handle_limit = 0;
    const auto run = run_in_memory(file_system);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, expected_report("Too many files"));
}

// The real host when the process has used up its descriptors.
// While it lives, the process has no file descriptor left: the limit is lowered and every
// descriptor under it taken.
class DescriptorsUsedUp {
  public:
    DescriptorsUsedUp() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken_.push_back(fd);
    }
    ~DescriptorsUsedUp() {
        for (const int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

  private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST(NoHandleLeft, RealDescriptorsUsedUp) {
    TempFolder folder;
    folder.write("pc.log", "A\r\n");
    const auto file_system = make_posix_file_system();
    TextFiles files(*file_system);
    const Text name((folder.path() / "pc.log").string());
    // Once while descriptors are free, so that what the checking builds verify about these
    // calls is known before none is left.
    files.open_input(name, 1);
    files.close_file(1);
    std::optional<DescriptorsUsedUp> none_left(std::in_place);
    uint16_t error = 0;
    try {
        files.open_input(name, 1);
    } catch (const RunError& e) {
        error = e.number;
    }
    none_left.reset();
    EXPECT_EQ(error, static_cast<uint16_t>(ErrorNumber::TooManyFiles));
}

// Every wake signal fails alike when no descriptor is left: the file system's opener throws the
// host's error, a display's wake signal makes the display unavailable with the host's reason.
TEST(NoHandleLeft, WakeSignalsWithoutDescriptors) {
    std::optional<DescriptorsUsedUp> none_left(std::in_place);
    // The failures are looked at only once descriptors are free again: the checking builds ask
    // a pipe whether an object's memory may be read.
    std::exception_ptr file_system_failure;
    try {
        make_posix_file_system();
    } catch (...) {
        file_system_failure = std::current_exception();
    }
    std::exception_ptr display_failure;
    try {
        make_display_wake();
    } catch (...) {
        display_failure = std::current_exception();
    }
    none_left.reset();
    int file_system_error = 0;
    try {
        if (file_system_failure) std::rethrow_exception(file_system_failure);
    } catch (const std::system_error& e) {
        file_system_error = e.code().value();
    }
    std::string display_reason;
    try {
        if (display_failure) std::rethrow_exception(display_failure);
    } catch (const DisplayUnavailable& e) {
        display_reason = e.reason;
    }
    EXPECT_EQ(file_system_error, EMFILE);
    EXPECT_EQ(display_reason, std::strerror(EMFILE));
}

// Numbered lines beyond the first read buffer.
std::vector<std::string> numbered_lines(size_t bytes) {
    std::vector<std::string> lines;
    size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        lines.push_back("line " + std::to_string(i) + " of a file that changes while it is read");
        size += lines.back().size() + 2;
    }
    return lines;
}

fs::path write_lines(const TempFolder& folder, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return folder.write("PC.LOG", bytes);
}

std::vector<std::string> read_to_the_end(TextFiles& files) {
    std::vector<std::string> lines;
    while (files.at_end(1) == 0) lines.push_back(files.read_line(1).str());
    return lines;
}

TEST(ChangingFiles, CutShortWhileReadEndsWhereTheFileNowEnds) {
    TempFolder folder;
    const auto lines = numbered_lines(3 * TextFiles::BufferSize);
    const auto path = write_lines(folder, lines);
    const auto file_system = make_posix_file_system();
    TextFiles files(*file_system);
    files.open_input(Text(path.string()), 1);
    EXPECT_EQ(files.read_line(1), lines[0]);
    fs::resize_file(path, 100);
    const auto rest = read_to_the_end(files);
    // What the first buffer held is delivered, then the end: the last line may be cut at the
    // buffer's end, every other one is whole.
    ASSERT_FALSE(rest.empty());
    ASSERT_LT(rest.size(), lines.size());
    for (size_t i = 0; i + 1 < rest.size(); ++i) EXPECT_EQ(rest[i], lines[i + 1]);
    EXPECT_EQ(lines[rest.size()].rfind(rest.back(), 0), 0u);
    EXPECT_EQ(files.at_end(1), -1);
    files.rewind_input(1);
    EXPECT_EQ(files.read_line(1), lines[0]);
}

TEST(ChangingFiles, GrowingWhileReadIsSeenUntilTheEndIsMet) {
    TempFolder folder;
    const auto path = folder.write("PC.LOG", "A\r\n");
    const auto file_system = make_posix_file_system();
    TextFiles files(*file_system);
    files.open_input(Text(path.string()), 1);
    EXPECT_EQ(files.read_line(1), "A");
    std::ofstream(path, std::ios::binary | std::ios::app) << "B\r\n";
    EXPECT_EQ(files.at_end(1), 0);
    EXPECT_EQ(files.read_line(1), "B");
    EXPECT_EQ(files.at_end(1), -1);
    // Once the end was met, nothing more is read until the rewind.
    std::ofstream(path, std::ios::binary | std::ios::app) << "C\r\n";
    EXPECT_EQ(files.at_end(1), -1);
    files.rewind_input(1);
    EXPECT_EQ(read_to_the_end(files), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ChangingFiles, DeletedAfterOpeningIsReadToItsEnd) {
    TempFolder folder;
    const auto lines = numbered_lines(3 * TextFiles::BufferSize);
    const auto path = write_lines(folder, lines);
    const auto file_system = make_posix_file_system();
    TextFiles files(*file_system);
    files.open_input(Text(path.string()), 1);
    EXPECT_EQ(files.read_line(1), lines[0]);
    fs::remove(path);
    files.rewind_input(1);
    EXPECT_EQ(read_to_the_end(files), lines);
}

// The same through the real program: the log vanishes while the program waits at the day
// change, and the rest of it is still drawn.
TEST(ChangingFiles, LogDeletedDuringTheRunIsDrawnWhole) {
    TempFolder folder, pictures;
    folder.write("DAY.INI", "RADIUS 100\r\n");
    // Past the first read buffer the second day's records keep to the hours 0 to 11, the left
    // half of the dial; only the last one lies on the right, on the 00:00 mark at (285, 164).
    std::string log = "12/01/26 00:00 a\r\n12/02/26 00:00 b\r\n";
    char line[64];
    for (int minute = 1; log.size() < 3 * TextFiles::BufferSize; ++minute) {
        std::snprintf(line, sizeof line, "12/02/26 %02d:%02d filler\r\n", minute / 60 % 12,
                      minute % 60);
        log += line;
    }
    log += "12/02/26 -6:00 last\r\n";
    const auto path = folder.write("PC.LOG", log);
    // The key for the pause is a byte the program reads from a FIFO the test writes once the
    // log is gone.
    const auto keys = pictures.path() / "keys";
    ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
    const auto snapshot = pictures.path() / "snap.png";
    FileArrivals arrivals(pictures.path());
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(keys.c_str(), O_RDONLY), 0);
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        exec_program(folder.path(), {"pc.log", "day.ini"},
                     {{"DAYRING_SNAPSHOT", snapshot.string()}});
    }
    const int key_writer = ::open(keys.c_str(), O_WRONLY);
    // The pause has begun when its snapshot is there.
    ASSERT_TRUE(arrivals.wait_for("snap.png", child));
    fs::remove(path);
    ASSERT_EQ(::write(key_writer, "kk", 2), 2);
    ::close(key_writer);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto picture = read_png_picture(snapshot);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->at(285, 164), 7);
    EXPECT_EQ(picture->at(286, 164), 11);
}

}  // namespace
}  // namespace dayring::testing
