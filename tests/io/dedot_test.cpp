/*
 * Checks dedot2, which drops "." and ".." components and repeated slashes from a path purely by
 * its text. A ".." vanishes without taking its parent along, so "/a/../b" becomes "/a/b".
 */
#include "io/dedot.h"

#include <gtest/gtest.h>

#include <string>

TEST(Dedot2, RemovesDotComponentsAndSlashRunsWithoutResolvingThem) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/../b", "/a/b"},
        {"../../etc", "etc"},
        {"/./x//y/", "/x/y/"},
        {"//a///b", "/a/b"},
        {"/a/..", "/a/"},
        {"/a/.", "/a/"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"/", "/"},
        {"/docs/./a.txt", "/docs/a.txt"},
        {"./../.././x", "x"},
    };
    for (const auto& c : cases) {
        char buf[64];
        dedot2(c.in, buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

// A component is dropped only when it is exactly one or two dots; three dots, or dots next to
// another character, form a name.
TEST(Dedot2, KeepsOrdinaryNamesThatBeginWithDots) {
    for (const char* in : {"/.hidden", "/...", "/..x", "/.cache", "/a/.x/b", "a..", "/x./y"}) {
        char buf[64];
        dedot2(in, buf);
        EXPECT_STREQ(buf, in);
    }
}

// Quotes directly after the dots count as part of the dot component and go with it, unless an
// ordinary character follows, as in "/.'x".
TEST(Dedot2, QuotesAfterTheDotsDoNotHideADotComponent) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/.'/etc", "/etc"},    {"/.\"\"/etc", "/etc"},
        {"/.''", "/"},          {"/.\"./x", "/x"},  // dot, quote, dot, slash
        {"/..\"/etc", "//etc"},                     // the quote ends the component; the slash stays
        {"/a/..'", "/a/"},      {"..'..", ""},
        {"'../x", "'../x"},  // a quote before the dots makes an ordinary name
        {"/.'x", "/.'x"},
    };
    for (const auto& c : cases) {
        char buf[64];
        dedot2(c.in, buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(Dedot2, CleansInPlace) {
    // Source and destination are the same buffer. Both a and b stay despite the two "..", and the
    // final slash run shrinks to one.
    char buf[] = "//a/./b/../../c//";
    dedot2(buf, buf);
    EXPECT_STREQ(buf, "/a/b/c/");
}
