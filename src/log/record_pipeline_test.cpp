#include "log/record_pipeline.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/memory/memory_file_system.h"
#include "platform/quiet_thread.h"
#include "services/text/number.h"
#include "services/text/run_error.h"
#include "tests/raised_error.h"

namespace dayring {
namespace {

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
    size_t matched_by_caller = 0;
    RunError error{};

    void add(const LogRecord& record) {
        uint64_t bits;
        std::memcpy(&bits, &record.fraction, sizeof bits);
        records.push_back(
            {std::string(record.line.substr(0, LineRecord::HeadSize)), bits, record.match});
    }
};

// The same records, and the same end: opened or not, and the same error at the same place.
void expect_same_records(const Reading& seen, const Reading& expected) {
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
Reading read_one_by_one(MemoryFileSystem& file_system, const PatternMatcher& matcher) {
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

// What a look at the log's start takes from what a watch was told: the first TellsFirstBytes
// bytes of all that was delivered, the delivery that crosses the mark cut there, and the end.
// The pipeline tells no more than that of what it reads, but what opening the log read before
// the pipeline began was told whole; past the mark the two readings may differ.
std::vector<std::pair<size_t, std::string>> told_of_start(
    const std::vector<std::pair<size_t, std::string>>& told) {
    std::vector<std::pair<size_t, std::string>> start;
    size_t bytes = 0;
    for (const auto& [records, delivered] : told) {
        if (delivered.empty()) {
            if (start.empty() || !start.back().second.empty()) start.emplace_back(records, "");
            continue;
        }
        const std::string kept = delivered.substr(0, RecordPipeline::TellsFirstBytes - bytes);
        if (kept.empty()) continue;
        bytes += kept.size();
        start.emplace_back(records, kept);
    }
    return start;
}

// The records as the dial run takes them from the pipeline, the time worked out from the head.
Reading read_through_pipeline(MemoryFileSystem& file_system, const PatternList& rules,
                              const PatternMatcher& matcher, unsigned least_share = 0) {
    Reading reading;
    TextFiles files(file_system);
    TellingWatch watch(reading);
    files.set_read_watch(&watch);
    try {
        open_log(Text("PC.LOG"), files);
        reading.opened = true;
        // With a least share, the drawing side matches with a matcher of its own from the start;
        // without, it shares the reading's own matcher once the reading runs, as in a run.
        std::optional<PatternMatcher> caller_matcher;
        if (least_share > 0) caller_matcher.emplace(rules, matcher.engine());
        RecordPipeline pipeline(files, matcher, caller_matcher ? &*caller_matcher : nullptr,
                                least_share);
        if (least_share == 0) pipeline.share_matching(matcher);
        LogRecord record;
        for (auto lines = pipeline.next(); !lines.empty(); lines = pipeline.next()) {
            for (const LineRecord& line : lines) {
                line.fill(record);
                reading.add(record);
            }
        }
        reading.matched_by_caller = pipeline.matched_by_caller();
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

// All the bytes a watch was told of, in order, and whether it was told of the end last.
std::pair<std::string, bool> told_bytes_of(
    const std::vector<std::pair<size_t, std::string>>& told) {
    std::string bytes;
    for (const auto& [records, delivered] : told) bytes += delivered;
    return {bytes, !told.empty() && told.back().second.empty()};
}

// A log of the usual layout, spoilt here and there as damaged logs are: bare CRs and LFs, LF CR,
// NULs alone and in runs, a 1Ah, lines too long, lines of any bytes, days that change and come
// back.
std::string damaged_log(std::mt19937& random, size_t lines, bool too_long_line, bool odd_times) {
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

PatternList rules_of(int shape) {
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

// The records handed over by the reading thread are those read one by one, in every bit, and an
// error ends both at the same record with the same number and call site: over logs whole and
// damaged, read from seekable files and from pipes in pieces, with reads refused on the way.
TEST(RecordPipeline, GivesWhatReadingOneByOneGivesErrorsIncluded) {
    std::mt19937 random(20260117);
    int failures = 0;
    size_t matched_by_caller = 0;
    for (int round = 0; round < 48; ++round) {
        const size_t lines = round % 6 == 0 ? 30000 : 1 + random() % 3000;
        const std::string log = damaged_log(random, lines, round % 8 == 3, round % 7 == 4);
        MemoryFileOptions options;
        options.seekable = round % 3 != 1;
        options.piece = std::array<size_t, 4>{0, 1000, 7, 65536}[round % 4];
        options.character_device = round % 11 == 5;
        if (round % 5 == 2) {
            options.fail_read_at = random() % (log.size() + 1);
            options.read_error = round % 2 == 0 ? FileError::IoError : FileError::AccessDenied;
        }
        const PatternList rules = rules_of(round % 3);
        const PatternMatcher matcher(rules);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) +
                     " bytes");
        MemoryFileSystem one_host;
        one_host.add_file("/PC.LOG", log, options);
        MemoryFileSystem pipeline_host;
        pipeline_host.add_file("/PC.LOG", log, options);
        const Reading expected = read_one_by_one(one_host, matcher);
        // Half the rounds leave at least half the runs to the caller's matcher.
        const Reading seen = read_through_pipeline(
            pipeline_host, rules, matcher, round % 2 == 0 ? 0 : RecordPipeline::RunsPerRound / 2);
        expect_same_records(seen, expected);
        // Every reading of the host happened in the same pieces.
        EXPECT_EQ(pipeline_host.reads(), one_host.reads());
        // The watch heard of the log's first bytes and its end at the same records.
        EXPECT_TRUE(told_of_start(seen.told) == told_of_start(expected.told));
        failures += expected.failed ? 1 : 0;
        matched_by_caller += seen.matched_by_caller;
    }
    // The logs are made so that both roads are taken often.
    EXPECT_GT(failures, 8);
    EXPECT_LT(failures, 40);
    EXPECT_GT(matched_by_caller, 1000u);
}

// The cases where an error comes right at a batch's edge: after exactly a batch of records, and
// at the first record.
TEST(RecordPipeline, AnErrorAtABatchEdgeComesAfterEveryRecordBeforeIt) {
    std::string log;
    for (size_t i = 0; i < 3 * RecordPipeline::BatchRecords; ++i) log += "12/14/93 10:00 line\r\n";
    const size_t line = std::string("12/14/93 10:00 line\r\n").size();
    for (const size_t failing_line :
         {size_t{1}, RecordPipeline::BatchRecords, RecordPipeline::BatchRecords + 1,
          2 * RecordPipeline::BatchRecords}) {
        SCOPED_TRACE(failing_line);
        // The piece ends at the failing line's end, so the refusal comes as that line is read.
        const MemoryFileOptions options{.piece = line, .fail_read_at = failing_line * line};
        const PatternList rules;
        const PatternMatcher matcher(rules);
        MemoryFileSystem one_host;
        one_host.add_file("/PC.LOG", log, options);
        MemoryFileSystem pipeline_host;
        pipeline_host.add_file("/PC.LOG", log, options);
        const Reading expected = read_one_by_one(one_host, matcher);
        const Reading seen = read_through_pipeline(pipeline_host, rules, matcher, 3);
        ASSERT_TRUE(expected.failed);
        EXPECT_EQ(expected.error.number, static_cast<uint16_t>(ErrorNumber::DeviceIoError));
        EXPECT_EQ(seen.records.size(), expected.records.size());
        EXPECT_TRUE(seen.records == expected.records);
        EXPECT_TRUE(seen.failed);
        EXPECT_EQ(seen.error.site, expected.error.site);
    }
}

// A time field that is no number fails as its line is read, whether the line lies in a run
// read in place, whose time the drawing side works out, or is read on its own.
TEST(RecordPipeline, ATimeThatIsNoNumberFailsAtItsLine) {
    std::string field;
    const std::string bytes = "0123456789 .-+&HhOoEeDd%!#x";
    for (const char first : bytes)
        for (const char second : bytes)
            if (field.empty() && error_of([&] { parse_number(std::string{first, second}); }) != 0)
                field = {first, second};
    ASSERT_FALSE(field.empty());
    for (const char* line_end : {"\r\n", "\n\r\r\n"}) {
        std::string log;
        for (int i = 0; i < 10000; ++i)
            log += "12/14/93 " + (i == 6000 ? field : std::string("10")) + ":20 line" + line_end;
        const PatternList rules;
        const PatternMatcher matcher(rules);
        MemoryFileSystem one_host;
        one_host.add_file("/PC.LOG", log);
        MemoryFileSystem pipeline_host;
        pipeline_host.add_file("/PC.LOG", log);
        const Reading expected = read_one_by_one(one_host, matcher);
        const Reading seen = read_through_pipeline(pipeline_host, rules, matcher);
        ASSERT_TRUE(expected.failed);
        EXPECT_EQ(expected.records.size(), 6000u);
        EXPECT_TRUE(seen.records == expected.records);
        EXPECT_TRUE(seen.failed);
        EXPECT_EQ(seen.error.number, expected.error.number);
        EXPECT_EQ(seen.error.site, expected.error.site);
    }
}

// The same through a real pipe whose writer delivers the log in pieces of many sizes, the waits
// for its bytes made in the watch on the drawing side: the same records, the same error, and the
// watch told of the log's first bytes and its end.
TEST(RecordPipeline, GivesWhatReadingOneByOneGivesThroughAPipe) {
    std::mt19937 random(20261223);
    auto file_system = make_posix_file_system();
    for (int round = 0; round < 12; ++round) {
        const size_t lines = round % 4 == 0 ? 30000 : 1 + random() % 3000;
        const std::string log = damaged_log(random, lines, round % 6 == 3, round % 5 == 4);
        const PatternList rules = rules_of(round % 3);
        const PatternMatcher matcher(rules);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) +
                     " bytes");
        MemoryFileSystem one_host;
        one_host.add_file("/PC.LOG", log, {.seekable = false});
        const Reading expected = read_one_by_one(one_host, matcher);

        Reading seen;
        RealPipe pipe;
        pipe.write_in_pieces(log, {1 + random() % 100, 4096, 1 + random() % 70000, 65536, 7});
        {
            TextFiles files(*file_system);
            WaitingWatch watch(seen);
            files.set_read_watch(&watch);
            try {
                open_log(Text(pipe.path()), files);
                seen.opened = true;
                const PatternMatcher caller_matcher(rules, matcher.engine());
                RecordPipeline pipeline(files, matcher, &caller_matcher, round % 2 == 0 ? 0 : 4);
                LogRecord record;
                for (auto batch = pipeline.next(); !batch.empty(); batch = pipeline.next()) {
                    for (const LineRecord& line : batch) {
                        line.fill(record);
                        seen.add(record);
                    }
                }
            } catch (const RunError& error) {
                seen.failed = true;
                seen.error = error;
            }
        }
        pipe.close_reading();
        expect_same_records(seen, expected);
        const auto [seen_bytes, seen_end] = told_bytes_of(told_of_start(seen.told));
        const auto [expected_bytes, expected_end] = told_bytes_of(told_of_start(expected.told));
        // A reading that fails or meets a 1Ah stops where it stops reading, which depends on the
        // pieces the bytes come in.
        if (expected.failed || log.find('\x1A') != std::string::npos) {
            const size_t common = std::min(seen_bytes.size(), expected_bytes.size());
            EXPECT_TRUE(seen_bytes.substr(0, common) == expected_bytes.substr(0, common));
        } else {
            EXPECT_TRUE(seen_bytes == expected_bytes);
            EXPECT_EQ(seen_end, expected_end);
        }
    }
}

// A pipe that goes quiet hands over what it has, however little; the wait that follows is the
// watch's, on a descriptor that becomes readable once the next records are handed over, and the
// watch has been told of every byte delivered before it. The rest of the log follows.
TEST(RecordPipeline, AQuietPipeHandsOverWhatItHasAndTheWaitIsTheWatchs) {
    std::string first;
    for (int i = 0; i < 100; ++i) first += "12/14/93 10:" + std::to_string(10 + i % 50) + " a\r\n";
    std::string rest;
    for (int i = 0; i < 10000; ++i) rest += "12/14/93 11:" + std::to_string(10 + i % 50) + " b\r\n";
    auto file_system = make_posix_file_system();
    RealPipe pipe;
    pipe.write(first);
    Reading seen;
    TextFiles files(*file_system);
    WaitingWatch watch(seen);
    files.set_read_watch(&watch);
    open_log(Text(pipe.path()), files);
    const PatternMatcher matcher{PatternList{}};
    RecordPipeline pipeline(files, matcher);

    size_t taken = 0;
    while (taken < 100) taken += pipeline.next().size();
    EXPECT_EQ(taken, 100u);
    bool waited_quiet = false;
    watch.on_wait = [&](int descriptor) {
        if (waited_quiet) return;
        waited_quiet = true;
        pollfd watched{descriptor, POLLIN, 0};
        EXPECT_EQ(::poll(&watched, 1, 0), 0);  // nothing handed over yet
        EXPECT_EQ(told_bytes_of(seen.told).first, first);
        pipe.write(rest);
        pipe.close_writing();
    };
    for (auto batch = pipeline.next(); !batch.empty(); batch = pipeline.next()) {
        EXPECT_TRUE(waited_quiet);
        for (const LineRecord& line : batch) EXPECT_EQ(line.line_head().substr(15), "b");
        taken += batch.size();
    }
    EXPECT_EQ(taken, 10100u);
    const std::string log = first + rest;
    EXPECT_TRUE(told_bytes_of(told_of_start(seen.told)) ==
                std::make_pair(log.substr(0, RecordPipeline::TellsFirstBytes), true));
}

// The ways the caller may leave while the reading thread is anywhere: waiting on a pipe that
// never delivers (the caller taking records or ending its own wait), waiting for the caller to
// take a batch, finished with an error nobody took.
// Destroying the pipeline stops and joins it in each case.
TEST(RecordPipeline, StopsWhereverTheReadingStands) {
    std::string log;
    for (int i = 0; i < 20000; ++i)
        log += "12/14/93 10:" + std::to_string(10 + i % 50) + " line\r\n";
    const PatternMatcher matcher{PatternList{}};
    {
        // A pipe whose writer has gone quiet after some lines; the lines before it arrive.
        MemoryFileSystem file_system;
        file_system.add_file("/PC.LOG", log, {.seekable = false, .piece = 1000, .wait_at = 5000});
        TextFiles files(file_system);
        open_log(Text("PC.LOG"), files);
        auto pipeline = std::make_unique<RecordPipeline>(files, matcher);
        size_t seen = 0;
        const size_t before_the_wait = 5000 / 21;  // the lines ending in the first 5000 bytes
        while (seen < before_the_wait) seen += pipeline->next().size();
        file_system.wait_for_a_waiting_read();
        pipeline.reset();
        EXPECT_EQ(seen, before_the_wait);
        // Reads go on as before once the thread is gone.
        file_system.add_file("/NEXT.LOG", "next\r\n");
        files.open_input(Text("NEXT.LOG"), 2);
        EXPECT_EQ(files.read_line(2), Text("next"));
    }
    {
        // The ring full and nobody taking from it.
        MemoryFileSystem file_system;
        std::string longer;
        while (longer.size() < 32 * 1024 * 1024) longer += log;
        file_system.add_file("/PC.LOG", longer);
        TextFiles files(file_system);
        open_log(Text("PC.LOG"), files);
        auto pipeline = std::make_unique<RecordPipeline>(files, matcher);
        EXPECT_EQ(pipeline->next().size(), RecordPipeline::BatchRecords);
        pipeline.reset();
    }
    {
        // A real pipe whose writer has gone quiet, and a caller whose wait for it is ended (a key,
        // a closed window) while the reading waits too.
        auto posix = make_posix_file_system();
        RealPipe pipe;
        pipe.write(log.substr(0, 5000));
        Reading reading;
        TextFiles files(*posix);
        WaitingWatch watch(reading);
        files.set_read_watch(&watch);
        open_log(Text(pipe.path()), files);
        auto pipeline = std::make_unique<RecordPipeline>(files, matcher);
        size_t seen = 0;
        while (seen < 5000 / 21) seen += pipeline->next().size();
        int ended_waits = 0;
        watch.on_wait = [&](int) {
            ++ended_waits;
            throw ProgramEnd{};
        };
        EXPECT_THROW(pipeline->next(), ProgramEnd);
        pipeline.reset();
        EXPECT_EQ(seen, 5000u / 21);
        EXPECT_EQ(ended_waits, 1);
    }
    {
        // Ended by a refused read, the error never taken.
        MemoryFileSystem file_system;
        file_system.add_file("/PC.LOG", log, {.fail_read_at = TextFiles::BufferSize + 100});
        TextFiles files(file_system);
        open_log(Text("PC.LOG"), files);
        RecordPipeline pipeline(files, matcher);
    }
}

}  // namespace
}  // namespace dayring
