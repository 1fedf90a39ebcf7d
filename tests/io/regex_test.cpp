/*
 * Checks the pattern classes against the C library's own matcher, and checks how often that
 * library is called. The regcomp, regexec and regfree defined here take the place of the library's
 * for the whole program, count each call and pass it on. The counters run on from test to test, so
 * a test notes the value first and compares the difference; only the count of wrongly freed
 * records has to stay zero throughout. Patterns compiled by a test directly are counted too.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/ext_table.h"
#include "io/mtm_basename.h"
#include "io/regex.h"

// The C library's regcomp and regfree, watched: the records whose compilation failed, and how
// often one of them was then given to regfree (which only compiled records may be).
namespace {
// Keyed by address. An address leaves the set when a later compilation there succeeds or when it
// is given to regfree.
std::set<const regex_t*> g_failed;
int g_compiles = 0;
int g_freed_after_failure = 0;
int g_execs = 0;
}  // namespace

extern "C" int regexec(const regex_t* preg, const char* text, size_t nmatch, regmatch_t pmatch[],
                       int eflags) {
    using Real = int (*)(const regex_t*, const char*, size_t, regmatch_t*, int);
    // RTLD_NEXT finds the definition after this one in the search order. Calling regexec by name
    // here would call this function again without end.
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "regexec"));
    g_execs++;
    return real(preg, text, nmatch, pmatch, eflags);
}

extern "C" int regcomp(regex_t* preg, const char* pattern, int cflags) {
    using Real = int (*)(regex_t*, const char*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "regcomp"));
    int rc = real(preg, pattern, cflags);
    g_compiles++;
    // A record's address can be used again, on the stack for instance, so a success has to clear
    // the mark of an earlier failure.
    if (rc != 0)
        g_failed.insert(preg);
    else
        g_failed.erase(preg);
    return rc;
}

extern "C" void regfree(regex_t* preg) {
    using Real = void (*)(regex_t*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "regfree"));
    // erase returns how many entries it removed, so non-zero means that the last compilation at
    // this address failed.
    if (g_failed.erase(preg) != 0) {
        g_freed_after_failure++;
        return;  // what the C library makes of it is undefined
    }
    real(preg);
}

TEST(Regex, BasicSyntaxMatchesAnywhere) {
    struct Case {
        const char* pattern;
        const char* text;
        int want;
    } cases[] = {
        {"abc", "xxabcxx", 1},
        {"^abc", "xxabc", 0},
        {"a.c$", "zzabc", 1},
        {"a\\{2\\}", "baab", 1},
        {"a+", "a+", 1},  // "+" is literal in basic syntax
        {"\\.edu$", "host.uni.edu", 1},
        {"\\.edu$", "host.education", 0},
    };
    for (const auto& c : cases) {
        BasicRegex re;
        ASSERT_EQ(re.compile(c.pattern), "") << c.pattern;
        EXPECT_EQ(re.match(c.text), c.want) << c.pattern << " on " << c.text;
    }
}

// Patterns that are plain texts are matched without regexec: the answers must be regexec's.
TEST(Regex, PlainTextPatternsAnswerAsTheRegexLibraryDoes) {
    // The escapes are doubled for C++: "a\\$" is a\$ and matches a literal "a$", while "a\\\\$" is
    // an escaped backslash followed by the end anchor and matches "a\". Both look alike to code
    // that only checks the last character.
    const char* patterns[] = {"^core$",
                              "^lost+found$",
                              "^robots\\.txt$",
                              "^/members",
                              "~$",
                              "abc",
                              "",
                              "^",
                              "$",
                              "^$",
                              "a\\$",
                              "a\\\\$",
                              "\\^a",
                              "a{2}",
                              "a\\*b",
                              "^core\\.[0-9]*$",
                              "a.c",
                              "x^y",
                              "y$z",
                              "\\(a\\)",
                              "\\[x]",
                              "^*a"};
    const char* texts[] = {"core",       "core.12",   "lost+found", "robots.txt", "robotsxtxt",
                           "/members/x", "x/members", "notes~",     "",           "a$",
                           "a\\",        "^a",        "a{2}",       "a*b",        "aab",
                           "abc",        "x^y",       "y$z",        "(a)",        "[x]",
                           "*a",         "xabcx",     "core\n"};
    for (const char* pattern : patterns) {
        BasicRegex re;
        regex_t raw;
        ASSERT_EQ(re.compile(pattern), "") << pattern;
        ASSERT_EQ(regcomp(&raw, pattern, REG_NOSUB), 0) << pattern;
        for (const char* text : texts)
            EXPECT_EQ(re.match(text), regexec(&raw, text, 0, nullptr, 0) == 0 ? 1 : 0)
                << pattern << " on " << text;
        regfree(&raw);
    }
    BasicRegex plain, special;
    ASSERT_EQ(plain.compile("^robots\\.txt$"), "");
    ASSERT_EQ(special.compile("^core\\.[0-9]*$"), "");
    // Taken after the comparisons above, which call regexec themselves. The plain pattern must
    // then add no call and the one with a bracket expression exactly one.
    int execs = g_execs;
    EXPECT_EQ(plain.match("robots.txt"), 1);
    EXPECT_EQ(g_execs, execs);
    EXPECT_EQ(special.match("core.1"), 1);
    EXPECT_EQ(g_execs, execs + 1);
}

// The lead of an anchored pattern spares the matcher, never changes its answer: every text is
// answered as the C library's matcher answers it.
TEST(Regex, LeadOfAnAnchoredPatternNeverChangesTheAnswer) {
    // The lead is text that each match must begin with. It stops one character before a special
    // one, since that character may be optional: "^ab*c" also matches "ac", so only "a" is
    // certain, and "^core\\." gives "cor". It is empty where no start is certain, as with two
    // alternatives or without the "^".
    struct Case {
        const char* pattern;
        const char* lead;
    } cases[] = {
        {"^core$", "core"}, {"^core\\.[0-9][0-9]*$", "cor"},
        {"^#.*#$", "#"},    {"^lost+found$", "los"},
        {"^ab*c", "a"},     {"^a\\{0,1\\}b", ""},
        {"^ab\\|^cd", ""},  {"^x\\?y", ""},
        {"^*a", ""},        {"core$", ""},
        {"^[ab]c", ""},     {"^/members", "/members"},
    };
    const char* texts[] = {"core",  "core.12", "cor", "#draft#", "lost+found", "losttfound",
                           "ac",    "abbc",    "b",   "ab",      "cdx",        "*a",
                           "xcore", "y",       "xy",  "",        "/members/x", "/member"};
    for (const Case& c : cases) {
        BasicRegex re;
        ASSERT_EQ(re.compile(c.pattern), "") << c.pattern;
        EXPECT_EQ(re.lead(), c.lead) << c.pattern;
        regex_t plain;
        ASSERT_EQ(regcomp(&plain, c.pattern, REG_NOSUB), 0);
        for (const char* text : texts) {
            int want = regexec(&plain, text, 0, nullptr, 0) == 0 ? 1 : 0;
            EXPECT_EQ(re.match(text), want) << c.pattern << " on " << text;
        }
        regfree(&plain);
    }
}

TEST(Regex, BadPatternReportsAndCompileThenSearchKeepsState) {
    BasicRegex re;
    EXPECT_NE(re.compile("a\\{"), "");
    EXPECT_EQ(re.match("a"), -1);
    EXPECT_EQ(re_comp("^ab"), nullptr);
    EXPECT_EQ(re_exec("abc"), 1);
    EXPECT_EQ(re_comp(""), nullptr);  // keeps the current pattern
    // "^ab" does not match "cab", but an empty pattern would match anything, so 0 shows that the
    // old one was kept.
    EXPECT_EQ(re_exec("cab"), 0);
    EXPECT_NE(re_comp("\\("), nullptr);
    // The failed compilation has replaced "^ab", which would have answered 1 here.
    EXPECT_EQ(re_exec("abc"), -1);
}

TEST(Regex, APatternThatFailedToCompileIsNeverFreed) {
    int compiles = g_compiles;
    {
        BasicRegex re;
        EXPECT_NE(re.compile("a\\{"), "");
        EXPECT_NE(re.compile("\\("), "");  // a second failure on the same record
        EXPECT_EQ(re.compile("ok"), "");
        // The last compilation fails on purpose, so that the destructor meets a record that must
        // not be freed.
        EXPECT_NE(re.compile("[z-a]"), "");
    }
    EXPECT_NE(re_comp("\\("), nullptr);
    EXPECT_EQ(re_comp("fine"), nullptr);
    // Four compilations in the block and two through re_comp. Without this check, a zero below
    // could also mean that the calls never reached the functions above.
    EXPECT_EQ(g_compiles - compiles, 6) << "regcomp is watched";
    EXPECT_EQ(g_freed_after_failure, 0);
}

// A group repeated zero or more times that no text here holds: put into a pattern, it
// matches nothing more and nothing less, and makes the text one that no other test and no
// earlier run of this one (--gtest_repeat) has compiled in this process.
std::string run_tag() {
    static int runs = 0;
    // The counter changes the text on each call: the first run gives \(run1\)*, the next
    // \(run2\)*.
    return "\\(run" + std::to_string(++runs) + "\\)*";
}

TEST(SharedPattern, EachTextIsCompiledOncePerProcess) {
    std::string tag = run_tag();
    std::string core = "^core" + tag + "\\.[0-9][0-9]*$";
    std::string broken = "x" + tag + "\\(";
    int compiles = g_compiles;
    SharedPattern a(core.c_str());
    SharedPattern b(core.c_str());
    SharedPattern copy = a;
    EXPECT_STREQ(b.value(), core.c_str());
    EXPECT_TRUE(copy.compiled());
    EXPECT_EQ(a.match("core.12"), 1);
    EXPECT_EQ(b.match("core.x"), 0);

    SharedPattern bad(broken.c_str());
    SharedPattern again(broken.c_str());
    EXPECT_FALSE(again.compiled());
    EXPECT_NE(bad.error(), "");
    EXPECT_EQ(bad.match("x("), -1);
    // One for core, shared by three objects, and one for broken: a failure is remembered as well,
    // so the second object does not try again. Matching adds none.
    EXPECT_EQ(g_compiles - compiles, 2);

    SharedPattern none;
    EXPECT_EQ(none.value(), nullptr);
    EXPECT_STREQ(none.c_str(), "");
    EXPECT_EQ(none.match("anything"), -1);
}

TEST(SharedPattern, IgnoreRowsCompileNothingPerName) {
    ExtTable table;
    ASSERT_EQ(EXAprocessLine(table, EXT_IGNORE_PATT, "^#.*#-per-name$"), 1);
    // Noted after the row was read, so compiling its pattern is not counted.
    int compiles = g_compiles;
    ExtEntry out;
    int ignored = 0;
    for (int i = 0; i < 1000; i++) {
        // Even numbers give names like "#0#-per-name", which match, and odd ones like "#1.txt",
        // which do not: 500 of 1000.
        std::string name = "#" + std::to_string(i) + (i % 2 == 0 ? "#-per-name" : ".txt");
        ignored += EXAsearch(table, out, name.c_str(), EXT_IGNORE);
    }
    EXPECT_EQ(ignored, 500);
    EXPECT_EQ(g_compiles, compiles);
}

TEST(MtmBasename, PointsAfterTheLastSlash) {
    const char* p = "/a/b/c.txt";
    // "/a/b/" has five characters. The result points into the argument itself, so it is valid only
    // as long as that text is.
    EXPECT_EQ(mtm_basename(p), p + 5);
    EXPECT_STREQ(mtm_basename("plain"), "plain");
    EXPECT_STREQ(mtm_basename("/dir/"), "");
}
