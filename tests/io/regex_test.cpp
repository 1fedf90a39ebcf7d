#include <gtest/gtest.h>

#include "io/mtm_basename.h"
#include "io/regex.h"

TEST(Regex, BasicSyntaxMatchesAnywhere) {
    struct Case {
        const char* pattern;
        const char* text;
        int want;
    } cases[] = {
        {"abc", "xxabcxx", 1}, {"^abc", "xxabc", 0},     {"a.c$", "zzabc", 1},
        {"a\\{2\\}", "baab", 1}, {"a+", "a+", 1},        // "+" is literal in basic syntax
        {"\\.edu$", "host.uni.edu", 1}, {"\\.edu$", "host.education", 0},
    };
    for (const auto& c : cases) {
        BasicRegex re;
        ASSERT_EQ(re.compile(c.pattern), "") << c.pattern;
        EXPECT_EQ(re.match(c.text), c.want) << c.pattern << " on " << c.text;
    }
}

TEST(Regex, BadPatternReportsAndCompileThenSearchKeepsState) {
    BasicRegex re;
    EXPECT_NE(re.compile("a\\{"), "");
    EXPECT_EQ(re.match("a"), -1);
    EXPECT_EQ(re_comp("^ab"), nullptr);
    EXPECT_EQ(re_exec("abc"), 1);
    EXPECT_EQ(re_comp(""), nullptr);  // keeps the current pattern
    EXPECT_EQ(re_exec("cab"), 0);
    EXPECT_NE(re_comp("\\("), nullptr);
    EXPECT_EQ(re_exec("abc"), -1);
}

TEST(MtmBasename, PointsAfterTheLastSlash) {
    const char* p = "/a/b/c.txt";
    EXPECT_EQ(mtm_basename(p), p + 5);
    EXPECT_STREQ(mtm_basename("plain"), "plain");
    EXPECT_STREQ(mtm_basename("/dir/"), "");
}
