// What the tests of the record sources share: a reading's records and end, the reference
// reading record by record, and logs spoilt as damaged logs are.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"
#include "log/pattern_matcher.h"
#include "log/record_source.h"
#include "platform/memory/memory_file_system.h"
#include "platform/quiet_thread.h"
#include "services/text/number.h"
#include "services/text/run_error.h"
#include "tests/raised_error.h"

namespace dayring::reading_tests {

// What a reading gave: per record the head of its line, its time of day bit for bit and its
// rule; the error that ended it, if any.
struct Reading {
    struct Seen {
        std::string head;
        uint64_t fraction_bits;
        int match;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> records;
    // What the files' watch was told of the log: how many records had been taken, the bytes.
    std::vector<std::pair<size_t, std::string>> told;
    bool opened = false;
    bool failed = false;
    RunError error{};

    void add(const LogRecord& record) {
        uint64_t bits;
        std::memcpy(&bits, &record.fraction, sizeof bits);
        records.push_back(
            {std::string(record.line.substr(0, LineRecord::HeadSize)), bits, record.match});
    }
};

// The same records, and the same end: opened or not, and the same error at the same place.
inline void expect_same_records(const Reading& seen, const Reading& expected) {
    EXPECT_EQ(seen.opened, expected.opened);
    EXPECT_EQ(seen.records.size(), expected.records.size());
    EXPECT_TRUE(seen.records == expected.records);
    EXPECT_EQ(seen.failed, expected.failed);
    EXPECT_EQ(seen.error.number, expected.error.number);
    EXPECT_EQ(seen.error.site, expected.error.site);
}

// Keeps what the log's reading told, beside the records taken so far.
class TellingWatch final : public ReadWatch {
  public:
    explicit TellingWatch(Reading& reading) : reading_(reading) {}
    void before_read(int16_t, int) override {}
    void delivered(int16_t channel, std::string_view bytes) override {
        if (channel == FileChannel) reading_.told.emplace_back(reading_.records.size(), bytes);
    }

  private:
    Reading& reading_;
};

// The reference: read_record and at_log_end, one record at a time.
inline Reading read_one_by_one(MemoryFileSystem& file_system, const PatternMatcher& matcher) {
    Reading reading;
    TextFiles files(file_system);
    TellingWatch watch(reading);
    files.set_read_watch(&watch);
    try {
        open_log(Text("PC.LOG"), files);
        reading.opened = true;
        LogRecord record;
        do {
            read_record(files, matcher, record);
            reading.add(record);
        } while (!at_log_end(files));
    } catch (const RunError& error) {
        reading.failed = true;
        reading.error = error;
    }
    return reading;
}

// A log of the usual layout, spoilt here and there as damaged logs are: bare CRs and LFs, LF CR,
// NULs alone and in runs, a 1Ah, lines too long, lines of any bytes, days that change and come
// back.
inline std::string damaged_log(std::mt19937& random, size_t lines, bool too_long_line,
                               bool odd_times) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char* const Words[] = {"disk error", "link down", "ERR", "ok", "fail", "x"};
    // Time fields that are read as numbers, some of which are no number at all.
    static const std::string OddBytes = "0123456789 .-+&HhOoEeDd%!#x";
    std::string log;
    for (size_t i = 0; i < lines; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "12/%02d/93 %02d:%02d:%02d ",
                      1 + (static_cast<int>(i) / 2000 + pick(40) / 39) % 28, pick(24), pick(3) * 20,
                      pick(60));
        if (odd_times && pick(300) == 0)
            for (const int at : {9, 10, 12, 13}) stamp[at] = OddBytes[pick(OddBytes.size())];
        log += stamp;
        log += Words[pick(6)];
        switch (pick(60)) {
            case 0:
                log += std::string(1 + pick(40), '\0');
                break;
            case 1:
                log += "\n\r tail";
                break;
            case 2:
                log += '\n';
                break;
            case 3:
                log += std::string(pick(300), 'y');
                break;
            case 4:
                for (int k = pick(20); k > 0; --k) log += static_cast<char>(random());
                break;
            case 5:
                log.resize(log.size() - pick(12));
                break;
            case 6:
                log += "\r\n\r\n";  // empty lines
                break;
            default:
                break;
        }
        log += pick(5) == 0 ? "\r" : "\r\n";
    }
    if (too_long_line) log.insert(log.size() / 2, std::string(TextFiles::LongestLine + 1, 'z'));
    if (pick(4) == 0) log.insert(log.size() * 3 / 4, "\x1A");
    if (pick(3) == 0) log += std::string(pick(5000), '\0');
    return log;
}

inline PatternList rules_of(int shape) {
    PatternList rules;
    switch (shape) {
        case 0:
            rules.add(PatternRule{Text("disk error"), 4});
            rules.add(PatternRule{Text("link down"), 2});
            break;
        case 1:
            rules.add(PatternRule{Text("ERR"), 4});
            rules.add(PatternRule{Text("x"), 5});
            rules.add(PatternRule{Text("fail"), 6});
            break;
        default:
            for (int k = 0; k < 300; ++k)
                rules.add(
                    PatternRule{Text(":" + std::to_string(10 + k % 50) + ":" + std::to_string(k)),
                                static_cast<int16_t>(1 + k % 15)});
            break;
    }
    return rules;
}

// The matchers of every engine that can work here, over the same rules.
inline std::vector<std::unique_ptr<PatternMatcher>> every_engine(const PatternList& rules) {
    std::vector<std::unique_ptr<PatternMatcher>> matchers;
    for (const MatchEngine engine :
         {MatchEngine::Automaton, MatchEngine::AnchorFilter, MatchEngine::Vectorscan}) {
        auto matcher = std::make_unique<PatternMatcher>(rules, engine);
        if (matcher->engine() == engine) matchers.push_back(std::move(matcher));
    }
    return matchers;
}

// Two characters that are no number as the hours of a line: its time of day fails.
inline std::string hours_that_fail() {
    const std::string bytes = "0123456789 .-+&HhOoEeDd%!#x";
    for (const char first : bytes)
        for (const char second : bytes)
            if (error_of([&] { parse_number(std::string{first, second}); }) != 0)
                return {first, second};
    return {};
}

// Takes every record from the source (a RecordSource, or anything with its next()) as the dial
// run takes them, the time worked out from the head, up to its end or its error.
template <typename Source>
void take_records(Source& source, Reading& reading) {
    try {
        LogRecord record;
        for (auto lines = source.next(); !lines.empty(); lines = source.next()) {
            for (const LineRecord& line : lines) {
                line.fill(record);
                reading.add(record);
            }
        }
    } catch (const RunError& error) {
        reading.failed = true;
        reading.error = error;
    }
}

// The records a source hands out, as the dial run takes them.
template <typename Open>
Reading read_through(MemoryFileSystem& file_system, Open open_source) {
    Reading reading;
    TextFiles files(file_system);
    TellingWatch watch(reading);
    files.set_read_watch(&watch);
    try {
        open_log(Text("PC.LOG"), files);
        reading.opened = true;
        std::unique_ptr<RecordSource> source = open_source(files);
        take_records(*source, reading);
    } catch (const RunError& error) {
        reading.failed = true;
        reading.error = error;
    }
    return reading;
}

// A real pipe whose read end the program opens by path like any log; the test writes the other.
class RealPipe {
  public:
    RealPipe() {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        read_end_ = ends[0];
        write_end_ = ends[1];
    }
    ~RealPipe() {
        if (writer_.joinable()) writer_.join();
        close_reading();
        close_writing();
    }
    std::string path() const { return "/dev/fd/" + std::to_string(read_end_); }
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(write_end_, bytes.data(), bytes.size());
            if (written <= 0) return;  // the reading side is gone
            bytes.remove_prefix(static_cast<size_t>(written));
        }
    }
    // The log written on a thread of its own in pieces of the given sizes, in turn, then its end.
    // The thread takes no signals, so a write after the reading side closed fails, and it stops.
    void write_in_pieces(std::string log, std::vector<size_t> pieces) {
        writer_ = start_quiet_thread([this, log = std::move(log), pieces = std::move(pieces)] {
            for (size_t at = 0, k = 0; at < log.size(); ++k) {
                const size_t size = std::min(pieces[k % pieces.size()], log.size() - at);
                write(std::string_view(log).substr(at, size));
                at += size;
            }
            close_writing();
        });
    }
    void close_writing() {
        if (write_end_ >= 0) ::close(write_end_);
        write_end_ = -1;
    }
    // The reading side gives up the pipe (the program opened its own descriptor of it).
    void close_reading() {
        if (read_end_ >= 0) ::close(read_end_);
        read_end_ = -1;
    }

  private:
    int read_end_ = -1;
    int write_end_ = -1;
    std::thread writer_;
};

// Waits as the console does while the log is quiet: until the descriptor can be read, after
// whatever the test does at that moment.
class WaitingWatch final : public ReadWatch {
  public:
    explicit WaitingWatch(Reading& reading) : reading_(reading) {}
    std::function<void(int descriptor)> on_wait;
    int waits = 0;

    void before_read(int16_t channel, int descriptor) override {
        if (channel != FileChannel) return;
        ++waits;
        if (on_wait) on_wait(descriptor);
        pollfd watched{descriptor, POLLIN, 0};
        while (::poll(&watched, 1, -1) < 0) {
        }
    }
    void delivered(int16_t channel, std::string_view bytes) override {
        if (channel == FileChannel) reading_.told.emplace_back(reading_.records.size(), bytes);
    }

  private:
    Reading& reading_;
};

}  // namespace dayring::reading_tests
