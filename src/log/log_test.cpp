/*
 * Checks how log lines become records: their keys, time of day and first matching rule, how
 * opening primes the log, and which errors come up. The reading tests put bytes in a memory file
 * system and call open_log first, since it opens the channel that read_record, at_log_end and
 * LogReader then share. Record lines are views, so a test compares or copies a line before the
 * next read or end test. The LogReader test takes reading one by one as its reference, and the key
 * test needs no file at all.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory/memory_file_system.h"
#include "services/text/number.h"
#include "services/text/run_error.h"
#include "tests/raised_error.h"

namespace dayring {
namespace {

// One line without its line end, which the test appends, and what a record of it must yield.
struct RecordCase {
    std::string line;
    std::string day_key;
    std::string minute_key;
    // Compared for exact equality, so each expected value is written as a quotient that gives the
    // same double.
    double fraction;
};

// The short lines show how columns are cut. In "12/14/93 1" the hours field is the single "1" and
// the minutes field is empty and counts as 0, giving 60 / 1440. In "12/1" column 4 is the last
// byte, so the day key is "1"; in "12/" column 4 lies past the end and the key is empty.
const RecordCase RecordCases[] = {
    {"12/14/93 14:05:33 server started", "14", "12/14/93 14:05", (14 * 60.0 + 5) / 1440.0},
    {"12/14/93  9:30", "14", "12/14/93  9:30", (9 * 60.0 + 30) / 1440.0},
    {"12/14/93 25:00", "14", "12/14/93 25:00", 1500.0 / 1440.0},  // no range check
    {"12/14/93 xx:yy", "14", "12/14/93 xx:yy", 0.0},
    {"12/14/93 1", "14", "12/14/93 1", 60.0 / 1440.0},
    {"12/14/93 14:5", "14", "12/14/93 14:5", (14 * 60.0 + 5) / 1440.0},
    {"12/1", "1", "12/1", 0.0},
    {"12/", "", "12/", 0.0},
    {"", "", "", 0.0},
};

TEST(LogRecord, KeysAndTimeOfDayFromTheirColumns) {
    for (const auto& c : RecordCases) {
        SCOPED_TRACE(c.line);
        MemoryFileSystem file_system;
        file_system.add_file("/PC.LOG", c.line + "\r\n");
        TextFiles files(file_system);
        // The priming read is undone by the rewind, so read_record below gets this same line and
        // not the end of the file.
        open_log(Text("PC.LOG"), files);
        LogRecord record;
        read_record(files, PatternMatcher(PatternList{}), record);
        EXPECT_EQ(record.line, c.line);
        EXPECT_EQ(record.day_key(), c.day_key);
        EXPECT_EQ(record.minute_key(), c.minute_key);
        EXPECT_EQ(record.fraction, c.fraction);
    }
}

// Hours and minutes read exactly as any number is read, whatever the two columns hold.
TEST(LogRecord, TimeFieldsReadAsNumbers) {
    // Pairs of two digits take the table in fraction_of and the other pairs go through
    // parse_number; trying every pair of these characters holds both ways to one result.
    const std::string bytes = "0123456789 .-+&HhOoEeDd%!#x";
    for (const char first : bytes) {
        for (const char second : bytes) {
            const std::string field{first, second};
            SCOPED_TRACE(field);
            double expected = 0;
            // Some fields may make parse_number raise an error; the number is kept, 0 meaning
            // none, because reading the record must then raise the same one.
            const int expected_error = error_of([&] {
                // Intermediate results keep the extended precision; the fraction is a double.
                expected = static_cast<double>(
                    (static_cast<long double>(parse_number(field)) * 60.0 + parse_number(field)) /
                    1440.0);
            });
            MemoryFileSystem file_system;
            // The date and its space fill columns 1-9, so the field lands in columns 10-11 and,
            // after the colon, in 13-14.
            file_system.add_file("/PC.LOG", "12/14/93 " + field + ":" + field + "\r\n");
            TextFiles files(file_system);
            LogRecord record;
            const int error = error_of([&] {
                open_log(Text("PC.LOG"), files);
                read_record(files, PatternMatcher(PatternList{}), record);
            });
            EXPECT_EQ(error, expected_error);
            // A read that failed never stored a fraction, so there is one to compare only without
            // an error.
            if (error == 0) {
                EXPECT_EQ(record.fraction, expected);
            }
        }
    }
}

// The match is the rule's place in the list counted from 1, not the number given with the rule.
// "disk ERROR" holds both "ERR" and "ERROR", and the earlier rule wins with 1 although the later
// pattern is longer.
TEST(LogRecord, FirstMatchOfTheRecord) {
    PatternList rules;
    rules.add(PatternRule{Text("ERR"), 12});
    rules.add(PatternRule{Text("ERROR"), 14});
    rules.add(PatternRule{Text(""), 3});
    const PatternMatcher matcher(rules);
    MemoryFileSystem file_system;
    file_system.add_file("/PC.LOG", "12/14/93 14:05 disk ERROR\r\n12/14/93 14:06 fine\r\n\r\n");
    TextFiles files(file_system);
    open_log(Text("PC.LOG"), files);
    LogRecord record;
    for (const int expected : {1, 3, NoMatch}) {
        read_record(files, matcher, record);
        EXPECT_EQ(record.match, expected) << record.line;
    }
    EXPECT_TRUE(at_log_end(files));
}

TEST(OpenLog, PrimesTheKeysThenReadsFromTheFirstLine) {
    MemoryFileSystem file_system;
    file_system.add_file("/PC.LOG", "12/14/93 14:05 first\r\n12/15/93 01:00 second\r\n");
    TextFiles files(file_system);
    const LogKeys keys = open_log(Text("pc.log"), files);
    EXPECT_EQ(keys.day_key, "14");
    EXPECT_EQ(keys.minute_key, "12/14/93 14:05");
    const PatternMatcher matcher{PatternList{}};
    LogRecord record;
    read_record(files, matcher, record);
    // Checked before the end test, which may invalidate the view.
    EXPECT_EQ(record.line, "12/14/93 14:05 first");
    EXPECT_FALSE(at_log_end(files));
    read_record(files, matcher, record);
    EXPECT_EQ(record.line, "12/15/93 01:00 second");
    EXPECT_TRUE(at_log_end(files));
}

// A log from a pipe is drawn whole: the priming line is replayed after the rewind.
TEST(OpenLog, ALogThatCannotBeSeekedIsReadWhole) {
    for (const char* bytes : {"only line", "12/14/93 14:05 a\r\n12/14/93 14:06 b\r\n"}) {
        MemoryFileSystem file_system;
        const std::string log = bytes;
        file_system.add_file("/PC.LOG", log, {.seekable = false, .piece = 4});
        TextFiles files(file_system);
        open_log(Text("PC.LOG"), files);
        const PatternMatcher matcher{PatternList{}};
        LogRecord record;
        std::string seen;
        do {
            read_record(files, matcher, record);
            // The record comes without its line end, so CR LF is put back for the log that has
            // them; "only line" ends with the file and gets nothing added.
            seen += std::string(record.line) + (log.find('\r') != std::string::npos ? "\r\n" : "");
        } while (!at_log_end(files));
        EXPECT_EQ(seen, log);
    }
}

TEST(OpenLog, MissingAndEmptyLogs) {
    MemoryFileSystem file_system;
    file_system.add_file("/EMPTY.LOG", "");
    // The literal is split because a hex escape takes in as many hex digits as follow, and would
    // swallow the "12" of the date. The leading 1Ah ends the file before its first line.
    file_system.add_file("/EOF.LOG",
                         "\x1A"
                         "12/14/93 14:05");
    TextFiles files(file_system);
    EXPECT_EQ(error_of([&] { open_log(Text("NONE.LOG"), files); }),
              static_cast<int>(ErrorNumber::FileNotFound));
    EXPECT_EQ(error_of([&] { open_log(Text("EMPTY.LOG"), files); }),
              static_cast<int>(ErrorNumber::InputPastEndOfFile));
    // The empty log failed only at its priming read, after the channel was opened, so the channel
    // is closed before the next log is opened on it.
    files.close_all();
    EXPECT_EQ(error_of([&] { open_log(Text("EOF.LOG"), files); }),
              static_cast<int>(ErrorNumber::InputPastEndOfFile));
}

TEST(OpenLog, ALineFeedOnlyLogIsOneRecordAndTooLongAOneIsRefused) {
    MemoryFileSystem file_system;
    file_system.add_file("/LF.LOG", "12/14/93 14:05 a\n12/15/93 15:00 b\n");
    std::string huge;
    while (huge.size() <= TextFiles::LongestLine) huge += "12/14/93 14:05 a\n";
    file_system.add_file("/HUGE.LOG", huge);
    TextFiles files(file_system);
    open_log(Text("LF.LOG"), files);
    LogRecord record;
    read_record(files, PatternMatcher(PatternList{}), record);
    // Without a CR nothing ends the line before the file does, so the line feeds stay in the
    // record, the last one included. The time still comes from the first 14 columns alone.
    EXPECT_EQ(record.line, "12/14/93 14:05 a\n12/15/93 15:00 b\n");
    EXPECT_EQ(record.fraction, (14 * 60.0 + 5) / 1440.0);
    EXPECT_TRUE(at_log_end(files));
    files.close_all();
    // The error comes from open_log itself, as its priming read already has to take the whole
    // line.
    EXPECT_EQ(error_of([&] { open_log(Text("HUGE.LOG"), files); }),
              static_cast<int>(ErrorNumber::IllegalFunctionCall));
}

// The records a run at a time are those read one by one: the same lines, times and matches,
// whatever the lines hold and wherever the reads end; an error comes at the line that causes
// it, after the lines before it.
TEST(LogReader, GivesTheRecordsReadOneByOne) {
    PatternList rules;
    rules.add(PatternRule{Text("disk error"), 4});
    rules.add(PatternRule{Text("link down"), 2});
    std::string log;
    for (int i = 0; i < 3000; ++i) {
        // Hours run from 10 to 23 and minutes from 10 to 59, so both fields always have two
        // digits.
        log +=
            "12/14/93 " + std::to_string(10 + i % 14) + ":" + std::to_string(10 + i % 50) + " host";
        if (i % 7 == 0) log += " disk error";
        if (i % 11 == 0) log += " link down";
        // The length is passed because the text holds NULs, which would otherwise end it.
        if (i % 101 == 3) log += std::string("\0 disk\0 error", 14);
        // A CR right after a LF does not end the line here, so the tail belongs to the same record
        // and the count stays at 3000.
        if (i % 97 == 5) log += "\n\r tail";
        log += i % 5 == 0 ? "\r" : "\r\n";
    }
    const PatternMatcher matcher(rules);
    // The second log adds an unended line one byte over the limit, so the error must come after
    // 3000 good records.
    for (const std::string& bytes : {log, log + std::string(TextFiles::LongestLine + 1, 'x')}) {
        for (size_t piece : {0, 1000}) {
            SCOPED_TRACE("piece " + std::to_string(piece));
            // Owns a copy of the line, since the record's view does not outlive the next read.
            struct Seen {
                std::string line;
                double fraction;
                int match;
                bool operator==(const Seen&) const = default;
            };
            // Each call opens a fresh host and channel, so the two ways of reading share no
            // position. The list is filled outside the guarded call, which keeps the records read
            // before an error.
            const auto read_all = [&](bool in_runs, int& error) {
                MemoryFileSystem file_system;
                file_system.add_file("/PC.LOG", bytes, {.piece = piece});
                TextFiles files(file_system);
                open_log(Text("PC.LOG"), files);
                LogReader reader(files, matcher);
                std::vector<Seen> seen;
                LogRecord record;
                error = error_of([&] {
                    do {
                        if (in_runs)
                            reader.read(record);
                        else
                            read_record(files, matcher, record);
                        seen.push_back({std::string(record.line), record.fraction, record.match});
                    } while (in_runs ? !reader.at_end() : !at_log_end(files));
                });
                return seen;
            };
            int error_one_by_one = 0;
            int error_in_runs = 0;
            const auto one_by_one = read_all(false, error_one_by_one);
            const auto in_runs = read_all(true, error_in_runs);
            EXPECT_EQ(one_by_one.size(), 3000u);
            EXPECT_TRUE(in_runs == one_by_one);
            EXPECT_EQ(error_one_by_one, bytes.size() > log.size()
                                            ? static_cast<int>(ErrorNumber::IllegalFunctionCall)
                                            : 0);
            EXPECT_EQ(error_in_runs, error_one_by_one);
        }
    }
}

// Sizes 0 to 20 go through each branch of same_bytes: single bytes below 4, two overlapping 4-byte
// words from 4 to 7, and 8-byte words from 8 on. At 20 the words start at 0 and 8, and the last
// one at 12 overlaps the one before.
TEST(RecordKey, EqualWhenTheBytesAreTheSame) {
    const std::string bytes = "12/14/93 14:05:33 and a little more";
    for (size_t size = 0; size <= 20; ++size) {
        const std::string_view key(bytes.data(), size);
        std::string same(key);
        EXPECT_TRUE(RecordKey(key) == same) << size;
        // The longer key begins with the same bytes, so only the length check can tell them apart.
        EXPECT_FALSE(RecordKey(key) == std::string_view(bytes.data(), size + 1)) << size;
        for (size_t at = 0; at < size; ++at) {
            std::string other(key);
            // One flipped bit at each position in turn would expose a byte that none of the word
            // compares covers.
            other[at] ^= 1;
            EXPECT_FALSE(RecordKey(key) == other) << size << " " << at;
        }
    }
}

}  // namespace
}  // namespace dayring
