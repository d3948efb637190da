// The figures behind the matcher's choice of engine: for each rule file given, every engine
// built over its rules and run over the whole log in runs of lines, as the program reads it.
//
//   engine_choice LOG RULES.txt...
//
// Prints, per rule file and engine, the build time, the matching time and a sum of the rules
// found (equal sums: the engines agree), and marks the engine the matcher chooses.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "log/pattern_matcher.h"

namespace {

using namespace dayring;
using Clock = std::chrono::steady_clock;

std::string read_file(const char* name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "engine_choice: cannot read %s\n", name);
        std::exit(1);
    }
    return std::string(std::istreambuf_iterator<char>(file), {});
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* name_of(MatchEngine engine) {
    switch (engine) {
        case MatchEngine::None:
            return "none";
        case MatchEngine::Automaton:
            return "automaton";
        case MatchEngine::AnchorFilter:
            return "anchor filter";
        case MatchEngine::Vectorscan:
            return "vectorscan";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: engine_choice LOG RULES.txt...\n");
        return 2;
    }
    const std::string log = read_file(argv[1]);
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        size_t cut = end;
        if (cut > at && log[cut - 1] == '\r') --cut;
        lines.emplace_back(log.data() + at, cut - at);
        at = end + 1;
    }
    for (int a = 2; a < argc; ++a) {
        PatternList rules;
        std::istringstream texts(read_file(argv[a]));
        for (std::string text; std::getline(texts, text);) rules.add(PatternRule{Text(text), 1});
        const MatchEngine chosen = PatternMatcher(rules).engine();
        std::printf("%s (%d rules)\n", argv[a], rules.count());
        for (const MatchEngine engine :
             {MatchEngine::Automaton, MatchEngine::AnchorFilter, MatchEngine::Vectorscan}) {
            const auto built = Clock::now();
            const PatternMatcher matcher(rules, engine);
            const double build = seconds_since(built);
            if (matcher.engine() != engine) continue;
            std::vector<int> matches(256);
            long long sum = 0;
            const auto start = Clock::now();
            for (size_t first = 0; first < lines.size(); first += 256) {
                const size_t count = std::min<size_t>(256, lines.size() - first);
                matcher.first_matches(std::span(lines.data() + first, count),
                                      std::span(matches.data(), count));
                for (size_t k = 0; k < count; ++k) sum += matches[k];
            }
            std::printf("  %-14s build %8.1f ms  match %7.3f s  sum %lld%s\n", name_of(engine),
                        build * 1e3, seconds_since(start), sum,
                        engine == chosen ? "  (chosen)" : "");
        }
    }
    return 0;
}
