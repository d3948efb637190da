// The pattern test of a log line: the matcher built once from 100 rules, line by line and a run
// of lines at a time, against the plain loop over the rules, on log-like lines of 40 to 300
// bytes of which a few hold a pattern.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "log/pattern_matcher.h"
#include "tests/test_random.h"

namespace {

using namespace dayring;

using testing::Random;

const char* const Words[] = {
    "connection", "from",    "port",     "user",      "session", "opened", "closed",  "for",
    "request",    "GET",     "POST",     "HTTP/1.1",  "200",     "304",    "status",  "sent",
    "queued",     "relay",   "delay",    "kernel:",   "sshd[",   "cron",   "started", "stopped",
    "service",    "message", "accepted", "publickey", "the",     "of",     "to",      "and",
    "table",      "usage",   "entries",  "duration",  "ms",      "SELECT", "orders",  "WHERE",
};

const char* const Failures[] = {
    "authentication failure",
    "I/O error",
    "link is down",
    "timed out",
    "Failed to start",
    "deadlock detected",
    "Internal Server Error",
    "No space left",
    "temperature above",
    "Out of memory",
    "segfault",
    "kernel BUG",
    "soft lockup",
    "fs error",
    "array degraded",
    "SMART error",
    "fan failure",
    "lost redundancy",
    "has expired",
    "handshake failed",
};

struct Workload {
    PatternList rules;
    std::vector<std::string> lines;
};

// 100 rules: each failure text with five different endings; 4096 lines of 40 to 300 bytes,
// about one in fourteen holding one of the rules.
Workload make_workload() {
    Workload work;
    Random random{2024};
    for (int i = 0; i < 100; ++i) {
        const std::string pattern =
            std::string(Failures[i % 20]) + " on unit " + std::to_string(i / 20);
        work.rules.add(PatternRule{Text(pattern), static_cast<int16_t>(i % 16)});
    }
    for (int l = 0; l < 4096; ++l) {
        const size_t length = 40 + random.below(261);
        std::string line = "12/14/93 14:05:33 host" + std::to_string(random.below(10)) + " ";
        std::string tail;
        while (line.size() + tail.size() < length) {
            tail += Words[random.below(std::size(Words))];
            tail += ' ';
        }
        if (random.below(14) == 0)
            tail.insert(
                tail.size() / 2,
                std::string(
                    work.rules.rule(1 + static_cast<int>(random.below(100))).pattern.view()) +
                    " ");
        line += tail;
        line.resize(length);
        work.lines.push_back(line);
    }
    return work;
}

const Workload& workload() {
    static const Workload work = make_workload();
    return work;
}

void count_bytes(benchmark::State& state) {
    size_t bytes = 0;
    for (const auto& line : workload().lines) bytes += line.size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * workload().lines.size()));
}

void BM_Matcher(benchmark::State& state) {
    const PatternMatcher matcher(workload().rules);
    for (auto _ : state)
        for (const auto& line : workload().lines)
            benchmark::DoNotOptimize(matcher.first_match(line));
    count_bytes(state);
}
BENCHMARK(BM_Matcher);

// The same lines side by side after line ends, as they lie in a read buffer, matched a run of
// 256 at a time.
void BM_MatcherRuns(benchmark::State& state) {
    const PatternMatcher matcher(workload().rules);
    std::string buffer;
    for (const auto& line : workload().lines) buffer += line + "\r\n";
    std::vector<std::string_view> lines;
    size_t at = 0;
    for (const auto& line : workload().lines) {
        lines.emplace_back(buffer.data() + at, line.size());
        at += line.size() + 2;
    }
    std::vector<int> matches(lines.size());
    for (auto _ : state) {
        for (size_t first = 0; first < lines.size(); first += 256) {
            const size_t count = std::min<size_t>(256, lines.size() - first);
            matcher.first_matches(std::span(lines.data() + first, count),
                                  std::span(matches.data() + first, count));
        }
        benchmark::DoNotOptimize(matches.data());
    }
    count_bytes(state);
}
BENCHMARK(BM_MatcherRuns);

void BM_PlainLoop(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& line : workload().lines)
            benchmark::DoNotOptimize(first_match_in_order(line, workload().rules));
    count_bytes(state);
}
BENCHMARK(BM_PlainLoop);

void BM_BuildMatcher(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PatternMatcher(workload().rules));
}
BENCHMARK(BM_BuildMatcher);

}  // namespace

BENCHMARK_MAIN();
