/*
 * Runs the text file layer on the real POSIX file system in a fresh temporary folder, since name
 * lookup, error codes and pipes depend on the host. Apart from the interruption test, which calls
 * the file system directly with a second thread in read, the tests open names on channel 1 and
 * check what is read or which error is raised.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/file_system.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"
#include "tests/raised_error.h"
#include "tests/temp_folder.h"

namespace dayring {
namespace {

namespace fs = std::filesystem;

// A fresh temporary directory holding a few files, removed afterwards.
struct PosixFiles : ::testing::Test {
    // Order matters: root is taken from temporary and files is built on file_system, and members
    // are destroyed in reverse.
    testing::TempFolder temporary;
    const fs::path& root = temporary.path();
    std::unique_ptr<FileSystem> file_system = make_posix_file_system();
    TextFiles files{*file_system};

    void SetUp() override {
        write("pc.log", "12/14/93 14:05 first\r\nsecond\r\n");
        write("Logs/Day1.Log", "day one\r\n");
        // These three names differ only in case, so the folder must be on a case-sensitive file
        // system or they would overwrite one another.
        write("twice.ini", "lower\r\n");
        write("TWICE.ini", "upper\r\n");
        write("Twice.INI", "mixed\r\n");
    }
    void TearDown() override { files.close_all(); }
    void write(const std::string& name, const std::string& bytes) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    Text name(const std::string& relative) const { return Text((root / relative).string()); }
    int open_error(const std::string& relative) {
        return error_of([&] { files.open_input(name(relative), 1); });
    }
};

TEST_F(PosixFiles, NamesAreFoundWithoutRegardToCase) {
    files.open_input(name("PC.LOG  "), 1);
    EXPECT_EQ(files.read_line(1), "12/14/93 14:05 first");
    EXPECT_EQ(files.channel(1)->full_path, (root / "pc.log").string());
    files.close_file(1);

    files.open_input(Text((root / "LOGS\\DAY1.LOG").string()), 1);
    EXPECT_EQ(files.read_line(1), "day one");
    files.close_file(1);

    // Several spellings: an exact one wins, else the byte-wise smallest.
    files.open_input(name("twice.ini"), 1);
    EXPECT_EQ(files.read_line(1), "lower");
    files.close_file(1);
    // No exact match here: T and W sort before t and w, so TWICE.ini comes before Twice.INI and
    // twice.ini.
    files.open_input(name("TWICE.INI"), 1);
    EXPECT_EQ(files.read_line(1), "upper");
}

TEST_F(PosixFiles, RelativeNamesStartAtTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(root / "Logs");
    // The current directory belongs to the whole process, so error_of collects a raised error and
    // the old directory is restored before anything is checked.
    const int error = error_of([&] {
        files.open_input(Text("day1.log"), 1);
        files.close_file(1);
        files.open_input(Text("..\\PC.LOG"), 1);
    });
    fs::current_path(before);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(files.read_line(1), "12/14/93 14:05 first");
}

TEST_F(PosixFiles, RefusalsOfTheHost) {
    EXPECT_EQ(open_error("NONE.LOG"), static_cast<int>(ErrorNumber::FileNotFound));
    EXPECT_EQ(open_error("NONE/PC.LOG"), static_cast<int>(ErrorNumber::PathNotFound));
    EXPECT_EQ(open_error("PC.LOG/X"), static_cast<int>(ErrorNumber::PathNotFound));
    EXPECT_EQ(open_error("LOGS"), static_cast<int>(ErrorNumber::PathFileAccessError));
    // 300 bytes exceed the usual limit of 255 for one name; open then fails with ENAMETOOLONG,
    // which open_read reports as NameTooLong.
    EXPECT_EQ(open_error(std::string(300, 'n')), static_cast<int>(ErrorNumber::BadFileName));
    EXPECT_FALSE(files.is_open(1));
}

TEST_F(PosixFiles, AnUnreadableFileIsAnAccessError) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    write("secret.log", "x\r\n");
    fs::permissions(root / "secret.log", fs::perms::none);
    EXPECT_EQ(open_error("SECRET.LOG"), static_cast<int>(ErrorNumber::PathFileAccessError));
}

// A FIFO is read as it comes and replayed after the rewind, as a piped log is.
TEST_F(PosixFiles, AFifoIsReadWholeAfterItsRewind) {
    ASSERT_EQ(::mkfifo((root / "pipe.log").c_str(), 0600), 0);
    std::string log;
    for (int i = 0; i < 20000; ++i) log += "12/14/93 14:05 line " + std::to_string(i) + "\r\n";
    // Opening a FIFO for writing waits for a reader, so on this thread it would block before
    // open_input ran.
    std::thread writer([&] { std::ofstream(root / "pipe.log", std::ios::binary) << log; });
    files.open_input(name("PIPE.LOG"), 1);
    EXPECT_FALSE(files.channel(1)->seekable);
    EXPECT_EQ(files.read_line(1), "12/14/93 14:05 line 0");
    files.rewind_input(1);
    std::string seen;
    Text line;
    do {
        files.read_line(1, line);
        // read_line drops the line ending; putting it back lets seen be compared with log byte for
        // byte, first line included.
        seen += std::string(line.view()) + "\r\n";
    } while (files.at_end(1) == 0);
    writer.join();
    EXPECT_EQ(seen, log);
}

// A read waiting on a pipe that nobody writes to gives up once reads are interrupted, whether
// the interruption comes before the wait or during it; resumed, reads deliver again.
TEST_F(PosixFiles, AReadWaitingOnAQuietPipeGivesUpWhenReadsAreInterrupted) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Opening the pipe through /proc gives a second descriptor, so closing the handle leaves
    // pipe_ends[0] to be closed on its own.
    const OpenedFile opened =
        file_system->open_read("/proc/self/fd/" + std::to_string(pipe_ends[0]));
    ASSERT_EQ(opened.error, FileError::None);
    char bytes[16];
    ReadResult result;
    std::thread reader([&] { result = file_system->read(opened.handle, bytes, sizeof bytes); });
    file_system->interrupt_reads();
    reader.join();
    EXPECT_EQ(result.error, FileError::Interrupted);
    // The wake byte is still in its pipe, so this read gives up too, until resume_reads drains it.
    EXPECT_EQ(file_system->read(opened.handle, bytes, sizeof bytes).error, FileError::Interrupted);
    file_system->resume_reads();
    ASSERT_EQ(::write(pipe_ends[1], "ab", 2), 2);
    result = file_system->read(opened.handle, bytes, sizeof bytes);
    EXPECT_EQ(result.error, FileError::None);
    EXPECT_EQ(result.count, 2u);
    file_system->close(opened.handle);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST_F(PosixFiles, ACharacterDeviceReadsAsAFile) {
    files.open_input(Text("/dev/null"), 1);
    EXPECT_TRUE(files.channel(1)->raw);
    // /dev/null ends at the first read, and at_end answers -1 for the end.
    EXPECT_EQ(files.at_end(1), -1);
}

}  // namespace
}  // namespace dayring
