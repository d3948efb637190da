#include "log/record_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/memory/memory_file_system.h"
#include "services/text/number.h"
#include "services/text/raised_error.h"
#include "services/text/run_error.h"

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
Reading read_one_by_one(MemoryFileSystem& host, const PatternMatcher& matcher) {
    Reading reading;
    TextFiles files(host);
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
Reading read_through_pipeline(MemoryFileSystem& host, const PatternList& rules,
                              const PatternMatcher& matcher, unsigned least_share = 0) {
    Reading reading;
    TextFiles files(host);
    TellingWatch watch(reading);
    files.set_read_watch(&watch);
    try {
        open_log(Text("PC.LOG"), files);
        reading.opened = true;
        const PatternMatcher caller_matcher(rules, matcher.engine());
        RecordPipeline pipeline(files, matcher, &caller_matcher, least_share);
        LogRecord record;
        for (auto lines = pipeline.next(); !lines.empty(); lines = pipeline.next()) {
            for (const LineRecord& line : lines) {
                record.line = line.line_head();
                record.fraction = time_of_day(record);
                record.match = line.match;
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
            options.read_error = round % 2 == 0 ? HostError::IoError : HostError::AccessDenied;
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
        EXPECT_EQ(seen.opened, expected.opened);
        EXPECT_EQ(seen.records.size(), expected.records.size());
        EXPECT_TRUE(seen.records == expected.records);
        EXPECT_EQ(seen.failed, expected.failed);
        EXPECT_EQ(seen.error.number, expected.error.number);
        EXPECT_EQ(seen.error.site, expected.error.site);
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

// The ways the caller may leave while the reading thread is anywhere: waiting on a pipe that
// never delivers, waiting for the caller to take a batch, finished with an error nobody took.
// Destroying the pipeline stops and joins it in each case.
TEST(RecordPipeline, StopsWhereverTheReadingStands) {
    std::string log;
    for (int i = 0; i < 20000; ++i)
        log += "12/14/93 10:" + std::to_string(10 + i % 50) + " line\r\n";
    const PatternMatcher matcher{PatternList{}};
    {
        // A pipe whose writer has gone quiet after some lines; the lines before it arrive.
        MemoryFileSystem host;
        host.add_file("/PC.LOG", log, {.seekable = false, .piece = 1000, .wait_at = 5000});
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        auto pipeline = std::make_unique<RecordPipeline>(files, matcher);
        size_t seen = 0;
        const size_t before_the_wait = 5000 / 21;  // the lines ending in the first 5000 bytes
        while (seen < before_the_wait) seen += pipeline->next().size();
        host.wait_for_a_waiting_read();
        pipeline.reset();
        EXPECT_EQ(seen, before_the_wait);
        // Reads go on as before once the thread is gone.
        host.add_file("/NEXT.LOG", "next\r\n");
        files.open_input(Text("NEXT.LOG"), 2);
        EXPECT_EQ(files.read_line(2), Text("next"));
    }
    {
        // The ring full and nobody taking from it.
        MemoryFileSystem host;
        std::string longer;
        while (longer.size() < 32 * 1024 * 1024) longer += log;
        host.add_file("/PC.LOG", longer);
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        auto pipeline = std::make_unique<RecordPipeline>(files, matcher);
        EXPECT_EQ(pipeline->next().size(), RecordPipeline::BatchRecords);
        pipeline.reset();
    }
    {
        // Ended by a refused read, the error never taken.
        MemoryFileSystem host;
        host.add_file("/PC.LOG", log, {.fail_read_at = TextFiles::BufferSize + 100});
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        RecordPipeline pipeline(files, matcher);
    }
}

}  // namespace
}  // namespace dayring
