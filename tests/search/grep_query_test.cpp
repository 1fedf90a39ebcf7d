/*
 * Checks the text handling around an egrep search: turning a matching line into a menu item,
 * blunting shell characters in the words, and dividing the file list into argument lists of
 * limited size.
 */
#include "search/grep_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GrepHit, TitleAndSelectorAreCutAfterTheDataDirectory) {
    HostData hd{"gopher.example.org", 7070, "/gdata"};
    struct Case {
        const char* line;
        const char* title;
        const char* selector;
    } cases[] = {
        {"/gdata/docs/a.txt:hello", "/docs/a.txt:hello", "/docs/a.txt"},
        {"/gdata/docs/a.txt:see /gdata/x", "/docs/a.txt:see /gdata/x", "/docs/a.txt"},
        // Under chroot the paths egrep prints hold no data directory: they stand as they are.
        {"/docs/a.txt:hello", "/docs/a.txt:hello", "/docs/a.txt"},
        {"no colon at all", "no colon at all", "no colon at all"},
    };
    // One item serves all the cases, so a field left over from the line before would show.
    GopherItem gs;
    for (const Case& c : cases) {
        grep_hit(gs, c.line, hd);
        EXPECT_EQ(gs.type, '0');
        EXPECT_STREQ(gs.title.c_str(), c.title) << c.line;
        EXPECT_STREQ(gs.path.c_str(), c.selector) << c.line;
        EXPECT_STREQ(gs.host.c_str(), "gopher.example.org");
        EXPECT_EQ(gs.port, 7070);
    }
}

TEST(GrepSafeWords, ShellCharactersBecomeAnyCharacter) {
    std::string words = "a\"b$c;d`e|f";
    grep_safe_words(words);
    EXPECT_EQ(words, "a.b.c.d.e|f");
}

TEST(GrepRuns, FilesAreSplitInOrderWithinTheBudgetAndEveryRunHasOne) {
    std::vector<std::string> fixed = {"egrep", "--"};  // 6 + 3 bytes and two pointers
    std::vector<std::string> files = {"aaaa", "bbbb", "cccc", "a-file-over-the-budget", "dddd"};
    size_t p = sizeof(char*);
    // A word costs its length, its null and a pointer; the third pointer allows for the null that
    // ends an argv. With 8-byte pointers this is 33, and the budget 33 + 2 * 13 = 59.
    size_t fixed_cost = 6 + 3 + 3 * p;
    size_t budget = fixed_cost + 2 * (5 + p);  // room for two short files
    auto runs = grep_runs(files, fixed, budget);
    // The 22-character name costs 31, more than the 26 left, yet it gets a run of its own. Order
    // is kept, so "dddd" does not move up beside "cccc".
    std::vector<std::vector<std::string>> want = {
        {"egrep", "--", "aaaa", "bbbb"},
        {"egrep", "--", "cccc"},
        {"egrep", "--", "a-file-over-the-budget"},
        {"egrep", "--", "dddd"},
    };
    EXPECT_EQ(runs, want);
    EXPECT_TRUE(grep_runs({}, fixed, budget).empty());
    EXPECT_EQ(grep_runs(files, fixed, 1 << 20).size(), 1u);
}

}  // namespace
