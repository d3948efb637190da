#include "log/record_source.h"

#include <gtest/gtest.h>

#include <string>

#include "log/many_core_source.h"
#include "log/pipe_source.h"
#include "log/record_reading_test_support.h"
#include "platform/memory/memory_file_system.h"

namespace dayring {
namespace {

using namespace reading_tests;

// The source is chosen by the log and the threads asked for: a regular file is read at offsets
// on several threads, a stream in order on one and matched on the others, and one thread, a
// terminal or anything else keeps a source of its own; each gives the log's records.
TEST(RecordSource, IsChosenByTheLogAndTheThreads) {
    const std::string log = "12/14/93 10:20 line\r\n12/14/93 10:21 line\r\n";
    const PatternMatcher matcher{PatternList{}};
    enum class Kind { ManyCore, Pipe, Other };
    struct Case {
        const char* name;
        MemoryFileOptions options;
        unsigned threads;
        Kind kind;
    };
    for (const Case& c : {
             Case{"a file on 4 threads", {}, 4, Kind::ManyCore},
             Case{"a file on 1 thread", {}, 1, Kind::Other},
             Case{"a stream on 4 threads", {.seekable = false, .piece = 7}, 4, Kind::Pipe},
             Case{"a stream on 2 threads", {.seekable = false}, 2, Kind::Pipe},
             Case{"a stream on 1 thread", {.seekable = false}, 1, Kind::Other},
             Case{"a terminal", {.seekable = false, .character_device = true}, 4, Kind::Other},
         }) {
        SCOPED_TRACE(c.name);
        MemoryFileSystem host;
        host.add_file("/PC.LOG", log, c.options);
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        auto source = open_record_source(files, matcher, {c.threads});
        const Kind kind = dynamic_cast<ManyCoreSource*>(source.get()) ? Kind::ManyCore
                          : dynamic_cast<PipeSource*>(source.get())   ? Kind::Pipe
                                                                      : Kind::Other;
        EXPECT_EQ(kind, c.kind);
        Reading reading;
        take_records(*source, reading);
        EXPECT_EQ(reading.records.size(), 2u);
        EXPECT_FALSE(reading.failed);
    }
}

// A time of day that fails ends the records where reading one by one ends them, wherever the
// line falls among the batches the threads fill: the first record, the last one of a batch, the
// first one of the next batch (which then holds no record), and further on; in a regular file
// and in a stream, on one thread and on several.
TEST(RecordSource, ATimeThatFailsAtABatchEdgeEndsTheRecordsBeforeIt) {
    const std::string hours = hours_that_fail();
    ASSERT_FALSE(hours.empty());
    const PatternMatcher matcher{rules_of(1)};
    constexpr size_t Batch = PieceBatches::BatchRecords;
    for (const size_t before : {size_t{0}, Batch - 1, Batch, Batch + 1, 2 * Batch, 5 * Batch}) {
        std::string log;
        for (size_t k = 0; k < before; ++k)
            log += "12/14/93 10:20 line " + std::to_string(k) + "\r\n";
        log += "12/14/93 " + hours + ":20 fails\r\n12/14/93 10:21 after\r\n";
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(std::to_string(before) + " records before, " +
                         (stream ? "a stream" : "a file"));
            MemoryFileSystem host;
            host.add_file("/PC.LOG", log, {.seekable = !stream});
            const Reading expected = read_one_by_one(host, matcher);
            ASSERT_TRUE(expected.failed);
            ASSERT_EQ(expected.records.size(), before);
            const Reading seen = read_through(
                host, [&](TextFiles& files) { return open_record_source(files, matcher, {4}); });
            expect_same_records(seen, expected);
        }
    }
}

}  // namespace
}  // namespace dayring
