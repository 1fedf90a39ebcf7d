/*
 * Exercises the server's settings through the functions that consult them: access questions,
 * protected selectors, extension tables, reminders about unset values, and auxiliary files loaded
 * by selector. Most tests put lines into a ServerConfig with GDCtokens, which takes a keyword and
 * its value and returns 1 when it accepts them, then ask a question and compare the answer. DEBUG
 * and RunLS are globals, so a test that changes them holds a ConfigGlobalsGuard. The GDCevalDir
 * tests run inside a temporary directory, because the auxiliary files are named relative to the
 * working directory.
 */
#include "config/server_config.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "config/config_reader.h"
#include "config_test_util.h"
#include "support/temp_dir.h"

namespace {

using CanFn = int (*)(const ServerConfig&, const char*, const char*, int);

// Ties each question to the right it must ask for and the word it prints in the trace. The word's
// first letter also serves as the letter of that right in an ACCESS line, so a reworded entry must
// keep it.
struct Question {
    CanFn fn;
    int right;
    const char* word;
};
const Question kQuestions[] = {
    {GDCCanBrowse, ACC_BROWSE, "browsing"},
    {GDCCanRead, ACC_READ, "reading"},
    {GDCCanSearch, ACC_SEARCH, "searching"},
    {GDCCanFTP, ACC_FTP, "ftping"},
};

TEST(GDCnew, GivesTheInitialSettings) {
    std::unique_ptr<ServerConfig> c = GDCnew();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cache_time, 180);
    EXPECT_EQ(c->default_access, ACC_ALL);
    EXPECT_EQ(c->ext_table.capacity(), 20);
    EXPECT_EQ(c->site_table.capacity(), 20);
    EXPECT_EQ(c->auth_methods.capacity(), 5);
    EXPECT_EQ(c->aux_patterns.capacity(), 10);
}

// With no rules, neither a count of 1000 nor an absent name and address leads to a refusal. Once a
// rule exists the same absent client is turned away, as a later test shows.
TEST(GDCCan, WithoutAccessLinesEveryHostMayDoEverything) {
    ServerConfig c;
    for (const Question& q : kQuestions) {
        EXPECT_EQ(q.fn(c, "any.where", "10.0.0.1", 1000), SITE_OK);
        EXPECT_EQ(q.fn(c, "", "", 1000), SITE_OK);
        EXPECT_EQ(q.fn(c, nullptr, nullptr, 0), SITE_OK);
    }
}

TEST(GDCCan, EachQuestionAsksForItsOwnRight) {
    for (const Question& q : kQuestions) {
        // A fresh configuration for each right keeps earlier grants out. The default line clears
        // all four rights, and the host line after it starts from that empty set, so "one.org b"
        // grants browsing and nothing else.
        ServerConfig c;
        // A host granted only this right.
        ASSERT_EQ(GDCtokens(c, "ACCESS", "default !b,!r,!s,!f"), 1);
        std::string line = std::string("one.org ") + q.word[0];
        ASSERT_EQ(GDCtokens(c, "ACCESS", line.c_str()), 1);
        for (const Question& other : kQuestions) {
            // Each of the four questions is put to a host holding one right, so a function testing
            // the wrong bit fails both for its own right and for the other one.
            int want = other.right == q.right ? SITE_OK : SITE_DENIED;
            EXPECT_EQ(other.fn(c, "one.org", "10.0.0.1", 0), want) << q.word << other.word;
        }
    }
}

TEST(GDCCan, RefusesARequestWhosePeerAddressIsUnknownWhileRulesAreOn) {
    ConfigGlobalsGuard guard;
    RunLS = 0;
    ServerConfig c;
    ASSERT_EQ(GDCtokens(c, "ACCESS", "one.org"), 1);
    for (const Question& q : kQuestions) {
        EXPECT_EQ(q.fn(c, "one.org", "10.0.0.1", 0), SITE_OK);
        // The name alone would match the one.org rule, yet the missing address decides and the
        // request is refused.
        EXPECT_EQ(q.fn(c, "one.org", "", 0), SITE_DENIED);
        EXPECT_EQ(q.fn(c, nullptr, nullptr, 0), SITE_DENIED);
    }
}

TEST(GDCCan, ListingModeWithoutAClientGetsNoInformation) {
    ConfigGlobalsGuard guard;
    // In this mode an empty name and address give SITE_NOINFO, where RunLS 0 gives SITE_DENIED.
    RunLS = 1;
    ServerConfig c;
    ASSERT_EQ(GDCtokens(c, "ACCESS", "default !b"), 1);
    EXPECT_EQ(GDCCanBrowse(c, "", "", 0), SITE_NOINFO);
}

TEST(GDCCan, PassesTheProcessCount) {
    ServerConfig c;
    // The limit is inclusive: with 3 allowed, a count of 3 passes and 4 is too busy.
    ASSERT_EQ(GDCtokens(c, "ACCESS", "default 3"), 1);
    EXPECT_EQ(GDCCanBrowse(c, "h", "10.0.0.1", 3), SITE_OK);
    EXPECT_EQ(GDCCanBrowse(c, "h", "10.0.0.1", 4), SITE_TOOBUSY);
}

TEST(GDCCan, DebugLinesNameTheHostAndTheRight) {
    ConfigGlobalsGuard guard;
    DEBUG = 1;
    ServerConfig c;
    for (const Question& q : kQuestions) {
        // No access lines are set, so this also shows that the trace is written before or without
        // any rule being tested.
        std::string err = capture_stderr([&] { q.fn(c, "h.org", "10.0.0.1", 0); });
        EXPECT_EQ(err, std::string("Testing h.org/10.0.0.1 for ") + q.word + "\n");
    }
}

TEST(GDCauth, ProtectedSelectorNamesItsMethodAndForm) {
    ServerConfig c;
    ASSERT_EQ(GDCtokens(c, "AuthItem", "unix ^/private"), 1);
    EXPECT_STREQ(GDCauthType(c, "/private/doc"), "unix");
    EXPECT_EQ(GDCauthType(c, "/public"), nullptr);
    EXPECT_EQ(GDCauthType(c, nullptr), nullptr);
    std::vector<std::string> form = GDCauthAsk(c, "/private/doc");
    // The form is a note naming the selector, then one prompt for the name and one for the
    // password. An unprotected selector gives an empty form.
    ASSERT_EQ(form.size(), 3u);
    EXPECT_EQ(form[0], "Note: The item /private/doc is protected");
    EXPECT_EQ(form[1], "Ask: Your User Name:\t");
    EXPECT_EQ(form[2], "AskP: Your Password:\t");
    EXPECT_TRUE(GDCauthAsk(c, "/public").empty());
}

// A method the server does not know still protects its item: the type is reported as written, no
// form can be offered, and validation answers AUTHRES_BADPW.
TEST(GDCauth, ItemGuardedByAnUnknownMethodIsProtectedButNeverAccepted) {
    ServerConfig c;
    ASSERT_EQ(GDCtokens(c, "AuthItem", "kerberos ^/k"), 1);
    EXPECT_STREQ(GDCauthType(c, "/k/x"), "kerberos");
    EXPECT_TRUE(GDCauthAsk(c, "/k/x").empty());
    EXPECT_EQ(GDCvalidate(c, "kerberos", "u", "p", "h", "10.0.0.1"), AUTHRES_BADPW);
}

TEST(GDCauth, ValidateWithoutAMethodAcceptsAndMethodNamesIgnoreCase) {
    ServerConfig c;
    EXPECT_EQ(GDCvalidate(c, nullptr, "u", "p", "h", "10.0.0.1"), AUTHRES_OK);
    // AUTHRES_NOUSER shows that "UNIX" reached the real unix check; an unknown method would have
    // given AUTHRES_BADPW.
    EXPECT_EQ(GDCvalidate(c, "UNIX", "no-such-user-of-menud", "", "h", "10.0.0.1"), AUTHRES_NOUSER);
}

TEST(GDCauth, AskTracesTheLookup) {
    ConfigGlobalsGuard guard;
    DEBUG = 1;
    ServerConfig c;
    std::string err = capture_stderr([&] { GDCauthAsk(c, "/x"); });
    EXPECT_EQ(err, "Looking for /x\nCouldn't find /x\n");
}

TEST(GDCextensions, IgnoreViewAndBlockQuestions) {
    ServerConfig c;
    for (const char* line : {"Ignore: .bak", "Ignore_Patt: ^core$", "ViewExt: .gif g g image/gif",
                             "BlockExt: .abstract ABSTRACT"}) {
        std::string s = line;
        size_t colon = s.find(':');
        // Splits the line at its first colon and skips the colon and one space: in "Ignore: .bak"
        // the colon is at 6 and the value starts at 8.
        ASSERT_EQ(GDCtokens(c, s.substr(0, colon).c_str(), s.c_str() + colon + 2), 1) << line;
    }
    EXPECT_TRUE(GDCignore(c, "old.BAK"));
    EXPECT_TRUE(GDCignore(c, "core"));
    // The pattern ^core$ is anchored at both ends, so a name that merely contains "core" is kept.
    // The extension above it matches without regard to case.
    EXPECT_FALSE(GDCignore(c, "score"));

    std::unique_ptr<ExtEntry> view;
    ASSERT_EQ(GDCViewExtension(c, "logo.GIF", view), 1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->type, 'g');
    std::unique_ptr<ExtEntry> none;
    // Without a match the result is 0 and the pointer stays null, so a caller must test one of
    // them before using the entry.
    EXPECT_EQ(GDCViewExtension(c, "logo.png", none), 0);
    EXPECT_EQ(none, nullptr);

    ExtEntry block;
    ASSERT_EQ(GDCBlockExtension(c, "paper.Abstract", block), 1);
    EXPECT_STREQ(block.argument.value(), "ABSTRACT");
    EXPECT_EQ(GDCBlockExtension(c, "paper.gif", block), 0);
}

// Only the first five letters count, and their case matters: "blanket" is blank, "Blank" and the
// shorter "blan" are not.
TEST(GDCisBlank, AbsentOrStartingWithBlank) {
    EXPECT_TRUE(GDCisBlank(nullptr));
    EXPECT_TRUE(GDCisBlank("blank"));
    EXPECT_TRUE(GDCisBlank("blanket"));
    EXPECT_FALSE(GDCisBlank(""));
    EXPECT_FALSE(GDCisBlank("Blank"));
    EXPECT_FALSE(GDCisBlank("blan"));
}

// The whole output is compared, so both the order of the reminders and their exact wording are
// fixed here, including the last line, which differs slightly from the others.
TEST(GDCintegrityCheck, RemindsOfEveryBlankSettingInOrder) {
    ServerConfig c;
    std::string err = capture_stderr([&] { GDCintegrityCheck(c); });
    EXPECT_EQ(err,
              "** Please set the Site: line in your configuration file!\n"
              "** Please set the Org: line in your configuration file!\n"
              "** Please set the Loc: line in your configuration file!\n"
              "** Please set the Abstract: line in your configuration file!\n"
              "** Please set the Admin: line in your configuration file!\n"
              "** Please set the AdminEmail: line in configuration file!\n");
}

// Org and AdminEmail both begin with the placeholder word and draw reminders. Site holds an empty
// value, which counts as set.
TEST(GDCintegrityCheck, EmptyValueIsSetAndBlankPlaceholderIsNot) {
    ServerConfig c;
    c.site.set("");
    c.org.set("blank");
    c.loc.set("Here");
    c.abstract.set("About");
    c.admin.set("Jo");
    c.admin_email.set("blank@example.org");
    std::string err = capture_stderr([&] { GDCintegrityCheck(c); });
    EXPECT_EQ(err,
              "** Please set the Org: line in your configuration file!\n"
              "** Please set the AdminEmail: line in configuration file!\n");
}

TEST(GDCintegrityCheck, ProtectedItemsWithoutServerPasswordDrawAReminder) {
    ServerConfig c;
    // Fills all six general settings through member pointers, so that any reminder printed
    // afterwards can only concern the server password.
    for (auto f : {&ServerConfig::site, &ServerConfig::org, &ServerConfig::loc,
                   &ServerConfig::abstract, &ServerConfig::admin, &ServerConfig::admin_email}) {
        (c.*f).set("set");
    }
    EXPECT_EQ(capture_stderr([&] { GDCintegrityCheck(c); }), "");
    ASSERT_EQ(GDCtokens(c, "AuthItem", "unix ^/private"), 1);
    const std::string reminder = "** Please set the ServerPW: line in your configuration file!\n";
    EXPECT_EQ(capture_stderr([&] { GDCintegrityCheck(c); }), reminder);
    c.server_pw.set("");
    // Unlike Site, an empty server password still counts as missing once an item is protected.
    EXPECT_EQ(capture_stderr([&] { GDCintegrityCheck(c); }), reminder);
    c.server_pw.set("a long secret");
    EXPECT_EQ(capture_stderr([&] { GDCintegrityCheck(c); }), "");
}

TEST(GDCaddFileSep, AppendsACopy) {
    ServerConfig c;
    std::string pattern = "^From ";
    GDCaddFileSep(c, pattern.c_str());
    // Changing the source string after the call shows that the table does not keep a pointer into
    // it.
    pattern = "changed";
    ASSERT_EQ(c.file_separators.count(), 1);
    EXPECT_STREQ(c.file_separators[0].value(), "^From ");
}

// Gives each test its own directory, made current before the test body runs, so that a bare file
// name in an AuxConf line finds the file written through dir. The guard is declared first, so it
// exists before SetUp changes directory and is destroyed after the other members.
class GDCevalDirTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::chdir(dir.path().c_str()), 0); }
    // The value is a pattern followed by the file to load when that pattern is found in the
    // selector.
    void add(const std::string& value) { ASSERT_EQ(GDCtokens(c, "AuxConf", value.c_str()), 1); }

    ConfigGlobalsGuard guard;  // restores the working directory
    TempDir dir;
    ServerConfig c;
};

TEST_F(GDCevalDirTest, LoadsTheFilesWhosePatternIsFoundInTheSelector) {
    dir.write("private.conf", "Site: private site\nIgnore: .secret\n");
    dir.write("docs.conf", "Org: docs org\n");
    add("^/private private.conf");
    add("\"docs\" docs.conf");
    EXPECT_EQ(GDCevalDir(c, "/private/x"), 1);
    EXPECT_STREQ(c.site.value(), "private site");
    EXPECT_FALSE(c.org.has_value());
    EXPECT_TRUE(GDCignore(c, "a.secret"));
    // Settings loaded for one selector stay in the configuration; a later call adds to them and
    // does not start afresh.
    EXPECT_EQ(GDCevalDir(c, "/pub/docs"), 1);
    EXPECT_STREQ(c.org.value(), "docs org");
}

// Loading first.conf appends a pair while the walk is under way. The walk has to look at the
// table's current length, not one noted at the start, or second.conf would be missed.
TEST_F(GDCevalDirTest, PairsAddedByALoadedFileAreTriedInTheSamePass) {
    dir.write("first.conf", "AuxConf: x second.conf\n");
    dir.write("second.conf", "Loc: second\n");
    add("x first.conf");
    EXPECT_EQ(GDCevalDir(c, "/x"), 1);
    EXPECT_STREQ(c.loc.value(), "second");
}

// Without this rule, files that name themselves or each other would be loaded without end.
TEST_F(GDCevalDirTest, EachFileIsLoadedOncePerPassHoweverOftenItIsNamed) {
    // self.conf names itself twice (once by another name); a.conf and b.conf name each other.
    dir.write("self.conf", "AuxConf: x self.conf\nAuxConf: x ./self.conf\nLoc: self\n");
    dir.write("a.conf", "AuxConf: x b.conf\n");
    dir.write("b.conf", "AuxConf: x a.conf\nOrg: b\n");
    add("x self.conf");
    add("x a.conf");
    EXPECT_EQ(GDCevalDir(c, "/x"), 1);
    EXPECT_STREQ(c.loc.value(), "self");
    EXPECT_STREQ(c.org.value(), "b");
    // The test adds two pairs, self.conf two, and a.conf and b.conf one each, which makes 6. A
    // second load through "./self.conf" would raise the count, so files must be told apart by more
    // than their spelling.
    EXPECT_EQ(c.aux_patterns.count(), 2 + 2 + 1 + 1) << "each file's lines added once";
}

TEST_F(GDCevalDirTest, PatternThatDoesNotCompileStopsTheWalk) {
    dir.write("later.conf", "Loc: later\n");
    // The unfinished interval makes the pattern invalid. The walk ends there with result 1, and
    // the second pair is not tried although it would match "/x".
    add("a\\{ later.conf");
    add("^/ later.conf");
    EXPECT_EQ(GDCevalDir(c, "/x"), 1);
    EXPECT_FALSE(c.loc.has_value());
}

TEST_F(GDCevalDirTest, NoSelectorLoadsNothing) {
    dir.write("any.conf", "Loc: any\n");
    // This pattern would match any selector, so the result 0 comes from the null selector alone.
    add("^ any.conf");
    EXPECT_EQ(GDCevalDir(c, nullptr), 0);
    EXPECT_FALSE(c.loc.has_value());
}

TEST_F(GDCevalDirTest, LoadingIsTracedForDebugging) {
    DEBUG = 1;
    dir.write("d.conf", "Loc: d\n");
    add("^/d d.conf");
    std::string err = capture_stderr([&] { GDCevalDir(c, "/d"); });
    // The expected text is exact, including the lack of a space between the file name and "For".
    EXPECT_EQ(err, "Loading up aux menud.conf file d.confFor item ^/d\n");
}

TEST_F(GDCevalDirTest, MissingOrEmptyAuxiliaryFileEndsTheProcess) {
    for (const char* value : {"^/x missing.conf", "^/x "}) {
        ServerConfig fresh;
        ASSERT_EQ(GDCtokens(fresh, "AuxConf", value), 1);
        // GDCevalDir ends the process here, so it runs in a child whose exit status and output can
        // be examined.
        ChildResult r = run_in_child([&] { GDCevalDir(fresh, "/x"); });
        EXPECT_TRUE(r.exited_with(255)) << value;
        // The first four characters are "^/x" and a space; what remains is the file name, which is
        // empty for the second value.
        std::string file = std::string(value).substr(4);
        EXPECT_EQ(r.out.rfind("Cannot open file '" + file + "'\n", 0), 0u) << r.out;
    }
}

}  // namespace
