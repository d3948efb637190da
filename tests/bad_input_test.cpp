// Whatever lies on disk, the program answers with exactly its report and status, or draws it as
// the rules say, and leaves the input files as they were: one row per kind of bad input, run
// through the real program with redirected streams and a snapshot of the picture.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "png_picture.h"
#include "program_runner.h"

namespace dayring::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// With RADIUS 100 and the centre at (160, 150): the hour mark of 06:00 is the 5 x 5 square from
// (160, 250), in the ring colour 11, and a record at 00:00 puts its dot (colour 7) on that
// square's corner; the next record of the same minute lies 3 pixels higher. A record at -6:00
// (a quarter of a day before midnight) lies on the 00:00 hour mark at (260, 150).
constexpr const char* Config = "RADIUS 100\r\nENDDAYPAUSE 0\r\n";
struct Pixel {
    int x;
    int y;
    uint8_t attribute;
};
const Pixel MidnightDot{160, 250, 7};
const Pixel MidnightMarkOnly{160, 250, 11};
const Pixel BesideTheDot{161, 250, 11};

struct BadInput {
    const char* what;
    std::string log;              // written as pc.log unless make_log says otherwise
    std::string config = Config;  // written as day.ini
    int status = 0;
    std::string report;          // the message of the report; empty: nothing written
    std::string hint;            // the start of a line on standard error; empty: none
    std::vector<Pixel> picture;  // attributes the last snapshot must hold
    std::function<void(const fs::path& folder)> make_log;
    std::vector<std::string> arguments = {"pc.log", "day.ini"};
};

std::string repeated(size_t count, char byte) { return std::string(count, byte); }

// Bytes from a fixed generator: the same noise on every run.
std::string noise(size_t count) {
    std::mt19937 generator(20261201);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string many_rules() {
    std::string config = Config;
    char line[32];
    for (int i = 0; i < 9999; ++i) {
        std::snprintf(line, sizeof line, "YELLOW p%05d\r\n", i);
        config += line;
    }
    return config + "BRRED p09999\r\n";
}

// The log beyond 4 GiB: a first line, a sparse hole of NULs (dropped by the reader, so they
// join the next line) and a record past the 32-bit offsets.
void sparse_log(const fs::path& folder) {
    const auto path = folder / "pc.log";
    std::ofstream(path, std::ios::binary) << "12/01/26 00:00 first\r\n";
    fs::resize_file(path, (uint64_t{1} << 32) + 100);
    std::ofstream(path, std::ios::binary | std::ios::app) << "12/01/26 -6:00 past 4 GiB\r\n";
}

const BadInput Rows[] = {
    {.what = "missing file",
     .status = 255,
     .report = "File not found",
     .hint = "dayring: the log pc.log was not found",
     .make_log = [](const fs::path&) {}},
    {.what = "missing folder",
     .status = 255,
     .report = "Path not found",
     .hint = "dayring: the log nodir/pc.log was not found",
     .arguments = {"nodir/pc.log", "day.ini"}},
    {.what = "a folder",
     .status = 255,
     .report = "Path/File access error",
     .make_log = [](const fs::path& folder) { fs::create_directory(folder / "pc.log"); }},
    {.what = "empty",
     .log = "",
     .status = 255,
     .report = "Input past end of file",
     .picture = {MidnightMarkOnly}},
    {.what = "NUL only", .log = "\0\0\0\0"s, .picture = {MidnightDot, BesideTheDot}},
    {.what = "1Ah first",
     .log = "\x1A"
            "12/01/26 00:00 hidden\r\n",
     .status = 255,
     .report = "Input past end of file",
     .picture = {MidnightMarkOnly}},
    {.what = "CR only", .log = "\r", .picture = {MidnightDot}},
    {.what = "LF only",
     .log = "\n",
     .hint = "dayring: pc.log has lines ending in LF without CR",
     .picture = {MidnightDot}},
    {.what = "CR LF CR: two empty records of one minute",
     .log = "\r\n\r",
     .picture = {MidnightDot, {160, 247, 7}}},
    {.what = "a 32766-byte line", .log = repeated(32766, 'x') + "\r\n", .picture = {MidnightDot}},
    {.what = "a 32767-byte line",
     .log = repeated(32767, 'x') + "\r\n",
     .status = 255,
     .report = "Illegal function call",
     .picture = {MidnightMarkOnly}},
    {.what = "a 64 KiB line",
     .log = repeated(65536, 'x'),
     .status = 255,
     .report = "Illegal function call",
     .picture = {MidnightMarkOnly}},
    {.what = "binary noise", .log = noise(1 << 20)},
    {.what = "UTF-8 in the time columns",
     .log = "12/01/26 \xEF\xBC\x91\xEF\xBC\x94 caf\xC3\xA9\r\n",
     .picture = {MidnightDot}},
    {.what = "hours above 23",
     .log = "12/01/26 24:00 a\r\n12/01/26 48:00 b\r\n12/01/26 99:99 c\r\n",
     .picture = {MidnightDot}},
    {.what = "negative hours",
     .log = "12/01/26 -6:00\r\n",
     .picture = {{260, 150, 7}, {261, 150, 11}}},
    {.what = "a setting beyond 16 bits",
     .log = "x\r\n",
     .config = "RADIUS 40000\r\n",
     .status = 255,
     .report = "Overflow"},
    {.what = "a setting beyond a double",
     .log = "x\r\n",
     .config = "STARTX 1E400\r\n",
     .status = 255,
     .report = "Overflow"},
    {.what = "a scale beyond a single",
     .log = "x\r\n",
     .config = "ASPECT 1E39\r\n",
     .status = 255,
     .report = "Overflow"},
    {.what = "a radius that puts the ring beyond 16 bits",
     .log = "x\r\n",
     .config = "RADIUS 32767\r\n",
     .status = 255,
     .report = "Overflow"},
    {.what = "a negative radius and centre",
     .log = "12/01/26 00:00\r\n",
     .config = "RADIUS -100\r\nSTARTX -5\r\nSTARTY -5\r\n"},
    {.what = "suffix % on a fraction",
     .log = "x\r\n",
     .config = "RADIUS 12.5%\r\n",
     .status = 255,
     .report = "Type mismatch"},
    {.what = "suffix % beyond 16 bits",
     .log = "x\r\n",
     .config = "RADIUS 40000%\r\n",
     .status = 255,
     .report = "Type mismatch"},
    {.what = "suffix & with an exponent",
     .log = "x\r\n",
     .config = "RADIUS 1E2&\r\n",
     .status = 255,
     .report = "Type mismatch"},
    {.what = "suffix & beyond 32 bits",
     .log = "x\r\n",
     .config = "RADIUS 3000000000&\r\n",
     .status = 255,
     .report = "Type mismatch"},
    {.what = "suffix @ with five decimals",
     .log = "x\r\n",
     .config = "RADIUS 1.23456@\r\n",
     .status = 255,
     .report = "Type mismatch"},
    {.what = "suffix & on a radix value of 32 bits",
     .log = "x\r\n",
     .config = "RADIUS &H80000000&\r\n",
     .status = 255,
     .report = "Type mismatch"},
    {.what = "suffix % on a radix value beyond 16 bits",
     .log = "x\r\n",
     .config = "RADIUS &H10000%\r\n",
     .status = 255,
     .report = "Type mismatch"},
    {.what = "a 10 000-rule configuration: the last rule still matches",
     .log = "12/01/26 00:00 p09999\r\n",
     .config = many_rules(),
     .picture = {{160, 250, 12}, {160, 245, 12}, {160, 244, 0}}},
    {.what = "a log over 4 GiB", .picture = {MidnightDot, {260, 150, 7}}, .make_log = sparse_log},
    {.what = "missing configuration",
     .log = "x\r\n",
     .status = 255,
     .report = "File not found",
     .hint = "dayring: the configuration other.ini was not found",
     .arguments = {"pc.log", "other.ini"}},
    {.what = "empty configuration",
     .log = "x\r\n",
     .config = "",
     .status = 255,
     .report = "Input past end of file"},
};

// Size, modification time and contents of every file in the folder; a file too large to hash
// quickly (the sparse log) by its size, time and last bytes.
std::map<std::string, std::string> fingerprint(const fs::path& folder) {
    std::map<std::string, std::string> prints;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        std::ostringstream print;
        print << info.st_mode << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << '.'
              << info.st_mtim.tv_nsec << ' ';
        if (S_ISREG(info.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            if (info.st_size > (64 << 20)) in.seekg(-4096, std::ios::end);
            print << in.rdbuf();
        }
        prints[entry.path().string()] = print.str();
    }
    return prints;
}

void write_inputs(const BadInput& row, const TempFolder& folder) {
    if (row.make_log)
        row.make_log(folder.path());
    else
        folder.write("pc.log", row.log);
    folder.write("day.ini", row.config);
}

void expect_outcome(const BadInput& row, const ProgramRun& run, const fs::path& snapshot) {
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(without_call_site(run.output), row.report.empty() ? "" : expected_report(row.report));
    if (row.hint.empty())
        EXPECT_EQ(run.errors, "");
    else
        EXPECT_EQ(run.errors.rfind(row.hint, 0), 0u) << run.errors;
    if (row.picture.empty()) return;
    const auto picture = read_png_picture(snapshot);
    ASSERT_TRUE(picture.has_value());
    for (const auto& pixel : row.picture)
        EXPECT_EQ(picture->at(pixel.x, pixel.y), pixel.attribute) << pixel.x << ", " << pixel.y;
}

TEST(BadInput, EachKindGivesItsReportOrPictureAndLeavesTheFilesAlone) {
    for (const auto& row : Rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder, pictures;
        write_inputs(row, folder);
        const auto before = fingerprint(folder.path());
        const auto snapshot = pictures.path() / "snap.png";
        const auto run = run_program({.arguments = row.arguments,
                                      .folder = folder.path(),
                                      .environment = {{"DAYRING_SNAPSHOT", snapshot.string()}}});
        expect_outcome(row, run, snapshot);
        EXPECT_EQ(fingerprint(folder.path()), before);
    }
}

// A FIFO cannot be rewound: what the priming read took is replayed, and the picture is the
// one the same bytes give from a plain file.
TEST(BadInput, FifoDrawsWhatAPlainFileDraws) {
    const std::string log = "12/01/26 00:00 a\r\n12/01/26 00:00 b\r\n12/01/26 -6:00 c\r\n";
    TempFolder plain, piped, pictures;
    plain.write("pc.log", log);
    plain.write("day.ini", Config);
    piped.write("day.ini", Config);
    const auto fifo = piped.path() / "pc.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        // Blocks until the program opens the FIFO for reading.
        std::ofstream(fifo, std::ios::binary) << log;
    });
    const auto piped_run = run_program(
        {.arguments = {"pc.log", "day.ini"},
         .folder = piped.path(),
         .environment = {{"DAYRING_SNAPSHOT", (pictures.path() / "fifo.png").string()}}});
    // Should the program never have opened the FIFO, this lets the writer go.
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) ::close(release);
    const auto plain_run = run_program(
        {.arguments = {"pc.log", "day.ini"},
         .folder = plain.path(),
         .environment = {{"DAYRING_SNAPSHOT", (pictures.path() / "file.png").string()}}});
    EXPECT_EQ(piped_run.status, 0);
    EXPECT_EQ(piped_run.output, "");
    EXPECT_EQ(plain_run.status, 0);
    const auto from_fifo = read_png_picture(pictures.path() / "fifo.png");
    const auto from_file = read_png_picture(pictures.path() / "file.png");
    ASSERT_TRUE(from_fifo && from_file);
    EXPECT_EQ(from_fifo->pixels, from_file->pixels);
    EXPECT_EQ(from_fifo->at(160, 247), 7);  // the second record of the minute
}

// Runs the program as the user nobody, so that a file of mode 000 is really unreadable (root
// reads everything). The status, or -1 when the user cannot be had.
int run_as_nobody(const fs::path& folder, std::string& output) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return -1;
    const auto out = folder / "out";
    const pid_t child = ::fork();
    if (child == 0) {
        const int in_fd = ::open("/dev/null", O_RDONLY);
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        if (::chdir(folder.c_str()) != 0) ::_exit(120);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
            ::setuid(nobody->pw_uid) != 0)
            ::_exit(121);
        exec_program({}, {"pc.log", "day.ini"});
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    output = bytes.str();
    fs::remove(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BadInput, UnreadableFileIsAnAccessError) {
    TempFolder folder;
    folder.write("pc.log", "12/01/26 00:00\r\n");
    folder.write("day.ini", Config);
    fs::permissions(folder.path() / "pc.log", fs::perms::none);
    std::string output;
    if (::geteuid() != 0) {
        const auto run = run_program({.arguments = {"pc.log", "day.ini"}, .folder = folder.path()});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(without_call_site(run.output), expected_report("Path/File access error"));
        return;
    }
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    const auto before = fingerprint(folder.path());
    const int status = run_as_nobody(folder.path(), output);
    if (status == 121 || status == -1) GTEST_SKIP() << "cannot run as the user nobody here";
    EXPECT_EQ(status, 255);
    EXPECT_EQ(without_call_site(output), expected_report("Path/File access error"));
    EXPECT_EQ(fingerprint(folder.path()), before);
}

}  // namespace
}  // namespace dayring::testing
