/*
 * Checks how TextFiles turns the bytes of a host file into lines, reports the end, rewinds, opens
 * and closes. Each test builds a Files, puts files into its memory file system, acts through
 * numbered channels, and compares lines, at_end or the raised error number. The host side can be
 * told to deliver in small pieces, to refuse, or to be unseekable, and it counts its reads, so the
 * tests also see how often it is asked. Line reading is driven by one table of cases that runs
 * through single reads, views and runs of lines; opening has a table for refusals and one for name
 * lookup.
 */
#include "services/files/text_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory/memory_file_system.h"
#include "services/text/run_error.h"
#include "tests/raised_error.h"

namespace dayring {
namespace {

using namespace std::string_literals;

// error_of gives a plain int in which 0 means that nothing was raised, so expected errors are
// turned into ints to compare with it.
int number(ErrorNumber error) { return static_cast<int>(error); }

// file_system must stay declared before files: members are built in that order, and files is
// constructed from it.
struct Files {
    MemoryFileSystem file_system;
    TextFiles files{file_system};

    Files() { file_system.current = "/work"; }
    // The file is stored in lower case and opened in upper case, so every test that uses this also
    // goes through the lookup without regard to case. The channel is 1.
    void open(const std::string& bytes, MemoryFileOptions options = {}) {
        file_system.add_file("/work/file.txt", bytes, options);
        files.open_input(Text("FILE.TXT"), 1);
    }
};

struct LineCase {
    const char* what;
    // A std::string, not a pointer, so that bytes after a NUL count. Literals with a NUL inside
    // need the s suffix, or the string would end at the NUL.
    std::string bytes;
    std::vector<std::string> lines;
};

// In "A\r\n\r" the first LF is swallowed as part of the line end, so the last CR follows no LF of
// a line and ends an empty one: "A", "". In "A\n\rB" the LF is part of the line, so the CR after
// it is too.
const LineCase LineCases[] = {
    {"CR LF ends a line, the end of the file ends the last", "A\r\nB", {"A", "B"}},
    {"a bare LF never ends a line", "L1\nL2\n", {"L1\nL2\n"}},
    {"a CR right after a LF of the line belongs to it", "A\n\rB\r\n", {"A\n\rB"}},
    {"a bare CR ends a line", "A\rB", {"A", "B"}},
    {"NUL bytes vanish", "A\0B\r\n"s, {"AB"}},
    {"1Ah ends the file", "A\r\n\x1Ajunk\r\n", {"A"}},
    {"1Ah ends a line without a line end", "A\x1A\r\nB", {"A"}},
    {"1Ah right after a CR", "A\r\x1A", {"A"}},
    {"a LF consumed as a line end does not make the next CR part of a line", "A\r\n\r", {"A", ""}},
    {"the CR after a CR ends an empty line", "A\r\rB", {"A", "", "B"}},
    {"LF CR CR: the second CR ends the line", "A\n\r\rB", {"A\n\r", "B"}},
    {"empty lines", "\r\n\r\n", {"", ""}},
    {"a NUL after the last line end is one more empty line", "A\r\n\0"s, {"A", ""}},
    {"a LF after the last line end is one more line", "A\r\n\n", {"A", "\n"}},
    {"a file of NUL bytes is one empty line", "\0\0\0\0"s, {""}},
    {"a run of NULs, as in a preallocated tail, vanishes",
     "A" + std::string(1001, '\0') + "B\r\n" + std::string(77, '\0'),
     {"AB", ""}},
    {"an empty file has no line", "", {}},
    {"a file holding only 1Ah has no line", "\x1A", {}},
};

// Each case is read with the host delivering everything at once and in small pieces, so line
// ends and NULs fall on every side of a refill; and read both as texts and in place.
TEST(ReadLine, LinesAndTheEndOfTheFile) {
    for (const auto& c : LineCases) {
        for (const bool in_place : {false, true}) {
            // Piece 0 sets no limit. With piece 2, "A\r\nB" arrives as "A\r" and "\nB", so the LF
            // to be swallowed comes only with the next refill.
            for (size_t piece : {0, 1, 2, 3}) {
                SCOPED_TRACE(std::string(c.what) + ", piece " + std::to_string(piece) +
                             (in_place ? ", in place" : ""));
                Files f;
                f.open(c.bytes, {.piece = piece});
                // Without lines the loop below does not run, so this is the check that the end
                // shows before any read.
                if (c.lines.empty()) {
                    EXPECT_EQ(f.files.at_end(1), -1);
                }
                for (size_t i = 0; i < c.lines.size(); ++i) {
                    if (in_place)
                        EXPECT_EQ(f.files.read_line_view(1), c.lines[i]);
                    else
                        EXPECT_EQ(f.files.read_line(1), c.lines[i]);
                    // at_end gives -1 at the end and 0 before it. It has to look past what was
                    // just read: after "A" in "A\r\n\0" it is still 0, because the NUL makes one
                    // more empty line.
                    EXPECT_EQ(f.files.at_end(1), i + 1 == c.lines.size() ? -1 : 0);
                }
                EXPECT_EQ(error_of([&] { f.files.read_line(1); }),
                          number(ErrorNumber::InputPastEndOfFile));
                // The refused read must leave the channel at its end.
                EXPECT_EQ(f.files.at_end(1), -1);
            }
        }
    }
}

// Runs of lines taken in place, the rest read one by one, give the same lines; taking a run
// never asks the host for bytes.
std::vector<std::string> lines_in_runs(Files& f, size_t room) {
    // Collects all lines of channel 1, with room as the most lines one call may hand out. The
    // views own no bytes, so they are copied into strings before the next call on the channel.
    std::vector<std::string> lines;
    std::vector<std::string_view> run(room);
    while (true) {
        const int reads = f.file_system.reads();
        const size_t taken = f.files.read_lines_in_place(1, run);
        EXPECT_EQ(f.file_system.reads(), reads);
        for (size_t i = 0; i < taken; ++i) lines.emplace_back(run[i]);
        // The next run is tried before at_end is asked, since at_end may refill the buffer. A run
        // of 0 does not mean the end: the next line may be cut off by the buffer's end or hold a
        // NUL.
        if (taken > 0) continue;
        // Asked before the single read, which raises an error at the end of the file. That read
        // may refill the buffer, after which runs can go on.
        if (f.files.at_end(1) != 0) break;
        lines.emplace_back(f.files.read_line_view(1));
    }
    return lines;
}

TEST(ReadLine, RunsInPlaceGiveTheSameLines) {
    for (const auto& c : LineCases) {
        // Only the case with the long run of NULs is longer than 70 bytes, so this piece cuts that
        // one and delivers the others whole.
        for (size_t piece : {0, 1, 2, 3, 70}) {
            SCOPED_TRACE(std::string(c.what) + ", piece " + std::to_string(piece));
            Files f;
            f.open(c.bytes, {.piece = piece});
            EXPECT_EQ(lines_in_runs(f, 3), c.lines);
        }
    }
    // Lines of every length across blocks and refills, with every line end, a NUL, a 1Ah on a
    // character device, and a CR after a LF now and then.
    std::string bytes;
    std::vector<std::string> expected;
    // Lengths go from 0 to 130, so lines are shorter than, equal to and longer than a 64-byte
    // block, and their ends drift over every place in it.
    for (int i = 0; i < 30000; ++i) {
        std::string line(static_cast<size_t>(i % 131), static_cast<char>('a' + i % 26));
        std::string stored = line;
        if (i % 97 == 5) stored.insert(stored.size() / 2, 1, '\0');
        // Assigning both strings from line also discards a NUL inserted just above, so the two
        // agree again.
        if (i % 89 == 7) line = stored = line + "\x1A";
        // The x in front matters when the line is otherwise empty: a LF as its first byte would be
        // swallowed by a bare CR ending the line before.
        if (i % 83 == 3) line = stored = line + "x\n\rx";
        expected.push_back(line);
        bytes += stored + (i % 3 == 0 ? "\r" : "\r\n");
    }
    Files f;
    f.open(bytes, {.character_device = true});
    const auto lines = lines_in_runs(f, 300);
    // Stops at the shorter list so that no index runs out; the sizes are compared afterwards, when
    // a wrong line has already been named.
    for (size_t i = 0; i < std::min(lines.size(), expected.size()); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "line " << i;
    EXPECT_EQ(lines.size(), expected.size());
}

// A line longer than the longest is left to the plain read, which refuses it.
TEST(ReadLine, ARunStopsBeforeALineTooLong) {
    Files f;
    f.open("A\r\n" + std::string(TextFiles::LongestLine + 1, 'x') + "\r\nB\r\n");
    std::vector<std::string_view> run(4);
    // Taking a run never fills the buffer, so without this call the run below would find nothing.
    ASSERT_EQ(f.files.at_end(1), 0);  // the first bytes are read
    ASSERT_EQ(f.files.read_lines_in_place(1, run), 1u);
    EXPECT_EQ(run[0], "A");
    // The run gives 0 and raises nothing; only the single read that follows reports the error.
    EXPECT_EQ(f.files.read_lines_in_place(1, run), 0u);
    EXPECT_EQ(error_of([&] { f.files.read_line_view(1); }),
              number(ErrorNumber::IllegalFunctionCall));
}

// at_end may fetch bytes from the host, but those bytes must still be there for the next read,
// however often it is asked.
TEST(ReadLine, AtEndConsumesNothing) {
    Files f;
    f.open("AB\r\nC");
    EXPECT_EQ(f.files.at_end(1), 0);
    EXPECT_EQ(f.files.at_end(1), 0);
    EXPECT_EQ(f.files.read_line(1), "AB");
    EXPECT_EQ(f.files.at_end(1), 0);
    EXPECT_EQ(f.files.read_line(1), "C");
}

TEST(ReadLine, LongestLineIsReadWholeOneMoreByteIsRefused) {
    for (size_t piece : {0, 1000}) {
        Files f;
        const std::string longest(TextFiles::LongestLine, 'x');
        // The short first line makes the longest one begin at byte 3, not at the start of the
        // buffer. The y makes the third line one byte too long.
        f.open("A\r\n" + longest + "\r\n" + longest + "y\r\n", {.piece = piece});
        // One Text serves all reads, so each read must replace its contents and not append to
        // them.
        Text line;
        f.files.read_line(1, line);
        f.files.read_line(1, line);
        EXPECT_EQ(line.view(), longest);
        EXPECT_EQ(error_of([&] { f.files.read_line(1, line); }),
                  number(ErrorNumber::IllegalFunctionCall));
    }
}

TEST(ReadLine, LinesAcrossManyRefillsComeOutWhole) {
    std::string bytes;
    std::vector<std::string> lines;
    for (int i = 0; i < 40000; ++i) {
        lines.push_back(std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)));
        bytes += lines.back() + (i % 3 == 0 ? "\r" : "\r\n");
    }
    // A file that cannot be seeked, a pipe, reads in larger pieces: as much as a grown pipe holds.
    for (const auto& [in_place, seekable] : {std::pair{false, true}, std::pair{true, true},
                                             std::pair{false, false}, std::pair{true, false}}) {
        SCOPED_TRACE(std::string(in_place ? "in place" : "as texts") +
                     (seekable ? ", a file" : ", a pipe"));
        // The bound on the reads below counts the full buffers, plus 2: one for the partly filled
        // last read and one for the read that finds the end.
        const size_t read_size = seekable ? TextFiles::BufferSize : TextFiles::StreamBufferSize;
        Files f;
        f.open(bytes, {.seekable = seekable});
        Text line;
        for (const auto& expected : lines) {
            if (in_place) {
                ASSERT_EQ(f.files.read_line_view(1), expected);
            } else {
                f.files.read_line(1, line);
                ASSERT_EQ(line.view(), expected);
            }
        }
        EXPECT_EQ(f.files.at_end(1), -1);
        // Large reads, never a read per line or per byte.
        EXPECT_LE(f.file_system.reads(), static_cast<int>(bytes.size() / read_size + 2));
        EXPECT_EQ(f.file_system.largest_read(), read_size);
    }
}

TEST(ReadLine, AtTheEndTheHostIsNotAskedAgain) {
    Files f;
    f.open("A");
    f.files.read_line(1);
    EXPECT_EQ(f.files.at_end(1), -1);
    // From here on the count must not move: both at_end and the refused read answer from the
    // remembered end.
    const int reads = f.file_system.reads();
    EXPECT_EQ(f.files.at_end(1), -1);
    EXPECT_NE(error_of([&] { f.files.read_line(1); }), 0);
    EXPECT_EQ(f.file_system.reads(), reads);
}

TEST(ReadLine, OnACharacterDevice1AhIsAByte) {
    Files f;
    f.open("A\x1A\r\nB", {.character_device = true});
    EXPECT_EQ(f.files.read_line(1), "A\x1A");
    EXPECT_EQ(f.files.read_line(1), "B");
}

TEST(ReadLine, RefusedReadsAreErrors) {
    struct Case {
        FileError file_error;
        ErrorNumber error;
    };
    for (const auto& c : {Case{FileError::AccessDenied, ErrorNumber::PathFileAccessError},
                          Case{FileError::IoError, ErrorNumber::DeviceIoError}}) {
        Files f;
        // The first piece of 7 bytes is exactly "first" with its CR LF, so that line is handed
        // out. Byte 9 lies within "second", so the failure meets the second read_line.
        f.open("first\r\nsecond\r\n", {.piece = 7, .fail_read_at = 9, .read_error = c.file_error});
        EXPECT_EQ(f.files.read_line(1), "first");
        EXPECT_EQ(error_of([&] { f.files.read_line(1); }), number(c.error));
    }
}

TEST(RewindInput, ReadsAgainFromTheFirstByteAlsoAfter1Ah) {
    Files f;
    // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
    // and B is one.
    f.open(
        "A\r\n\x1A"
        "B\r\n");
    EXPECT_EQ(f.files.read_line(1), "A");
    f.files.rewind_input(1);
    EXPECT_EQ(f.files.read_line(1), "A");
    EXPECT_EQ(f.files.at_end(1), -1);
    // The end found at the 1Ah must be forgotten as well, or at_end would still give -1 after the
    // rewind.
    f.files.rewind_input(1);
    EXPECT_EQ(f.files.at_end(1), 0);
    EXPECT_EQ(f.files.read_line(1), "A");
}

TEST(RewindInput, AFileThatCannotBeSeekedReplaysWhatItDelivered) {
    // The lines make 9890 bytes, so pieces of 1 and 7 need many reads, while 100000 is more than
    // the whole file.
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
    for (size_t piece : {1, 7, 100000}) {
        SCOPED_TRACE(piece);
        Files f;
        f.open(bytes, {.seekable = false, .piece = piece});
        EXPECT_EQ(f.files.read_line(1), "line 0");
        f.files.rewind_input(1);
        EXPECT_EQ(f.files.read_line(1), "line 0");
        f.files.rewind_input(1);  // nothing new read from the host yet: still replayable
        // Reads through the bytes kept for the replay and on to the end of the host's data, which
        // makes the next rewind impossible.
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(f.files.read_line(1), "line " + std::to_string(i));
        // The check after this compares capacities, not sizes, because a string that is merely
        // cleared would still hold its storage.
        EXPECT_EQ(f.files.at_end(1), -1);
        // What was kept for the replay is given back once reading goes on from the host.
        EXPECT_EQ(f.files.channel(1)->delivered.capacity(), std::string().capacity());
        EXPECT_EQ(error_of([&] { f.files.rewind_input(1); }),
                  number(ErrorNumber::PathFileAccessError));
    }
}

TEST(RewindInput, AnUnseekableFileReadToItsEndReplaysWhole) {
    Files f;
    f.open("only\r\n", {.seekable = false, .piece = 2});
    EXPECT_EQ(f.files.read_line(1), "only");
    // Moves the channel to its end before the rewind, so that all three pieces have been delivered
    // and the replay must cover the line and the end.
    EXPECT_EQ(f.files.at_end(1), -1);
    f.files.rewind_input(1);
    EXPECT_EQ(f.files.read_line(1), "only");
    EXPECT_EQ(f.files.at_end(1), -1);
}

TEST(Channels, OperationsOnAChannelThatIsNotOpen) {
    Files f;
    const int bad = number(ErrorNumber::BadFileNameOrNumber);
    EXPECT_EQ(error_of([&] { f.files.read_line(1); }), bad);
    EXPECT_EQ(error_of([&] { f.files.at_end(2); }), bad);
    EXPECT_EQ(error_of([&] { f.files.rewind_input(255); }), bad);
    EXPECT_EQ(error_of([&] { f.files.read_line(0); }), bad);
    // Closing is lenient where the other operations are not: a channel that is not open, and even
    // a number above 255, is passed over without an error.
    EXPECT_EQ(error_of([&] { f.files.close_file(1); }), 0);
    EXPECT_EQ(error_of([&] { f.files.close_file(300); }), 0);
}

TEST(Channels, CloseFreesTheChannelAndCloseAllEveryOne) {
    Files f;
    f.file_system.add_file("/work/a", "A");
    f.file_system.add_file("/work/b", "B");
    f.files.open_input(Text("a"), 1);
    f.files.close_file(1);
    EXPECT_EQ(f.file_system.open_handles(), 0);
    // Opening on channel 1 again would raise FileAlreadyOpen if closing had released only the
    // host's handle and not the channel.
    f.files.open_input(Text("b"), 1);
    EXPECT_EQ(f.files.read_line(1), "B");
    f.files.open_input(Text("a"), 255);
    EXPECT_EQ(f.file_system.open_handles(), 2);
    f.files.close_all();
    EXPECT_EQ(f.file_system.open_handles(), 0);
    EXPECT_FALSE(f.files.is_open(1));
}

struct OpenCase {
    const char* what;
    std::string name;
    int16_t channel;
    ErrorNumber error;
};

// The checks come in a fixed order: channel numbers, the empty name, a faulty name, channel 0,
// a channel in use, then the devices.
const OpenCase OpenCases[] = {
    {"channel above 255", "FILE.TXT", 256, ErrorNumber::BadFileNameOrNumber},
    {"negative channel", "FILE.TXT", -1, ErrorNumber::BadFileNameOrNumber},
    {"empty name", "", 1, ErrorNumber::BadFileNameOrNumber},
    {"channel 0", "FILE.TXT", 0, ErrorNumber::BadFileNameOrNumber},
    {"a NUL inside the name comes before channel 0", "FI\0LE"s, 0, ErrorNumber::BadFileName},
    {"channel in use", "FILE.TXT", 7, ErrorNumber::FileAlreadyOpen},
    {"a device on channel 0", "SCRN:", 0, ErrorNumber::BadFileNameOrNumber},
    {"a device on a channel in use", "KYBD:", 7, ErrorNumber::FileAlreadyOpen},
    {"screen", "SCRN:", 1, ErrorNumber::BadFileMode},
    {"console", "cons:", 1, ErrorNumber::BadFileMode},
    {"printer", "LPT2:options", 1, ErrorNumber::BadFileMode},
    {"pipe", "PIPE:", 1, ErrorNumber::FeatureRemoved},
    {"keyboard", "KYBD:", 1, ErrorNumber::DeviceUnavailable},
    {"serial port", "COM1:9600,N,8,1", 1, ErrorNumber::DeviceUnavailable},
    {"serial port 2", "com2:", 1, ErrorNumber::DeviceUnavailable},
    {"no colon: a file name", "SCRN", 1, ErrorNumber::FileNotFound},
    {"missing file", "NONE.TXT", 1, ErrorNumber::FileNotFound},
    {"missing directory", "NONE/FILE.TXT", 1, ErrorNumber::PathNotFound},
    {"a file on the way", "FILE.TXT/X", 1, ErrorNumber::PathNotFound},
    {"a directory", "LOGS", 1, ErrorNumber::PathFileAccessError},
    {"blanks only: the current directory", "   ", 1, ErrorNumber::PathFileAccessError},
    {"refused", "LOCKED", 1, ErrorNumber::PathFileAccessError},
    {"unreadable medium", "BROKEN", 1, ErrorNumber::DeviceIoError},
    {"name too long", "LONG", 1, ErrorNumber::BadFileName},
};

// Cases that break two rules show which check comes first: "KYBD:" on channel 7 must give
// FileAlreadyOpen, not the DeviceUnavailable it gives on channel 1.
TEST(OpenInput, RefusalsInTheirOrder) {
    for (const auto& c : OpenCases) {
        SCOPED_TRACE(c.what);
        Files f;
        f.file_system.add_file("/work/file.txt", "x");
        // Adding a file below it is what makes the folder logs exist, which the case that opens a
        // directory relies on.
        f.file_system.add_file("/work/logs/pc.log", "x");
        // These three names are found but fail when opened, so their errors come from the host's
        // answer and not from the lookup.
        f.file_system.add_file("/work/locked", "x", {.open_error = FileError::AccessDenied});
        f.file_system.add_file("/work/broken", "x", {.open_error = FileError::IoError});
        f.file_system.add_file("/work/long", "x", {.open_error = FileError::NameTooLong});
        // Occupies channel 7 for the cases with a channel in use; the others must not name it.
        f.files.open_input(Text("FILE.TXT"), 7);
        EXPECT_EQ(error_of([&] { f.files.open_input(Text(c.name), c.channel); }), number(c.error));
    }
}

TEST(OpenInput, NoHandleLeft) {
    Files f;
    f.file_system.add_file("/work/file.txt", "x");
    // The first open takes the only handle, so the second fails although its channel is free and
    // the file exists.
    f.file_system.handle_limit = 1;
    f.files.open_input(Text("FILE.TXT"), 1);
    EXPECT_EQ(error_of([&] { f.files.open_input(Text("FILE.TXT"), 2); }),
              number(ErrorNumber::TooManyFiles));
}

TEST(OpenInput, CurrentDirectoryTheHostCannotTell) {
    Files f;
    f.file_system.add_file("/work/file.txt", "x");
    f.file_system.current.clear();
    EXPECT_EQ(error_of([&] { f.files.open_input(Text("FILE.TXT"), 1); }),
              number(ErrorNumber::DeviceUnavailable));
    // An absolute name needs no current directory. Using channel 1 again also shows that the
    // refused open did not leave it occupied.
    EXPECT_EQ(error_of([&] { f.files.open_input(Text("/work/file.txt"), 1); }), 0);
}

// A name found by its case among a folder's names that cannot be listed for want of storage:
// the storage ran out, the file is not missing.
TEST(OpenInput, AFolderListingWithoutStorageIsOutOfMemory) {
    Files f;
    f.file_system.add_file("/work/file.txt", "x");
    f.file_system.listing_fails = true;
    EXPECT_EQ(error_of([&] { f.files.open_input(Text("FILE.TXT"), 1); }),
              number(ErrorNumber::OutOfMemory));
    // A name that matches exactly opens without the folder being listed, so the failing listing
    // does no harm.
    EXPECT_EQ(error_of([&] { f.files.open_input(Text("file.txt"), 1); }), 0);
}

struct LookupCase {
    const char* what;
    std::string name;
    std::string path;
};

// "PC.INI" matches none of the three .ini files exactly; "Pc.ini" is taken because P (50h) sorts
// before p (70h). "pC.ini" is found as it stands, although "Pc.ini" is smaller. Dots stay in the
// path as given, while the names around them take the stored case.
const LookupCase LookupCases[] = {
    {"exact", "pc.log", "/work/pc.log"},
    {"upper-cased name finds the lower-case file", "PC.LOG", "/work/pc.log"},
    {"blanks and NULs at the end dropped", "PC.LOG  \0 "s, "/work/pc.log"},
    {"an exact match wins", "pC.ini", "/work/pC.ini"},
    {"the byte-wise smallest of several", "PC.INI", "/work/Pc.ini"},
    {"backslash separates", "LOGS\\DAY1.LOG", "/work/Logs/day1.log"},
    {"slash separates, doubled separators are one", "logs//DAY1.LOG", "/work/Logs/day1.log"},
    {"absolute", "\\WORK\\PC.LOG", "/work/pc.log"},
    {"dot and dot-dot", "./LOGS/../PC.LOG", "/work/./Logs/../pc.log"},
};

TEST(OpenInput, FindsEachComponentExactlyOrElseWithoutRegardToCase) {
    for (const auto& c : LookupCases) {
        SCOPED_TRACE(c.what);
        Files f;
        for (const char* path : {"/work/pc.log", "/work/pc.ini", "/work/Pc.ini", "/work/pC.ini",
                                 "/work/Logs/day1.log"})
            f.file_system.add_file(path, "x");
        f.files.open_input(Text(c.name), 1);
        // All the files hold the same byte, so only the path tells which one was opened.
        EXPECT_EQ(f.files.channel(1)->full_path, c.path);
    }
}

}  // namespace
}  // namespace dayring
