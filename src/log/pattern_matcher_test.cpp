#include "log/pattern_matcher.h"

#include "tests/test_random.h"

#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dayring {
namespace {

PatternList rules_of(const std::vector<std::string>& patterns) {
    PatternList list;
    for (const auto& pattern : patterns) list.add(PatternRule{Text(pattern), 1});
    return list;
}

struct MatchCase {
    std::vector<std::string> patterns;
    std::string line;
    int match;
};

const MatchCase MatchCases[] = {
    {{"ERR", "ERROR"}, "disk ERROR on C:", 1},  // the first rule that occurs, not the longest
    {{"ERROR", "ERR"}, "disk ERROR on C:", 1},
    {{"ERROR", "ERR"}, "disk ERR on C:", 2},
    {{"error"}, "disk ERROR", NoMatch},  // case-sensitive
    {{"x", ""}, "abc", 2},               // an empty pattern occurs in a line that is not empty
    {{"x", ""}, "x", 1},
    {{"x", ""}, "", NoMatch},  // and in no empty one
    {{"", "abc"}, "abc", 1},
    {{"abc"}, "ab", NoMatch},
    {{"disk error"}, "12/14/93 14:05 disk error", 1},
    {{"12/14"}, "12/14/93 14:05", 1},  // date and time columns are searched too
    {{"a\tb"}, "xa\tbx", 1},
    {{"\xE9t\xE9"}, "l'\xE9t\xE9", 1},
    {{"aaab", "aab"}, "aaaab", 1},  // found through the failure links
    {{"bcd", "abcx"}, "abcd", 1},
    {{"zzz", "abcx", "bc"}, "abcd", 3},
};

TEST(PatternMatcher, LowestRuleWhosePatternOccurs) {
    for (const auto& c : MatchCases) {
        SCOPED_TRACE(c.line);
        const PatternList rules = rules_of(c.patterns);
        EXPECT_EQ(first_match_in_order(c.line, rules), c.match);
        EXPECT_EQ(PatternMatcher(rules).first_match(c.line), c.match);
    }
}

TEST(PatternMatcher, NoRulesNoMatch) {
    const PatternMatcher matcher{PatternList{}};
    EXPECT_EQ(matcher.first_match("anything"), NoMatch);
}

using testing::Random;

// Random rules and lines over small alphabets, so that patterns overlap, nest and share
// prefixes: the matcher always agrees with the plain loop over the rules.
TEST(PatternMatcher, AgreesWithThePlainLoop) {
    Random random{12345};
    const std::string alphabets[] = {"ab", "abc ", std::string("ab\0\xFF\x1A\r", 6)};
    for (int round = 0; round < 400; ++round) {
        const std::string& alphabet = alphabets[(round / 4) % 3];
        // Without the anchor filter (empty and short patterns), and with it at every position
        // and at every few positions only, on short and on long pieces.
        const size_t shortest = std::array<size_t, 4>{0, 3, 11, 20}[round % 4];
        PatternList rules;
        const size_t count = 1 + random.below(round % 10 == 0 ? 300 : 30);
        for (size_t i = 0; i < count; ++i) {
            const size_t length = shortest + random.below(7);
            rules.add(PatternRule{Text(random.text(length, alphabet)), 1});
        }
        // Pieces of rules dropped into lines, so that matches are common.
        const PatternMatcher matcher(rules);
        std::vector<std::string> lines;
        for (int l = 0; l < 50; ++l) {
            std::string line = random.text(random.below(40), alphabet);
            if (random.below(2) == 0)
                line += rules.rule(1 + static_cast<int>(random.below(count))).pattern.view();
            line += random.text(random.below(300), alphabet);
            ASSERT_EQ(matcher.first_match(line), first_match_in_order(line, rules))
                << "round " << round << " line " << l;
            lines.push_back(line);
        }
        // The same lines side by side in one piece of memory, with a few bytes of the same
        // alphabet between them: a pattern spread over two lines and what lies between them is
        // no match of either.
        std::string run;
        std::vector<size_t> starts;
        for (const auto& line : lines) {
            run += random.text(random.below(4), alphabet);
            starts.push_back(run.size());
            run += line;
        }
        std::vector<std::string_view> views;
        for (size_t l = 0; l < lines.size(); ++l)
            views.emplace_back(run.data() + starts[l], lines[l].size());
        std::vector<int> matches(views.size(), -1);
        matcher.first_matches(views, matches);
        for (size_t l = 0; l < lines.size(); ++l)
            ASSERT_EQ(matches[l], first_match_in_order(lines[l], rules))
                << "round " << round << " line " << l << " side by side";
    }
}

// Lines that hold the start of many patterns over and over cost the automaton's one pass, not
// a comparison of every pattern at every place.
TEST(PatternMatcher, RepetitiveLinesAgreeWithThePlainLoop) {
    PatternList rules;
    for (int k = 12; k < 60; ++k) rules.add(PatternRule{Text(std::string(k, 'a') + "b"), 1});
    rules.add(PatternRule{Text("aaaaaaaaaaaaaaac"), 1});
    const PatternMatcher matcher(rules);
    const std::string lines[] = {std::string(5000, 'a'), std::string(5000, 'a') + "b",
                                 std::string(5000, 'a') + "c", std::string(20, 'a') + "b"};
    for (const std::string& line : lines)
        EXPECT_EQ(matcher.first_match(line), first_match_in_order(line, rules)) << line.size();
    // Side by side, each line after a line end.
    std::string run;
    for (const auto& line : lines) run += line + "\r\n";
    std::vector<std::string_view> views;
    size_t at = 0;
    for (const auto& line : lines) {
        views.emplace_back(run.data() + at, line.size());
        at += line.size() + 2;
    }
    std::vector<int> matches(views.size());
    matcher.first_matches(views, matches);
    for (size_t l = 0; l < views.size(); ++l)
        EXPECT_EQ(matches[l], first_match_in_order(lines[l], rules)) << lines[l].size();
}

// Rules too large for the dense table run over the failure links, with the same answers.
TEST(PatternMatcher, LargeRuleSetsAgreeWithThePlainLoop) {
    Random random{99};
    std::string alphabet;
    for (int b = 0; b < 256; ++b) alphabet += static_cast<char>(b);
    PatternList rules;
    std::vector<std::string> kept;
    for (int i = 0; i < 120; ++i) {
        rules.add(PatternRule{Text(random.text(1 + random.below(600), alphabet)), 1});
        kept.emplace_back(rules.rule(i + 1).pattern.view());
    }
    rules.add(PatternRule{Text("needle"), 1});
    rules.add(PatternRule{Text(std::string(30000, 'q')), 1});
    const PatternMatcher matcher(rules);
    for (int l = 0; l < 300; ++l) {
        std::string line = random.text(random.below(200), alphabet);
        if (l % 3 == 0) line += kept[random.below(kept.size())];
        if (l % 5 == 0) line += "needle";
        if (l == 7) line += std::string(30000, 'q');
        ASSERT_EQ(matcher.first_match(line), first_match_in_order(line, rules)) << "line " << l;
    }
}

constexpr MatchEngine Engines[] = {MatchEngine::Automaton, MatchEngine::AnchorFilter,
                                   MatchEngine::Vectorscan};

// Rule sets of every kind a configuration can hold: empty rules, single bytes, short and long
// texts, texts holding earlier ones and texts held by later ones, over small alphabets with NUL
// and CR among them. Every engine, and the one chosen, gives each line the plain loop's rule,
// line by line and side by side in a buffer that ends where the last line ends.
TEST(PatternMatcher, EveryEngineAgreesWithThePlainLoop) {
    Random random{20240611};
    const std::string alphabets[] = {"ab", "abc \r", std::string("a\0b\r\n\xFF", 6)};
    for (int round = 0; round < 600; ++round) {
        const std::string& alphabet = alphabets[round % 3];
        PatternList rules;
        std::vector<std::string> texts;
        const size_t count = 1 + random.below(round % 7 == 0 ? 200 : 12);
        for (size_t i = 0; i < count; ++i) {
            std::string text;
            switch (random.below(round % 5 == 0 ? 4 : 10)) {
                case 0:  // the empty text, now and then
                    if (random.below(3) == 0) break;
                    [[fallthrough]];
                case 1:
                    text = random.text(1, alphabet);
                    break;
                case 2:  // an earlier text inside a longer one
                    if (!texts.empty()) {
                        text = random.text(random.below(3), alphabet) +
                               texts[random.below(texts.size())] +
                               random.text(random.below(3), alphabet);
                        break;
                    }
                    [[fallthrough]];
                default:
                    text = random.text(2 + random.below(round % 2 == 0 ? 4 : 14), alphabet);
                    break;
            }
            texts.push_back(text);
            rules.add(PatternRule{Text(text), 1});
        }
        std::vector<std::string> lines;
        for (int l = 0; l < 40; ++l) {
            std::string line = random.text(random.below(20), alphabet);
            if (random.below(2) == 0) line += texts[random.below(texts.size())];
            line += random.text(random.below(l % 4 == 0 ? 200 : 20), alphabet);
            lines.push_back(line);
        }
        lines.push_back("");
        lines.push_back(texts[random.below(texts.size())]);
        std::string run;
        std::vector<size_t> starts;
        for (const auto& line : lines) {
            run += random.text(random.below(3), alphabet);
            starts.push_back(run.size());
            run += line;
        }
        const auto buffer = std::make_unique<char[]>(run.size());
        std::copy(run.begin(), run.end(), buffer.get());
        std::vector<std::string_view> views;
        for (size_t l = 0; l < lines.size(); ++l)
            views.emplace_back(buffer.get() + starts[l], lines[l].size());

        std::vector<std::unique_ptr<PatternMatcher>> matchers;
        matchers.push_back(std::make_unique<PatternMatcher>(rules));
        for (const MatchEngine engine : Engines)
            matchers.push_back(std::make_unique<PatternMatcher>(rules, engine));
        for (const auto& matcher : matchers) {
            std::vector<int> matches(views.size(), -1);
            matcher->first_matches(views, matches);
            for (size_t l = 0; l < lines.size(); ++l) {
                const int expected = first_match_in_order(lines[l], rules);
                ASSERT_EQ(matcher->first_match(views[l]), expected)
                    << "round " << round << " line " << l << " engine "
                    << static_cast<int>(matcher->engine());
                ASSERT_EQ(matches[l], expected)
                    << "round " << round << " line " << l << " side by side, engine "
                    << static_cast<int>(matcher->engine());
            }
        }
    }
}

// Long rules and many rules build in flat arrays, with the same answers as the plain loop.
TEST(PatternMatcher, LongAndManyRulesAgreeWithThePlainLoop) {
    Random random{7};
    PatternList rules;
    for (int i = 0; i < 20; ++i) rules.add(PatternRule{Text(random.text(32760, "abcd")), 1});
    for (int i = 0; i < 3000; ++i) rules.add(PatternRule{Text(random.text(6, "abcdefgh")), 1});
    std::vector<std::string> lines;
    for (int l = 0; l < 100; ++l) lines.push_back(random.text(200, "abcdefgh"));
    lines.push_back(std::string(rules.rule(3).pattern.view()));
    for (const MatchEngine engine : Engines) {
        const PatternMatcher matcher(rules, engine);
        for (const auto& line : lines)
            ASSERT_EQ(matcher.first_match(line), first_match_in_order(line, rules))
                << static_cast<int>(engine);
    }
}

// Rule sets of a mebibyte and more are matched without first dropping the rules that hold a
// lower rule's text, and the anchor filter's automaton is built only once a line makes
// comparing costly: the answers are the plain loop's, also for rules that hold lower ones, for
// lines long enough to need the automaton, and from several threads at once.
TEST(PatternMatcher, HugeRuleSetsAgreeWithThePlainLoop) {
    Random random{31};
    PatternList rules;
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) texts.push_back(random.text(32760, "ab"));
    // Later rules that hold earlier ones' texts, and short ones that many lines hold.
    texts.push_back(texts[3].substr(100, 20000) + texts[5].substr(0, 12000));
    texts.push_back("x" + texts[7].substr(1, 32000));
    for (int i = 0; i < 3; ++i) texts.push_back(random.text(12, "ab"));
    for (const auto& text : texts) rules.add(PatternRule{Text(text), 1});
    std::vector<std::string> lines;
    for (int l = 0; l < 30; ++l) lines.push_back(random.text(32766, "ab"));
    for (const int k : {3, 5, 7, 40, 41}) {
        std::string line = random.text(100, "ab") + texts[k] + random.text(50, "ab");
        line.resize(std::min<size_t>(line.size(), 32766));
        lines.push_back(line);
    }
    lines.push_back(texts[3].substr(0, 32766));
    std::vector<int> expected;
    for (const auto& line : lines) expected.push_back(first_match_in_order(line, rules));
    const PatternMatcher matcher(rules);
    ASSERT_EQ(matcher.engine(), MatchEngine::AnchorFilter);
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> seen(4);
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (const auto& line : lines) seen[t].push_back(matcher.first_match(line));
        });
    for (auto& thread : threads) thread.join();
    for (const auto& answers : seen) EXPECT_EQ(answers, expected);
}

// Long texts over two or three letters: the rest of a text that no other shares is kept as one
// stretch, and failure links lead from stretches into the trie, into other stretches and back
// into their own. Texts share long beginnings, and lines hold texts cut short and run on.
TEST(PatternMatcher, LongTextsOverFewLettersAgreeWithThePlainLoop) {
    Random random{31337};
    for (int round = 0; round < 60; ++round) {
        const std::string alphabet = round % 2 == 0 ? "ab" : "abc";
        PatternList rules;
        std::vector<std::string> texts;
        const size_t count = 1 + random.below(round % 6 == 0 ? 80 : 8);
        for (size_t i = 0; i < count; ++i) {
            std::string text = random.text(32 + random.below(90), alphabet);
            if (!texts.empty() && random.below(3) == 0) {
                const std::string& other = texts[random.below(texts.size())];
                text = other.substr(0, random.below(other.size())) + text;
            }
            if (random.below(4) == 0) text = text.substr(0, 8) + text;
            texts.push_back(text);
            rules.add(PatternRule{Text(text), 1});
        }
        std::string run;
        std::vector<std::pair<size_t, size_t>> places;
        for (int l = 0; l < 30; ++l) {
            std::string line = random.text(random.below(100), alphabet);
            const std::string& text = texts[random.below(texts.size())];
            line += random.below(3) == 0 ? text : text.substr(random.below(text.size()));
            line += random.text(random.below(300), alphabet);
            run += "\r\n";
            places.emplace_back(run.size(), line.size());
            run += line;
        }
        std::vector<std::string_view> views;
        for (const auto& [at, size] : places) views.emplace_back(run.data() + at, size);
        for (const MatchEngine engine : Engines) {
            const PatternMatcher matcher(rules, engine);
            std::vector<int> matches(views.size(), -1);
            matcher.first_matches(views, matches);
            for (size_t l = 0; l < views.size(); ++l) {
                const int expected = first_match_in_order(views[l], rules);
                ASSERT_EQ(matcher.first_match(views[l]), expected)
                    << "round " << round << " line " << l << " engine "
                    << static_cast<int>(matcher.engine());
                ASSERT_EQ(matches[l], expected) << "round " << round << " line " << l;
            }
        }
    }
}

// Rules of long runs of one byte, a few other bytes among them: the failure links of whole
// runs of states lead into other rules' runs, where the states have no row of their own yet.
TEST(PatternMatcher, LongRunsOfOneByteAgreeWithThePlainLoop) {
    Random random{4242};
    for (int round = 0; round < 12; ++round) {
        PatternList rules;
        std::vector<std::string> texts;
        const size_t count = 2 + random.below(40);
        for (size_t i = 0; i < count; ++i) {
            std::string text(20 + random.below(round < 6 ? 200 : 2000),
                             random.below(2) ? 'x' : 'R');
            for (size_t other = random.below(4); other > 0; --other)
                text[random.below(text.size())] = "ERxy0 "[random.below(6)];
            texts.push_back(text);
            rules.add(PatternRule{Text(text), 1});
        }
        std::vector<std::string> lines;
        for (int l = 0; l < 40; ++l) {
            const std::string& text = texts[random.below(texts.size())];
            std::string line = random.text(random.below(20), "xR");
            line += random.below(2) ? text : text.substr(random.below(text.size()));
            line += std::string(random.below(300), random.below(2) ? 'x' : 'R');
            lines.push_back(line);
        }
        for (const MatchEngine engine : Engines) {
            const PatternMatcher matcher(rules, engine);
            for (size_t l = 0; l < lines.size(); ++l)
                ASSERT_EQ(matcher.first_match(lines[l]), first_match_in_order(lines[l], rules))
                    << "round " << round << " line " << l << " engine "
                    << static_cast<int>(matcher.engine());
        }
    }
}

// Many rules of ids and addresses, as a configuration that colours hosts or requests holds:
// the filter then samples longer pieces at a shorter step, in a larger bit set. Lines of the
// same alphabet hold pieces of the rules, and some their whole texts.
TEST(PatternMatcher, ManyIdRulesAgreeWithThePlainLoop) {
    struct ManyRules {
        size_t count, shortest, longest;
        const char* alphabet;
    };
    const ManyRules cases[] = {
        {600, 10, 17, "0123456789.[] "},
        {3000, 9, 12, "0123456789abcdef"},
        {5000, 6, 8, "0123456789"},
        {2000, 3, 5, "0123456789."},
    };
    Random random{4711};
    for (const ManyRules& c : cases) {
        SCOPED_TRACE(c.count);
        PatternList rules;
        std::vector<std::string> texts;
        for (size_t i = 0; i < c.count; ++i) {
            texts.push_back(
                random.text(c.shortest + random.below(c.longest - c.shortest + 1), c.alphabet));
            rules.add(PatternRule{Text(texts.back()), 1});
        }
        std::string run;
        std::vector<std::pair<size_t, size_t>> places;
        for (int l = 0; l < 120; ++l) {
            std::string line = random.text(random.below(60), c.alphabet);
            const std::string& text = texts[random.below(texts.size())];
            line += l % 3 == 0 ? text : text.substr(0, text.size() - 1);
            line += random.text(random.below(l % 10 == 0 ? 2000 : 80), c.alphabet);
            run += "\r\n";
            places.emplace_back(run.size(), line.size());
            run += line;
        }
        std::vector<std::string_view> views;
        for (const auto& [at, size] : places) views.emplace_back(run.data() + at, size);
        for (const MatchEngine engine : {MatchEngine::None, MatchEngine::AnchorFilter}) {
            const auto matcher = engine == MatchEngine::None
                                     ? std::make_unique<PatternMatcher>(rules)
                                     : std::make_unique<PatternMatcher>(rules, engine);
            std::vector<int> matches(views.size(), -1);
            matcher->first_matches(views, matches);
            for (size_t l = 0; l < views.size(); ++l) {
                const int expected = first_match_in_order(views[l], rules);
                ASSERT_EQ(matcher->first_match(views[l]), expected) << "line " << l;
                ASSERT_EQ(matches[l], expected) << "line " << l << " side by side";
            }
        }
    }
}

// Whether Vectorscan can be loaded changes the choice only where Vectorscan would be chosen:
// the library is loaded once its engine is chosen, never just to choose.
TEST(PatternMatcher, WithoutVectorscanOnlyItsChoiceChanges) {
    for (const size_t rules : {1, 8, 9, 100, 1000, 1001, 10000, 100000})
        for (const size_t shortest : {2, 3, 4, 6, 8, 9, 10, 16, 40}) {
            const RuleShape shape{rules, shortest, rules * (shortest + 3)};
            const MatchEngine with = engine_for(shape, true);
            const MatchEngine without = engine_for(shape, false);
            EXPECT_NE(without, MatchEngine::Vectorscan);
            if (with != MatchEngine::Vectorscan) {
                EXPECT_EQ(with, without) << rules << " rules, shortest " << shortest;
            }
        }
}

}  // namespace
}  // namespace dayring
