#include "log/pipe_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "log/record_reading_test_support.h"
#include "platform/memory/memory_file_system.h"
#include "services/text/number.h"
#include "services/text/run_error.h"
#include "tests/raised_error.h"
#include "tests/temp_folder.h"

namespace dayring {
namespace {

using namespace reading_tests;

// At every multiple of `every` (where reads of that size end, and chunks of it are cut), the
// bytes spoilt in one of the ways that decide where a line ends: a CR LF pair cut between its
// bytes, a bare CR, a LF CR inside a line, NULs around a CR, empty lines, LF-ended lines that read
// as one line too long, a line too long, a 1Ah, a run of NULs longer than a line may be.
std::string spoil_edges(std::string log, size_t every, std::mt19937& random, bool errors) {
    static const std::vector<std::string> Edges = {
        "\r\n",
        "x\r",
        "a\n\rb\r\n",
        "\n\r\n\r\n",
        std::string("\0\r\0\r\n", 5),
        std::string("a\n\0\0\rb\r\n", 8),
        std::string("\r\0\n", 3),
        "\r\r\r\n",
        "\n\n\n",
        "\r\n\r\n\r\n\r\n",
    };
    const size_t kinds = Edges.size() + (errors ? 4 : 1);
    // Edges far enough apart for the spoils.
    const size_t step = every * ((200 + every - 1) / every);
    for (size_t edge = step; edge + 3 * step < log.size() && edge < 40 * step; edge += step) {
        const size_t kind = random() % kinds;
        const size_t at = edge - random() % 3;
        if (kind < Edges.size()) {
            log.replace(at - 1, Edges[kind].size(), Edges[kind]);
        } else if (kind == Edges.size()) {
            log.replace(at - 10, 0, std::string(TextFiles::LongestLine * 3, '\0'));
        } else if (kind == Edges.size() + 1) {
            std::string lines;
            while (lines.size() < TextFiles::LongestLine + 500) lines += "12/14/93 10:00 lf\n";
            log.insert(at - 20, lines);
        } else if (kind == Edges.size() + 2) {
            log.insert(at - 30, std::string(TextFiles::LongestLine + 1, 'w'));
        } else {
            log.insert(at, "\x1A");
        }
    }
    return log;
}

Reading read_through_pipe_source(MemoryFileSystem& host, const PatternMatcher& matcher,
                                 unsigned threads, size_t chunk_size) {
    return read_through(host, [&](TextFiles& files) {
        return std::make_unique<PipeSource>(files, matcher, threads, chunk_size);
    });
}

// The records handed over are those read one by one, in every bit, and an error ends both at the
// same record with the same number and call site: over damaged logs whose chunk and read edges
// are spoilt, from streams that deliver in pieces of many sizes (each the size its reads are
// answered with, so that a refused read is met at the same byte), chunks of many sizes, with
// every engine and several counts of threads.
TEST(PipeSource, GivesWhatReadingOneByOneGivesErrorsIncluded) {
    std::mt19937 random(20261231);
    int failures = 0;
    for (int round = 0; round < 24; ++round) {
        const size_t lines = round % 5 == 0 ? 40000 : 1 + random() % 4000;
        std::string log = damaged_log(random, lines, round % 7 == 3, round % 6 == 4);
        // The log's end is placed on purpose, where a round wants one.
        std::replace(log.begin(), log.end(), '\x1A', 'Z');
        const size_t pieces[] = {1 + random() % 50, 4096, 1 + random() % 65536, 65536};
        MemoryFileOptions options{.seekable = false, .piece = pieces[round % 4]};
        const size_t chunk_sizes[] = {64, 1000 + random() % 5000, 65536, PipeSource::ChunkSize};
        const size_t chunk_size = chunk_sizes[(round / 4) % 4];
        if (round % 3 != 2)
            log = spoil_edges(std::move(log), round % 2 == 0 ? options.piece : chunk_size, random,
                              round % 4 == 1);
        if (round % 8 == 5) {
            options.fail_read_at = random() % log.size();
            options.read_error = round % 16 == 5 ? FileError::IoError : FileError::AccessDenied;
        }
        const PatternList rules = rules_of(round % 3);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) +
                     " bytes in pieces of " + std::to_string(options.piece) + ", chunks of " +
                     std::to_string(chunk_size));
        MemoryFileSystem one_host;
        one_host.add_file("/PC.LOG", log, options);
        const PatternMatcher reference(rules);
        const Reading expected = read_one_by_one(one_host, reference);
        failures += expected.failed ? 1 : 0;
        const auto matchers = every_engine(rules);
        for (size_t k = 0; k < matchers.size(); ++k) {
            const unsigned threads = 2 + static_cast<unsigned>((round + k) % 4) * 2;
            SCOPED_TRACE("engine " + std::to_string(k) + ", " + std::to_string(threads) +
                         " threads");
            MemoryFileSystem host;
            host.add_file("/PC.LOG", log, options);
            expect_same_records(read_through_pipe_source(host, *matchers[k], threads, chunk_size),
                                expected);
        }
    }
    // The logs are such that some readings fail and some do not.
    EXPECT_GT(failures, 2);
    EXPECT_LT(failures, 20);
}

// What reading one by one gives does not depend on how the stream's reads are answered: the
// records and the error of a log in pieces of one byte are those of the log read whole.
TEST(PipeSource, TheRecordsOfAStreamDoNotDependOnItsPieces) {
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        std::string log = damaged_log(random, 2000, round % 3 == 1, round % 2 == 0);
        log = spoil_edges(std::move(log), 997, random, round % 3 == 2);
        const PatternMatcher matcher(rules_of(round % 3));
        MemoryFileSystem whole;
        whole.add_file("/PC.LOG", log, {.seekable = false});
        MemoryFileSystem bytes;
        bytes.add_file("/PC.LOG", log, {.seekable = false, .piece = 1});
        expect_same_records(read_one_by_one(bytes, matcher), read_one_by_one(whole, matcher));
        MemoryFileSystem piped;
        piped.add_file("/PC.LOG", log, {.seekable = false, .piece = 1 + random() % 3000});
        expect_same_records(read_through_pipe_source(piped, matcher, 4, 4096),
                            read_one_by_one(whole, matcher));
    }
}

// A watch that waits as the console does, for a bounded time: a wait that the source never ends
// fails the test instead of hanging it. on_wait sees each wait begin.
class BoundedWatch final : public ReadWatch {
  public:
    explicit BoundedWatch(Reading& reading) : reading_(reading) {}
    std::function<void()> on_wait;
    std::function<void()> on_wait_end;
    bool timed_out = false;

    void before_read(int16_t channel, int descriptor) override {
        if (channel != FileChannel) return;
        if (on_wait) on_wait();
        struct End {
            BoundedWatch& watch;
            ~End() {
                if (watch.on_wait_end) watch.on_wait_end();
            }
        } end{*this};
        pollfd watched{descriptor, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&watched, 1, 60000);
        } while (ready < 0);
        if (ready == 0) {
            timed_out = true;
            throw ProgramEnd{};
        }
    }
    void delivered(int16_t channel, std::string_view bytes) override {
        if (channel == FileChannel) reading_.told.emplace_back(reading_.records.size(), bytes);
    }

  private:
    Reading& reading_;
};

// The bytes a watch was told of, in order.
std::string told_bytes(const std::vector<std::pair<size_t, std::string>>& told, size_t most) {
    std::string bytes;
    for (const auto& [records, delivered] : told) bytes += delivered;
    return bytes.substr(0, most);
}

// Through a real pipe whose writer sends the log in bursts and goes quiet after each until the
// caller has had to wait: the same records and error as reading one by one, and the watch told
// of the log's first bytes.
TEST(PipeSource, GivesWhatReadingOneByOneGivesThroughAPipeWrittenInBursts) {
    std::mt19937 random(20261224);
    auto file_system = make_posix_file_system();
    for (int round = 0; round < 8; ++round) {
        const size_t lines = round % 4 == 0 ? 60000 : 1 + random() % 5000;
        std::string log = damaged_log(random, lines, round % 4 == 3, round % 5 == 4);
        if (round % 2 == 1) log = spoil_edges(std::move(log), 4096, random, false);
        const PatternList rules = rules_of(round % 3);
        const PatternMatcher matcher(rules);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) +
                     " bytes");
        MemoryFileSystem one_host;
        one_host.add_file("/PC.LOG", log, {.seekable = false});
        const Reading expected = read_one_by_one(one_host, matcher);

        // After each burst the writer waits for the caller to begin a wait, or to be in one.
        std::mutex mutex;
        std::condition_variable caller_waited;
        size_t waits = 0;
        bool waiting = false;
        bool finished = false;  // the reading: the writer stops
        RealPipe pipe;
        std::vector<size_t> bursts = {1 + random() % 100, 4096, 1 + random() % 70000, 7, 300000};
        std::thread writer = start_quiet_thread([&] {
            for (size_t at = 0, k = 0; at < log.size(); ++k) {
                const size_t size = std::min(bursts[k % bursts.size()], log.size() - at);
                pipe.write(std::string_view(log).substr(at, size));
                at += size;
                std::unique_lock lock(mutex);
                const size_t before = waits;
                caller_waited.wait_for(lock, std::chrono::seconds(10),
                                       [&] { return waits > before || waiting || finished; });
                if (finished) break;
            }
            pipe.close_writing();
        });
        Reading seen;
        {
            TextFiles files(*file_system);
            BoundedWatch watch(seen);
            watch.on_wait = [&] {
                std::lock_guard lock(mutex);
                ++waits;
                waiting = true;
                caller_waited.notify_one();
            };
            watch.on_wait_end = [&] {
                std::lock_guard lock(mutex);
                waiting = false;
            };
            files.set_read_watch(&watch);
            try {
                open_log(Text(pipe.path()), files);
                seen.opened = true;
                PipeSource source(files, matcher, 2 + round % 4, round % 2 ? 5000 : 1 << 20);
                take_records(source, seen);
            } catch (const RunError& error) {
                seen.failed = true;
                seen.error = error;
            }
            EXPECT_FALSE(watch.timed_out);
        }
        pipe.close_reading();
        {
            std::lock_guard lock(mutex);
            finished = true;
            caller_waited.notify_one();
        }
        writer.join();
        expect_same_records(seen, expected);
        const size_t start = std::min<size_t>(log.size(), 4096);
        EXPECT_TRUE(told_bytes(seen.told, start) == log.substr(0, start));
    }
}

// A pipe that goes quiet hands over every record whose line has ended, spread over many chunks,
// before the caller's wait, which is the watch's; the rest of the log follows.
TEST(PipeSource, AQuietPipeHandsOverEveryRecordWrittenBeforeTheWait) {
    std::string first;
    while (first.size() < 3 * PipeSource::ChunkSize + 12345)
        first += "12/14/93 10:" + std::to_string(10 + first.size() % 50) + " a\r\n";
    const size_t first_lines = static_cast<size_t>(std::count(first.begin(), first.end(), '\r'));
    std::string rest;
    for (int i = 0; i < 10000; ++i) rest += "12/14/93 11:" + std::to_string(10 + i % 50) + " b\r\n";
    struct Case {
        std::string tail;  // the quiet writer's last bytes, after the last line end
        size_t at_quiet;   // the records of the tail handed over before the wait
        size_t more;       // the records the tail gives once the rest comes
    };
    // A CR at the end waits for the next byte, which tells whether a LF belongs to the line end.
    for (const Case& c :
         {Case{"", 0, 0}, Case{"12/14/93 12:00 half", 0, 0}, Case{"12/14/93 12:00 cr\r", 0, 1},
          Case{std::string("12/14/93 12:00 nul\r\0", 20), 1, 1}}) {
        SCOPED_TRACE("the quiet writer's last bytes: " + c.tail);
        auto file_system = make_posix_file_system();
        RealPipe pipe;
        // Written on a thread of its own, as the pipe holds less; the pipe stays open.
        std::thread writer = start_quiet_thread([&] { pipe.write(first + c.tail); });
        Reading seen;
        TextFiles files(*file_system);
        BoundedWatch watch(seen);
        files.set_read_watch(&watch);
        open_log(Text(pipe.path()), files);
        const PatternMatcher matcher{PatternList{}};
        size_t taken = 0;
        std::optional<size_t> taken_at_quiet;
        {
            PipeSource source(files, matcher, 4);
            // The first wait with every record of the first part taken: the log is quiet, and
            // goes on.
            watch.on_wait = [&] {
                if (taken_at_quiet || taken < first_lines + c.at_quiet) return;
                taken_at_quiet = taken;
                writer.join();
                pipe.write(rest);
                pipe.close_writing();
            };
            try {
                for (auto batch = source.next(); !batch.empty(); batch = source.next())
                    taken += batch.size();
            } catch (const ProgramEnd&) {
            }
        }
        pipe.close_reading();
        if (writer.joinable()) writer.join();
        EXPECT_FALSE(watch.timed_out);
        EXPECT_EQ(taken_at_quiet, first_lines + c.at_quiet);
        EXPECT_EQ(taken, first_lines + c.more + 10000);
    }
}

// The lines that decide where a chunk may be cut, each read in chunks and pieces of several sizes
// so that the chunk edges fall on them: a line too long, a line of mebibytes of NULs that is not,
// a 1Ah, LF-ended lines read as one line too long, mebibytes of empty lines whose every CR but the
// first follows a LF, NULs after the last line, and a read refused right after a CR.
TEST(PipeSource, LinesAcrossChunkEdgesReadAsOneByOne) {
    std::string lines;
    for (int i = 0; i < 3000; ++i)
        lines += "12/14/93 10:" + std::to_string(10 + i % 50) + " ok\r\n";
    std::string lf_lines;
    while (lf_lines.size() < TextFiles::LongestLine + 100) lf_lines += "12/14/93 10:00 lf\n";
    std::string empty_lines;
    while (empty_lines.size() < 3 * PipeSource::ChunkSize) empty_lines += "\r\n";
    struct Case {
        const char* name;
        std::string log;
        size_t fail_read_at = static_cast<size_t>(-1);
    };
    const std::string nul_line =
        "12/14/93 10:00 " + std::string(3 * PipeSource::ChunkSize, '\0') + "x\r\n";
    const Case cases[] = {
        {"a line too long", lines + std::string(40000, 'w') + "\r\n" + lines},
        {"a line of NULs", lines + nul_line + lines + nul_line},
        {"a 1Ah", lines + "12/14/93 10:00 e\x1A" + lines},
        {"a 1Ah after a CR", lines + "12/14/93 10:00 e\r\x1A" + lines},
        {"LF-ended lines", lines + lf_lines + "\r\n" + lines},
        {"empty lines", lines + empty_lines + lines},
        {"NULs at the end", lines + std::string(PipeSource::ChunkSize + 5, '\0')},
        {"a refusal after a CR", lines + "12/14/93 10:00 r\r\n" + lines, lines.size() + 18},
        {"a refusal before a LF", lines + "12/14/93 10:00 r\r\n" + lines, lines.size() + 19},
    };
    const PatternMatcher matcher(rules_of(1));
    for (const Case& c : cases) {
        for (const size_t piece : {size_t{7}, size_t{4096}, size_t{65536}}) {
            // Pieces of a few bytes over mebibytes take long and show nothing more.
            if (piece < 4096 && c.log.size() > 4 * lines.size()) continue;
            for (const size_t chunk_size : {size_t{64}, size_t{5000}, PipeSource::ChunkSize}) {
                SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) +
                             ", chunks of " + std::to_string(chunk_size));
                const MemoryFileOptions options{
                    .seekable = false, .piece = piece, .fail_read_at = c.fail_read_at};
                MemoryFileSystem one_host;
                one_host.add_file("/PC.LOG", c.log, options);
                MemoryFileSystem host;
                host.add_file("/PC.LOG", c.log, options);
                expect_same_records(read_through_pipe_source(host, matcher, 3, chunk_size),
                                    read_one_by_one(one_host, matcher));
            }
        }
    }
}

// The caller may stop taking records anywhere: after some batches of a long stream, while the
// reading waits on a stream gone quiet, ending its own wait, at an error or a 1Ah while the
// stream goes on and its writer keeps it open, after an error it never took. Destroying the
// source stops and joins its threads in each case, and reads of other files go on.
TEST(PipeSource, StopsWhereverTheReadingStands) {
    std::string log;
    while (log.size() < 8 * PipeSource::ChunkSize) log += "12/14/93 10:20 line of a long log\r\n";
    const size_t line_size = std::string_view("12/14/93 10:20 line of a long log\r\n").size();
    const PatternMatcher matcher{PatternList{}};
    for (const size_t batches : {size_t{1}, size_t{3}, size_t{60}}) {
        MemoryFileSystem host;
        host.add_file("/PC.LOG", log, {.seekable = false, .piece = 65536});
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        auto source = std::make_unique<PipeSource>(files, matcher, 4);
        for (size_t k = 0; k < batches; ++k) EXPECT_FALSE(source->next().empty());
        source.reset();
        host.add_file("/NEXT.LOG", "next\r\n");
        files.open_input(Text("NEXT.LOG"), 2);
        EXPECT_EQ(files.read_line(2), Text("next"));
    }
    {
        // A stream whose writer has gone quiet: the lines before arrive.
        MemoryFileSystem host;
        host.add_file("/PC.LOG", log, {.seekable = false, .piece = 1000, .wait_at = 50000});
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        auto source = std::make_unique<PipeSource>(files, matcher, 4, 4096);
        size_t seen = 0;
        while (seen < 50000 / line_size) seen += source->next().size();
        host.wait_for_a_waiting_read();
        source.reset();
        EXPECT_EQ(seen, 50000 / line_size);
        host.add_file("/NEXT.LOG", "next\r\n");
        files.open_input(Text("NEXT.LOG"), 2);
        EXPECT_EQ(files.read_line(2), Text("next"));
    }
    {
        // Ended by a refused read, the error never taken.
        MemoryFileSystem host;
        host.add_file("/PC.LOG", log,
                      {.seekable = false, .fail_read_at = 3 * PipeSource::ChunkSize});
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        PipeSource source(files, matcher, 8);
    }
    // Through a real pipe that its writer keeps open: the caller's wait ended by the watch, an
    // error or a 1Ah that ends the log while more may come.
    struct Case {
        const char* name;
        std::string bytes;
        bool ends_wait;
        bool fails;
    };
    const std::string start = log.substr(0, 200 * line_size);
    const std::string field = hours_that_fail();
    ASSERT_FALSE(field.empty());
    for (const Case& c :
         {Case{"a wait ended", start, true, false},
          Case{"a line too long", start + std::string(40000, 'w'), false, true},
          Case{"a time that fails", start + "12/14/93 " + field + ":20 x\r\n", false, true},
          Case{"a 1Ah", start + "\x1A" + start, false, false}}) {
        SCOPED_TRACE(c.name);
        auto posix = make_posix_file_system();
        RealPipe pipe;
        pipe.write(c.bytes);
        Reading reading;
        TextFiles files(*posix);
        BoundedWatch watch(reading);
        files.set_read_watch(&watch);
        open_log(Text(pipe.path()), files);
        auto source = std::make_unique<PipeSource>(files, matcher, 4);
        size_t seen = 0;
        int ended_waits = 0;
        bool failed = false;
        bool ended = false;
        try {
            while (seen < 200) seen += source->next().size();
            if (c.ends_wait)
                watch.on_wait = [&] {
                    ++ended_waits;
                    throw ProgramEnd{};
                };
            ended = source->next().empty();
        } catch (const RunError&) {
            failed = true;
        } catch (const ProgramEnd&) {
        }
        source.reset();
        EXPECT_FALSE(watch.timed_out);
        EXPECT_EQ(seen, 200u);
        EXPECT_EQ(ended_waits, c.ends_wait ? 1 : 0);
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(ended, !c.ends_wait && !c.fails);
    }
}

// The host's reads, counted: those under way, and those begun so far.
class CountingFileSystem final : public FileSystem {
  public:
    explicit CountingFileSystem(FileSystem& host) : host_(host) {}
    std::atomic<int> under_way{0};
    std::atomic<int> begun{0};

    std::string current_directory() override { return host_.current_directory(); }
    bool entry_exists(const std::string& path) override { return host_.entry_exists(path); }
    std::vector<std::string> list_directory(const std::string& path) override {
        return host_.list_directory(path);
    }
    OpenedFile open_read(const std::string& path) override { return host_.open_read(path); }
    ReadResult read(int handle, char* bytes, size_t size) override {
        ++begun;
        ++under_way;
        const ReadResult result = host_.read(handle, bytes, size);
        --under_way;
        return result;
    }
    bool seek_to_start(int handle) override { return host_.seek_to_start(handle); }
    ReadResult read_at(int handle, uint64_t offset, char* bytes, size_t size) override {
        return host_.read_at(handle, offset, bytes, size);
    }
    void close(int handle) override { host_.close(handle); }
    std::vector<FileIdentity> opened_files() const override { return host_.opened_files(); }
    void interrupt_reads() override { host_.interrupt_reads(); }
    void resume_reads() override { host_.resume_reads(); }

  private:
    FileSystem& host_;
};

// Once the caller has met the log's end or an error, nothing more is read, though the FIFO's
// writer stays open: also after an error that only the matching finds (a time that fails), of
// which the reading knows nothing. No read is under way or begins again, and what the writer
// writes afterwards stays in the FIFO.
TEST(PipeSource, ReadsNoMoreOnceTheEndIsMetThoughTheWriterStaysOpen) {
    const std::string hours = hours_that_fail();
    ASSERT_FALSE(hours.empty());
    std::string start;
    for (int k = 0; k < 200; ++k) start += "12/14/93 10:20 line " + std::to_string(k) + "\r\n";
    const std::string later = "12/14/93 10:30 written after the end\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool fails;
    };
    const PatternMatcher matcher{rules_of(1)};
    for (const Case& c :
         {Case{"a time that fails", start + "12/14/93 " + hours + ":20 x\r\n", true},
          Case{"a 1Ah", start + "\x1A", false}}) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        const std::string path = (folder.path() / "live.fifo").string();
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Open for writing and reading, so that neither side's opening waits for the other.
        const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        auto posix = make_posix_file_system();
        CountingFileSystem host(*posix);
        TextFiles files(host);
        open_log(Text(path), files);
        auto source = std::make_unique<PipeSource>(files, matcher, 4);
        Reading seen;
        take_records(*source, seen);
        EXPECT_EQ(seen.records.size(), 200u);
        EXPECT_EQ(seen.failed, c.fails);
        EXPECT_EQ(host.under_way.load(), 0);
        const int begun = host.begun.load();
        ASSERT_EQ(::write(writer, later.data(), later.size()), static_cast<ssize_t>(later.size()));
        source.reset();
        EXPECT_EQ(host.begun.load(), begun);
        int unread = 0;
        ASSERT_EQ(::ioctl(writer, FIONREAD, &unread), 0);
        EXPECT_EQ(unread, static_cast<int>(later.size()));
        files.close_all();
        ::close(writer);
    }
}

}  // namespace
}  // namespace dayring
