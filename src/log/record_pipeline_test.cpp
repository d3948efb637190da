#include "log/record_pipeline.h"
#include "log/record_reading_test_support.h"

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

using namespace reading_tests;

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

// The records as the dial run takes them from the pipeline.
Reading read_through_pipeline(MemoryFileSystem& file_system, const PatternMatcher& matcher) {
    return read_through(file_system, [&](TextFiles& files) {
        return std::make_unique<RecordPipeline>(files, matcher);
    });
}

// All the bytes a watch was told of, in order, and whether it was told of the end last.
std::pair<std::string, bool> told_bytes_of(
    const std::vector<std::pair<size_t, std::string>>& told) {
    std::string bytes;
    for (const auto& [records, delivered] : told) bytes += delivered;
    return {bytes, !told.empty() && told.back().second.empty()};
}

// The records handed over by the reading thread are those read one by one, in every bit, and an
// error ends both at the same record with the same number and call site: over logs whole and
// damaged, read from seekable files and from pipes in pieces, with reads refused on the way.
TEST(RecordPipeline, GivesWhatReadingOneByOneGivesErrorsIncluded) {
    std::mt19937 random(20260117);
    int failures = 0;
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
        // Every engine: those that can be shared leave runs to the caller while it waits.
        const PatternMatcher engine_matcher(
            rules, std::array{MatchEngine::Automaton, MatchEngine::AnchorFilter,
                              MatchEngine::Vectorscan}[round / 3 % 3]);
        const Reading seen = read_through_pipeline(pipeline_host, engine_matcher);
        expect_same_records(seen, expected);
        // Every reading of the host happened in the same pieces.
        EXPECT_EQ(pipeline_host.reads(), one_host.reads());
        // The watch heard of the log's first bytes and its end at the same records.
        EXPECT_TRUE(told_of_start(seen.told) == told_of_start(expected.told));
        failures += expected.failed ? 1 : 0;
    }
    // The logs are made so that both roads are taken often.
    EXPECT_GT(failures, 8);
    EXPECT_LT(failures, 40);
}

// The caller's share of the matching grows while it waits for records, up to every run of a
// round, and shrinks while the reading waits for it; a caller that cannot match gets none.
TEST(MatchingShare, GrowsWhileTheCallerWaitsAndShrinksWhileTheReadingWaits) {
    const auto left_of_round = [](MatchingShare& share) {
        unsigned left = 0;
        for (unsigned k = 0; k < MatchingShare::RunsPerRound; ++k)
            left += share.leave_next_run() ? 1 : 0;
        return left;
    };
    MatchingShare share(true);
    EXPECT_EQ(left_of_round(share), 0u);
    for (unsigned k = 0; k < 3; ++k) share.caller_waited();
    EXPECT_EQ(left_of_round(share), 3u);
    for (unsigned k = 0; k < 20; ++k) share.caller_waited();
    EXPECT_EQ(left_of_round(share), MatchingShare::RunsPerRound);
    for (unsigned k = 0; k < 5; ++k) share.reading_waited();
    EXPECT_EQ(left_of_round(share), MatchingShare::RunsPerRound - 5);
    for (unsigned k = 0; k < 20; ++k) share.reading_waited();
    EXPECT_EQ(left_of_round(share), 0u);
    MatchingShare none(false);
    for (unsigned k = 0; k < 20; ++k) none.caller_waited();
    EXPECT_EQ(left_of_round(none), 0u);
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
        const Reading seen = read_through_pipeline(pipeline_host, matcher);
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
        const Reading seen = read_through_pipeline(pipeline_host, matcher);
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
                RecordPipeline pipeline(files, matcher);
                take_records(pipeline, seen);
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
