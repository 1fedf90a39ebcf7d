/*
 * Checks how served_path turns a selector into one cleaned absolute path, together with a Reach
 * that says whether there is a path, nothing to open, or no way to tell.
 */
#include "io/served_path.h"

#include <gtest/gtest.h>

TEST(ServedPath, EveryKindOfSelectorReachesTheCleanedPathItsOpenerOpens) {
    // Names that merely contain dots, such as "..b", stay, while "." components, doubled slashes
    // and a trailing slash go. A missing leading slash is added, text from a tab on is ignored,
    // and ".src" is appended to a waissrc path unless it is already there.
    struct Case {
        const char* selector;
        const char* path;
    } cases[] = {
        {"", "/"},
        {"\tword", "/"},
        {"0/docs/a.txt", "/docs/a.txt"},
        {"0docs/a.txt", "/docs/a.txt"},
        {"0//docs/./a.txt", "/docs/a.txt"},
        {"0/.//docs/a.txt", "/docs/a.txt"},
        {"0/./././/.//docs", "/docs"},
        {"1/docs/", "/docs"},
        {"1/", "/"},
        {"g/x.gif", "/x.gif"},
        {"h/docs", "/docs"},
        {"7/idx", "/idx"},
        {"R1-9-/docs/a.txt", "/docs/a.txt"},
        {"mindex:/m", "/m"},
        {"m/mbox", "/mbox"},
        {"exec:a b:/bin/s", "/bin/s"},
        {"exec:://p", "/p"},
        {"waissrc:/db", "/db.src"},
        {"waissrc:/db.src", "/db.src"},
        {"/docs/a.txt", "/docs/a.txt"},
        {"docs", "/docs"},
        {"validate 1/private", "/private"},
        {"0/a./b", "/a./b"},
        {"0/a/.b/c", "/a/.b/c"},
        {"0/a/..b/c", "/a/..b/c"},
        {"0/a/.'./b", "/a/b"},
        {"0.", "/"},
        {"0./a", "/a"},
        {"0/a/.", "/a"},
    };
    for (const Case& c : cases) {
        ServedPath p = served_path(c.selector);
        EXPECT_EQ(p.reach, Reach::kPath) << c.selector;
        EXPECT_EQ(p.path, c.path) << c.selector;
    }
}

TEST(ServedPath, GatewayAndUnansweredSelectorsReachNothingAndBrokenOnesAreUnknown) {
    // "exec:/x" lacks the second colon that would start a path, so it reaches nothing; a range cut
    // short is unknown instead.
    for (const char* s : {"ftp:host@/x", "foo", "exec:/x", "e/x", "waisdocid:1"})
        EXPECT_EQ(served_path(s).reach, Reach::kNothing) << s;
    EXPECT_EQ(served_path("R0-/x").reach, Reach::kUnknown);
    EXPECT_EQ(served_path(nullptr).reach, Reach::kUnknown);
}
