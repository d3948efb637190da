// The page's data as its script reads it: sample lines as JSON strings that cannot close the
// script element whatever bytes a log holds, and each spoke's counts with the busiest rules a
// tooltip names.
#include "render/html_page.h"

#include <gtest/gtest.h>

#include "platform/host_time_zone.h"

namespace dayring::render {
namespace {

const int64_t Monday = days_from_civil(2026, 3, 9);

// Where the page holds text, the text around it when it does not.
testing::AssertionResult holds(const std::string& page, const std::string& text) {
    if (page.find(text) != std::string::npos) return testing::AssertionSuccess();
    const size_t near = page.find(text.substr(0, 8));
    return testing::AssertionFailure()
           << "no " << text << "\nnear: "
           << (near == std::string::npos ? "nothing" : page.substr(near, text.size() + 40));
}

TEST(HtmlPage, SampleLinesAreJsonThatNoLogTextCanBreak) {
    struct Case {
        std::string line;
        std::string json;
    };
    const Case cases[] = {
        {"a<b>&\"q\"\\", R"("a\u003cb\u003e\u0026\"q\"\\")"},
        {"\x01\x1f tab\t\x7f", "\"\\u0001\\u001f tab\\u0009\x7f\""},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Bytes that begin no well-formed character: each is U+FFFD, what follows is kept.
        {"\xff\xc3(", "\"\xef\xbf\xbd\xef\xbf\xbd(\""},
        {"\xe0\x80\x80|\xed\xa0\x80|\xf4\x90\x80\x80", "\"" + std::string(3 * 3, ' ') + "|" +
                                                           std::string(3 * 3, ' ') + "|" +
                                                           std::string(4 * 3, ' ') + "\""},
        {"end \xe2\x82", "\"end \xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const Case& c : cases) {
        std::string json = c.json;
        // The long runs of U+FFFD above, written short.
        for (size_t at = json.find("   "); at != std::string::npos; at = json.find("   "))
            json.replace(at, 3, "\xef\xbf\xbd");
        Summary summary({{"error", 4}}, 1 << 20);
        summary.add(Monday, 360, 0);
        summary.add_sample(Monday, 360, c.line);
        const std::string page = html_page(lay_out(summary, {}), summary, {});
        EXPECT_TRUE(holds(page, "\"samples\":{\"0:360\":[" + json + "]}")) << c.line;
    }
}

TEST(HtmlPage, ASpokeNamesItsBusiestRulesAndCountsThemAll) {
    // Fourteen rules in one five-minute spoke of a Monday, one of them on the Tuesday too.
    std::vector<RuleInfo> rules;
    for (int r = 1; r <= 14; ++r) rules.push_back({"rule " + std::to_string(r), 4});
    Summary summary(rules);
    summary.add(Monday, 360, 0, 5);
    for (int r = 1; r <= 14; ++r) summary.add(Monday, 360 + r % 5, r, static_cast<uint64_t>(r));
    summary.add(Monday + 1, 362, 1, 20);
    summary.add(Monday + 1, 364, 0, 1);
    LayoutOptions options;
    options.typical_day = true;
    options.minutes_per_spoke = 5;
    const std::string page = html_page(lay_out(summary, options), summary, {});
    const auto pairs = [](int from, int to) {
        std::string text;
        for (int r = from; r <= to; ++r)
            text += ",[" + std::to_string(r) + "," + std::to_string(r) + "]";
        return text;
    };
    // The Monday: the twelve busiest of fourteen, in rule order, and all fourteen's records.
    EXPECT_TRUE(holds(page, "\"minutes\":{\"360\":[110,[" + pairs(3, 14).substr(1) + "],105]}"));
    EXPECT_TRUE(holds(page, "\"minutes\":{\"360\":[21,[[1,20]],20]}"));
    // The typical day sums the days before it chooses.
    EXPECT_TRUE(holds(page, "\"minutes\":{\"360\":[131,[[1,21]" + pairs(4, 14) + "],125]}"));
}

TEST(HtmlPage, NamesAndRulesThatLookLikeTheTemplatesMarksStayAsTheyAre) {
    // A log named like the places the picture and the colours go, a rule like the data's.
    Summary summary({{"@DATA@", 4}, {"@TEXT@", 2}});
    summary.add(Monday, 360, 1);
    summary.add(Monday, 361, 2);
    LayoutOptions options;
    options.names = {"@SVG@@TOOLTIP@.log"};
    const std::string page = html_page(lay_out(summary, options), summary, {});
    EXPECT_TRUE(holds(page, "<title>@SVG@@TOOLTIP@.log"));
    EXPECT_TRUE(holds(page, "<div id=\"picture\">\n<svg "));
    EXPECT_TRUE(holds(page, "\u201c@DATA@\u201d"));
    EXPECT_TRUE(holds(page, "\u201c@TEXT@\u201d"));
    EXPECT_TRUE(holds(page,
                      "<script id=\"data\" type=\"application/json\">{\"minutesPerSpoke\":1,"
                      "\"rules\":[{\"text\":\"@DATA@\""));
    // Every mark of the template itself is filled.
    for (const char* mark : {"@SVG@</div>", "@DATA@</script>", ": @TOOLTIP@", ": @TEXT@",
                             ": @BACKGROUND@", "@FAINT@;", "@RELOAD@", "@WRITTEN@"})
        EXPECT_EQ(page.find(mark), std::string::npos) << mark;
}

}  // namespace
}  // namespace dayring::render
