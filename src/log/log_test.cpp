#include "log/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/memory_file_system.h"
#include "services/number.h"
#include "services/run_error.h"

namespace dayring {
namespace {

int error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunError& error) {
        return error.number;
    }
    return 0;
}

struct RecordCase {
    std::string line;
    std::string day_key;
    std::string minute_key;
    double fraction;
};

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
        MemoryFileSystem host;
        host.add_file("/PC.LOG", c.line + "\r\n");
        TextFiles files(host);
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
    const std::string bytes = "0123456789 .-+&HhOoEeDd%!#x";
    for (const char first : bytes) {
        for (const char second : bytes) {
            const std::string field{first, second};
            SCOPED_TRACE(field);
            double expected = 0;
            const int expected_error = error_of([&] {
                // Intermediate results keep the extended precision; the fraction is a double.
                expected = static_cast<double>(
                    (static_cast<long double>(parse_number(field)) * 60.0 + parse_number(field)) /
                    1440.0);
            });
            MemoryFileSystem host;
            host.add_file("/PC.LOG", "12/14/93 " + field + ":" + field + "\r\n");
            TextFiles files(host);
            LogRecord record;
            const int error = error_of([&] {
                open_log(Text("PC.LOG"), files);
                read_record(files, PatternMatcher(PatternList{}), record);
            });
            EXPECT_EQ(error, expected_error);
            if (error == 0) {
                EXPECT_EQ(record.fraction, expected);
            }
        }
    }
}

TEST(LogRecord, FirstMatchOfTheRecord) {
    PatternList rules;
    rules.add(PatternRule{Text("ERR"), 12});
    rules.add(PatternRule{Text("ERROR"), 14});
    rules.add(PatternRule{Text(""), 3});
    const PatternMatcher matcher(rules);
    MemoryFileSystem host;
    host.add_file("/PC.LOG", "12/14/93 14:05 disk ERROR\r\n12/14/93 14:06 fine\r\n\r\n");
    TextFiles files(host);
    open_log(Text("PC.LOG"), files);
    LogRecord record;
    for (const int expected : {1, 3, NoMatch}) {
        read_record(files, matcher, record);
        EXPECT_EQ(record.match, expected) << record.line;
    }
    EXPECT_TRUE(at_log_end(files));
}

TEST(OpenLog, PrimesTheKeysThenReadsFromTheFirstLine) {
    MemoryFileSystem host;
    host.add_file("/PC.LOG", "12/14/93 14:05 first\r\n12/15/93 01:00 second\r\n");
    TextFiles files(host);
    const LogKeys keys = open_log(Text("pc.log"), files);
    EXPECT_EQ(keys.day_key, "14");
    EXPECT_EQ(keys.minute_key, "12/14/93 14:05");
    const PatternMatcher matcher{PatternList{}};
    LogRecord record;
    read_record(files, matcher, record);
    EXPECT_EQ(record.line, "12/14/93 14:05 first");
    EXPECT_FALSE(at_log_end(files));
    read_record(files, matcher, record);
    EXPECT_EQ(record.line, "12/15/93 01:00 second");
    EXPECT_TRUE(at_log_end(files));
}

// A log from a pipe is drawn whole: the priming line is replayed after the rewind.
TEST(OpenLog, ALogThatCannotBeSeekedIsReadWhole) {
    for (const char* bytes : {"only line", "12/14/93 14:05 a\r\n12/14/93 14:06 b\r\n"}) {
        MemoryFileSystem host;
        const std::string log = bytes;
        host.add_file("/PC.LOG", log, {.seekable = false, .piece = 4});
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        const PatternMatcher matcher{PatternList{}};
        LogRecord record;
        std::string seen;
        do {
            read_record(files, matcher, record);
            seen += std::string(record.line) + (log.find('\r') != std::string::npos ? "\r\n" : "");
        } while (!at_log_end(files));
        EXPECT_EQ(seen, log);
    }
}

TEST(OpenLog, MissingAndEmptyLogs) {
    MemoryFileSystem host;
    host.add_file("/EMPTY.LOG", "");
    host.add_file("/EOF.LOG", "\x1A" "12/14/93 14:05");
    TextFiles files(host);
    EXPECT_EQ(error_of([&] { open_log(Text("NONE.LOG"), files); }),
              static_cast<int>(ErrorNumber::FileNotFound));
    EXPECT_EQ(error_of([&] { open_log(Text("EMPTY.LOG"), files); }),
              static_cast<int>(ErrorNumber::InputPastEndOfFile));
    files.close_all();
    EXPECT_EQ(error_of([&] { open_log(Text("EOF.LOG"), files); }),
              static_cast<int>(ErrorNumber::InputPastEndOfFile));
}

TEST(OpenLog, ALineFeedOnlyLogIsOneRecordAndTooLongAOneIsRefused) {
    MemoryFileSystem host;
    host.add_file("/LF.LOG", "12/14/93 14:05 a\n12/15/93 15:00 b\n");
    std::string huge;
    while (huge.size() <= TextFiles::LongestLine) huge += "12/14/93 14:05 a\n";
    host.add_file("/HUGE.LOG", huge);
    TextFiles files(host);
    open_log(Text("LF.LOG"), files);
    LogRecord record;
    read_record(files, PatternMatcher(PatternList{}), record);
    EXPECT_EQ(record.line, "12/14/93 14:05 a\n12/15/93 15:00 b\n");
    EXPECT_EQ(record.fraction, (14 * 60.0 + 5) / 1440.0);
    EXPECT_TRUE(at_log_end(files));
    files.close_all();
    EXPECT_EQ(error_of([&] { open_log(Text("HUGE.LOG"), files); }),
              static_cast<int>(ErrorNumber::IllegalFunctionCall));
}

}  // namespace
}  // namespace dayring
