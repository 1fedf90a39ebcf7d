/*
 * Checks the parsers that cut range, exec and WAIS source selectors into their parts, above all
 * which separator ends a part and what an incomplete selector gives.
 */
#include "server/selector_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RangeSelector, StartEndAndPathAreCutAtTheFirstTwoDashes) {
    std::optional<RangeSelector> r = parse_range_selector("R0-99-/notes.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->start, 0);
    EXPECT_EQ(r->end, 99);
    EXPECT_EQ(r->path, "/notes.txt");
    // Dashes after the second belong to the path, so /a-b-c stays whole.
    r = parse_range_selector("R10-20-/a-b-c");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "/a-b-c");
}

TEST(RangeSelector, AMissingDashIsAnError) {
    EXPECT_FALSE(parse_range_selector("R0-/notes.txt"));
    EXPECT_FALSE(parse_range_selector("R0"));
    EXPECT_FALSE(parse_range_selector("R"));
}

// The arguments lie between the first colon and the last, so a:b stays whole. Nothing between them
// gives no arguments at all rather than an empty string.
TEST(ExecSelector, ArgumentsRunToTheLastColon) {
    struct Case {
        const char* selector;
        std::optional<std::string> args;
        std::string path;
    } cases[] = {
        {"exec:-v:/bin/tool", "-v", "/bin/tool"},
        {"exec::/bin/tool", std::nullopt, "/bin/tool"},
        {"exec:a:b:/bin/tool", "a:b", "/bin/tool"},
    };
    for (const Case& c : cases) {
        std::optional<ExecSelector> e = parse_exec_selector(c.selector);
        ASSERT_TRUE(e) << c.selector;
        EXPECT_EQ(e->args, c.args) << c.selector;
        EXPECT_EQ(e->path, c.path) << c.selector;
    }
}

TEST(ExecSelector, WithoutAFurtherColonThereIsNoProgram) {
    EXPECT_FALSE(parse_exec_selector("exec:/bin/tool"));
    EXPECT_FALSE(parse_exec_selector("exec:"));
}

TEST(WaisSourceName, SrcIsAppendedUnlessTheNameEndsInIt) {
    EXPECT_EQ(wais_source_name("waissrc:/db"), "/db.src");
    EXPECT_EQ(wais_source_name("waissrc:/db.src"), "/db.src");
    // A name that is nothing but .src still gets the suffix.
    EXPECT_EQ(wais_source_name("waissrc:.src"), ".src.src");
    EXPECT_EQ(wais_source_name("waissrc:"), ".src");
}

TEST(WaisSourceName, ALongNameIsCutAndStillEndsInSrc) {
    // The cut falls on the name, leaving room for the suffix.
    std::string name = wais_source_name(("waissrc:" + std::string(700, 'n')).c_str());
    EXPECT_EQ(name.size(), static_cast<size_t>(kWaisNameMax - 1));
    EXPECT_EQ(name.substr(name.size() - 4), ".src");
}

}  // namespace
