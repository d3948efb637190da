#include "log/many_core_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "log/record_reading_test_support.h"
#include "platform/memory/memory_file_system.h"
#include "services/text/run_error.h"

namespace dayring {
namespace {

using namespace reading_tests;

constexpr uint64_t Piece = ManyCoreSource::PieceSize;

Reading read_on_threads(MemoryFileSystem& host, const PatternMatcher& matcher, unsigned threads) {
    return read_through(host, [&](TextFiles& files) {
        return std::make_unique<ManyCoreSource>(files, matcher, threads);
    });
}

// Where each piece's nominal start falls, the bytes there spoilt in one of the ways that decide
// where a line starts: a CR LF pair cut between its bytes, a bare CR, a LF CR inside a line, a
// NUL before a CR, a LF and NULs before a CR, a run of empty CR LF lines longer than the window a
// line start is looked for in, LF-ended lines across the edge, and a line too long that runs over
// it.
std::string spoil_piece_edges(std::string log, std::mt19937& random, bool too_long) {
    static const std::vector<std::string> Edges = {
        "\r\n",
        "x\r",
        "a\n\rb\r\n",
        "\n\r\n\r\n",
        std::string("\0\r\0\r\n", 5),
        std::string("a\n\0\0\rb\r\n", 8),
        "\r\r\r\n",
        "\n\n\n",
    };
    for (uint64_t edge = Piece; edge + 2 * ManyCoreSource::CutWindow < log.size(); edge += Piece) {
        const int kind = static_cast<int>(random() % (Edges.size() + (too_long ? 3 : 1)));
        const size_t at = edge - 1 - random() % 3;
        if (kind < static_cast<int>(Edges.size())) {
            log.replace(at, Edges[kind].size(), Edges[kind]);
        } else if (kind == static_cast<int>(Edges.size())) {
            std::string empty_lines;
            while (empty_lines.size() < ManyCoreSource::CutWindow + 100) empty_lines += "\r\n";
            log.replace(at - 50, empty_lines.size(), empty_lines);
        } else if (kind == static_cast<int>(Edges.size()) + 1) {
            // Lines ending in LF alone read as one line, too long once it passes the mark.
            std::string lines;
            while (lines.size() < TextFiles::LongestLine + 500) lines += "12/14/93 10:00 lf\n";
            log.replace(at - lines.size() / 2, lines.size(), lines);
        } else {
            log.replace(at - 10, 40000, std::string(40000, 'w'));
        }
    }
    return log;
}

// A damaged log of some mebibytes, so that it falls into several pieces.
std::string long_damaged_log(std::mt19937& random, bool too_long_line, bool odd_times) {
    std::string log;
    while (log.size() < 3 * Piece + random() % (3 * Piece))
        log += damaged_log(random, 20000, false, odd_times);
    // The file's end is placed on purpose, where a test wants one.
    std::replace(log.begin(), log.end(), '\x1A', 'Z');
    if (too_long_line)
        log.insert(Piece * (1 + random() % 3) - random() % 40000,
                   std::string(TextFiles::LongestLine + 1, 'z'));
    return log;
}

// The records the threads hand over are those read one by one, in every bit, and an error ends
// both at the same record with the same number and call site: over damaged logs with their
// piece edges spoilt, 1Ah and refused reads anywhere, a piece edge included, with every engine
// and several counts of threads; and so are those of the drawing thread's own reading.
TEST(ManyCoreSource, GivesWhatReadingOneByOneGivesErrorsIncluded) {
    std::mt19937 random(20261231);
    int failures = 0;
    int read_far = 0;
    for (int round = 0; round < 20; ++round) {
        std::string log = long_damaged_log(random, round % 6 == 3, round % 12 == 7);
        if (round % 2 == 0) log = spoil_piece_edges(std::move(log), random, round % 8 == 2);
        MemoryFileOptions options;
        const size_t edge = Piece * (1 + random() % 3);
        switch (round % 8) {
            case 1:
                options.fail_read_at = random() % log.size();
                break;
            case 3:
                // At a piece's edge, and at the start of a read of the buffer's size.
                options.fail_read_at = round % 16 == 3 ? edge : edge - TextFiles::BufferSize;
                options.read_error = FileError::AccessDenied;
                break;
            case 5:
                log.insert(round % 16 == 5 ? edge - random() % 3 : random() % log.size(), "\x1A");
                break;
            default:
                break;
        }
        const PatternList rules = rules_of(round % 3);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(log.size()) +
                     " bytes");
        MemoryFileSystem one_host;
        one_host.add_file("/PC.LOG", log, options);
        const PatternMatcher reference(rules);
        const Reading expected = read_one_by_one(one_host, reference);
        failures += expected.failed ? 1 : 0;
        // Past its third piece.
        read_far += expected.records.size() > 3 * Piece / 60 ? 1 : 0;
        {
            // The source of the drawing thread's own reading gives the same.
            MemoryFileSystem host;
            host.add_file("/PC.LOG", log, options);
            expect_same_records(read_through(host,
                                             [&](TextFiles& files) {
                                                 return std::make_unique<InThreadSource>(files,
                                                                                         reference);
                                             }),
                                expected);
        }
        const auto matchers = every_engine(rules);
        for (size_t k = 0; k < matchers.size(); ++k) {
            const unsigned threads = 2 + static_cast<unsigned>((round + k) % 4) * 2;
            SCOPED_TRACE("engine " + std::to_string(static_cast<int>(matchers[k]->engine())) +
                         ", " + std::to_string(threads) + " threads");
            MemoryFileSystem host;
            host.add_file("/PC.LOG", log, options);
            expect_same_records(read_on_threads(host, *matchers[k], threads), expected);
        }
    }
    // Both roads are taken often.
    EXPECT_GT(failures, 4);
    EXPECT_LT(failures, 16);
    EXPECT_GT(read_far, 8);
}

// Logs whose every line is of one kind, cut anywhere: CR LF, bare CR, empty lines, and a log
// that reads as one line.
TEST(ManyCoreSource, EveryLineEndKindCutsWhereReadingOneByOneEndsALine) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"CR LF", "12/14/93 10:20 disk error on drive\r\n"},
        {"CR", "12/14/93 10:21 link down\r"},
        {"LF CR", "12/14/93 10:22 a\n\r\n"},
        {"empty", "\r\n"},
        {"LF", "12/14/93 10:23 lf\n"},
        {"NUL CR", std::string("12/14/93 10:24 x\0\r", 18)},
    };
    PatternList rules;
    rules.add(PatternRule{Text("disk error"), 4});
    rules.add(PatternRule{Text("link"), 2});
    const PatternMatcher matcher(rules);
    for (const auto& [name, line] : kinds) {
        SCOPED_TRACE(name);
        std::string log;
        while (log.size() < 5 * Piece / 2) log += line;
        MemoryFileSystem one_host;
        one_host.add_file("/PC.LOG", log);
        const Reading expected = read_one_by_one(one_host, matcher);
        for (const unsigned threads : {2u, 3u, 8u}) {
            MemoryFileSystem host;
            host.add_file("/PC.LOG", log);
            expect_same_records(read_on_threads(host, matcher, threads), expected);
        }
    }
}

// The caller may stop taking records anywhere: after the first batch, in the middle of a piece
// while the threads wait for it, after an error it never took; destroying the source stops and
// joins the threads in each case.
TEST(ManyCoreSource, StopsWhereverTheReadingStands) {
    std::string log;
    while (log.size() < 40 * Piece) log += "12/14/93 10:20 line of a long log\r\n";
    const PatternMatcher matcher{PatternList{}};
    for (const size_t batches : {size_t{1}, size_t{3}, size_t{200}}) {
        MemoryFileSystem host;
        host.add_file("/PC.LOG", log);
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        auto source = std::make_unique<ManyCoreSource>(files, matcher, 4);
        for (size_t k = 0; k < batches; ++k) EXPECT_FALSE(source->next().empty());
        source.reset();
        // The channel of the log reads on as before.
        EXPECT_EQ(files.read_line(FileChannel), Text("12/14/93 10:20 line of a long log"));
    }
    {
        MemoryFileSystem host;
        host.add_file("/PC.LOG", log, {.fail_read_at = 3 * Piece + 10});
        TextFiles files(host);
        open_log(Text("PC.LOG"), files);
        ManyCoreSource source(files, matcher, 8);
    }
}

}  // namespace
}  // namespace dayring
