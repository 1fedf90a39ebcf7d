/*
 * Checks how configuration files turn into a ServerConfig, from single lines to nested includes.
 * Good text, and errors that come back as a status, go through load, which calls GDCreadFile in
 * the test's own process. Errors that end the process go through load_in_child, where GDCfromFile
 * runs in a child whose exit status and output are compared. GDCcheckFile is tested apart, since
 * it collects problems and reads on. The expected texts hold paths of the temporary directory and
 * are therefore put together at run time.
 */
#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/server_config.h"
#include "config_test_util.h"
#include "support/temp_dir.h"

namespace {

// Each test gets a fresh directory and a fresh config, but several load calls within one test fill
// the same config one after the other.
class ConfigReaderTest : public ::testing::Test {
  protected:
    // Reads `text` as the main file; the status, with the error text in message.
    ConfigStatus load(const std::string& text) {
        std::string path = dir.write("main.conf", text);
        return GDCreadFile(config, path.c_str(), GDCopenFile, message);
    }
    // Runs GDCfromFile on `text` in a child process.
    ChildResult load_in_child(const std::string& text) {
        std::string path = dir.write("main.conf", text);
        // The ServerConfig is made inside the child, because GDCfromFile ends its process on an
        // error. The test sees only the exit status and the two output streams, not the values
        // read.
        return run_in_child([&] {
            ServerConfig c;
            GDCfromFile(c, path.c_str());
        });
    }

    TempDir dir;
    ServerConfig config;
    std::string message;
};

// A "#" counts as the start of a comment even after blanks or a control character, and a line
// holding just a tab and a CR counts as empty. What follows lists the defaults a file starts from;
// has_value() tells a field that was never set from one that is set to "".
TEST_F(ConfigReaderTest, CommentsAndEmptyLinesChangeNothing) {
    ASSERT_EQ(load("# a comment\n\n   # indented\n\t\r\n \x01# after a control\r\n"), CONF_OK);
    ServerConfig fresh;
    EXPECT_EQ(config.ext_table.count(), 0);
    EXPECT_EQ(config.site_table.count(), 0);
    EXPECT_EQ(config.auth_methods.count(), 2);
    EXPECT_EQ(config.protected_items.patterns.count(), 0);
    EXPECT_FALSE(config.server_pw.has_value());
    EXPECT_EQ(config.default_access, ACC_ALL);
    EXPECT_EQ(config.caching, 1);
    EXPECT_EQ(config.cache_time, 180);
    EXPECT_STREQ(config.log_file.value(), "");
    EXPECT_STREQ(config.error_file.value(), "");
    EXPECT_STREQ(config.bummer_msg.value(), "");
    EXPECT_FALSE(config.pids_directory.has_value());
    EXPECT_STREQ(config.host_alias.value(), "");
    EXPECT_EQ(config.access_rules_on, 0);
    EXPECT_FALSE(config.admin.has_value());
    EXPECT_FALSE(config.site.has_value());
    EXPECT_FALSE(config.language.has_value());
    EXPECT_EQ(config.tz, 0);
    EXPECT_EQ(config.veronica_index, 1);
    EXPECT_FALSE(config.abstract.has_value());
    EXPECT_EQ(config.aux_patterns.count(), 0);
    EXPECT_EQ(config.file_separators.count(), 0);
}

// Blanks before the keyword and after the colon are dropped, and so is the CR of a CR LF line end,
// but a blank at the end of a value stays. A keyword with nothing after its colon stores "", which
// is not the same as an unset field.
TEST_F(ConfigReaderTest, KeywordsInAnyCaseAndValuesAsTheyStand) {
    ASSERT_EQ(load("admin: Jo Admin\n"
                   "  ADMINEMAIL:\t jo@example.org\n"
                   "sItE: gopher://a:70/ \n"
                   "Org:\n"
                   "HostAlias: gopher.example.org\r\n"),
              CONF_OK);
    EXPECT_STREQ(config.admin.value(), "Jo Admin");
    EXPECT_STREQ(config.admin_email.value(), "jo@example.org");
    EXPECT_STREQ(config.site.value(), "gopher://a:70/ ");  // only the first colon separates
    EXPECT_STREQ(config.org.value(), "");
    EXPECT_STREQ(config.host_alias.value(), "gopher.example.org");
}

// A single-valued keyword is overwritten by its later line, while table keywords such as Ignore
// add a row each time.
TEST_F(ConfigReaderTest, LastLineOfAKeywordWinsAndTablesKeepEveryLine) {
    ASSERT_EQ(load("Site: one\nSite: two\nIgnore: .bak\nIgnore: .old\n"), CONF_OK);
    EXPECT_STREQ(config.site.value(), "two");
    EXPECT_EQ(config.ext_table.count(), 2);
}

// The backslash is replaced by a line feed, and it also works before CR LF. The line after the
// last continued one is read as a keyword line again.
TEST_F(ConfigReaderTest, BackslashContinuesTheValueOnTheNextLine) {
    ASSERT_EQ(load("Abstract: first line\\\nsecond line\\\r\nthird\nSite: s\n"), CONF_OK);
    EXPECT_STREQ(config.abstract.value(), "first line\nsecond line\nthird");
    EXPECT_STREQ(config.site.value(), "s");
}

// The file ends right after the backslash, with no next line to join. The line feed that replaced
// the backslash remains in the value, and this is not an error.
TEST_F(ConfigReaderTest, ContinuationAtTheEndOfTheFileKeepsItsLineFeed) {
    ASSERT_EQ(load("Abstract: last\\"), CONF_OK);
    EXPECT_STREQ(config.abstract.value(), "last\n");
}

TEST_F(ConfigReaderTest, PhysicalLineLongerThan511CharactersReadsAsSeveral) {
    std::string value(505, 'x');
    // "Site: " and 505 characters make exactly 511, so the line is cut there and "Org: y" is read
    // as a line of its own although no line feed stands before it.
    ASSERT_EQ(load("Site: " + value + "Org: y\n"), CONF_OK);
    EXPECT_EQ(config.site.value(), value);
    EXPECT_STREQ(config.org.value(), "y");
}

TEST_F(ConfigReaderTest, ContinuationFillsOnlyTheRestOfTheLineBuffer) {
    std::string a(495, 'a');
    // "Abstract: " and 495 characters and the backslash: 506, so 5 more fit.
    ASSERT_EQ(load("Abstract: " + a + "\\\nbbbbbSite: z\n"), CONF_OK);
    // The value is 495 characters, the line feed and the 5 that still fitted. "Site: z" stood on
    // the same physical line but is read as the next one.
    EXPECT_EQ(config.abstract.value(), a + "\nbbbbb");
    EXPECT_STREQ(config.site.value(), "z");
}

// The order of the lines decides, across both files: the included Site comes after the main file's
// and wins, while the main file's Org comes after the included one and wins in turn.
TEST_F(ConfigReaderTest, IncludedFileIsReadInPlace) {
    std::string inc = dir.write("inc.conf", "Site: included\nOrg: inc\n");
    ASSERT_EQ(load("Site: main\nINCLUDE: " + inc + "\nOrg: main\n"), CONF_OK);
    EXPECT_STREQ(config.site.value(), "included");
    EXPECT_STREQ(config.org.value(), "main");
}

// The included file ends with a backslash, so the value goes on with the line that follows the
// INCLUDE line in the main file. Reaching the end of an included file does not end a value.
TEST_F(ConfigReaderTest, ContinuationRunsFromAnIncludedFileIntoTheIncludingOne) {
    std::string inc = dir.write("inc.conf", "Abstract: from include\\");
    ASSERT_EQ(load("Include: " + inc + "\nand from main\nSite: s\n"), CONF_OK);
    EXPECT_STREQ(config.abstract.value(), "from include\nand from main");
}

// A chain main -> 1 -> 2 ... -> depth; the deepest file sets Site.
std::string write_chain(const TempDir& dir, int depth) {
    dir.write("level" + std::to_string(depth) + ".conf", "Site: deepest\n");
    for (int i = depth - 1; i >= 1; i--) {
        dir.write("level" + std::to_string(i) + ".conf",
                  "INCLUDE: " + dir.at("level" + std::to_string(i + 1) + ".conf") + "\n");
    }
    // Only the text of the main file is returned, not written. The Org line after the include
    // shows whether reading comes back to the main file once the whole chain is done.
    return "INCLUDE: " + dir.at("level1.conf") + "\nOrg: back in main\n";
}

// The main file and 9 included ones are 10 files open at once, which is the most allowed.
TEST_F(ConfigReaderTest, NineLevelsOfIncludeAreRead) {
    ASSERT_EQ(load(write_chain(dir, 9)), CONF_OK) << message;
    EXPECT_STREQ(config.site.value(), "deepest");
    EXPECT_STREQ(config.org.value(), "back in main");
}

// One level more would be the 11th open file. The error is found in level9.conf, before
// level10.conf is read, and the message names both.
TEST_F(ConfigReaderTest, TenthLevelOfIncludeEndsTheProcess) {
    ChildResult r = load_in_child(write_chain(dir, 10));
    // An exit status keeps 8 bits, so 255 is also what a process ending with -1 shows.
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_EQ(r.err, "Nesting level too deep for include directive\n" + dir.at("level9.conf") +
                         ":1: including '" + dir.at("level10.conf") +
                         "' would open more than 10 files at once\n");
    EXPECT_EQ(r.out, "");
}

// Failing to open the main file is the case that writes to standard output and leaves standard
// error empty. Errors found inside a file, and includes that cannot be opened, go to standard
// error.
TEST_F(ConfigReaderTest, MainFileThatCannotBeOpenedIsReportedOnStandardOutput) {
    std::string path = dir.at("missing.conf");
    ChildResult r = run_in_child([&] {
        ServerConfig c;
        GDCfromFile(c, path.c_str());
    });
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_EQ(r.out, "Cannot open file '" + path + "'\n" + path + ": No such file or directory\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ConfigReaderTest, MainFileThatCannotBeReadIsReportedLikeOneThatCannotBeOpened) {
    // A directory can be opened but not read, so the failure comes with the first read. That is
    // why this message has a line number, while the one for a missing file has none.
    dir.mkdir("adir");
    ChildResult r = run_in_child([&] {
        ServerConfig c;
        GDCfromFile(c, dir.at("adir").c_str());
    });
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_EQ(r.out, "Cannot open file '" + dir.at("adir") + "'\n" + dir.at("adir") +
                         ":1: Is a directory\n");
}

TEST_F(ConfigReaderTest, IncludeThatCannotBeOpenedIsReportedWithItsResolvedPath) {
    // A relative name is looked for in /opt/lib/gopher, and the message shows the full path that
    // was tried. The test relies on no file of this name being there.
    ChildResult r = load_in_child("INCLUDE: no-such-menud-test.conf\n");
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_EQ(r.err, "Cannot open file '/opt/lib/gopher/no-such-menud-test.conf'\n" +
                         dir.at("main.conf") +
                         ":1: cannot include '/opt/lib/gopher/no-such-menud-test.conf': No such "
                         "file or directory\n");
    EXPECT_EQ(r.out, "");
    // An absolute path is used as it stands. The include is now on the second line, so the place
    // reported moves from 1 to 2.
    r = load_in_child("Site: x\nINCLUDE: " + dir.at("gone.conf") + "\n");
    EXPECT_EQ(r.err, "Cannot open file '" + dir.at("gone.conf") + "'\n" + dir.at("main.conf") +
                         ":2: cannot include '" + dir.at("gone.conf") +
                         "': No such file or directory\n");
}

// The specified message stays as it is; the line that says where and why follows it.
TEST_F(ConfigReaderTest, BadLinesEndTheProcessWithTheirMessageThenFileLineAndReason) {
    struct Case {
        const char* text;
        const char* err;
        const char* where;  // "LINE: reason"
    } cases[] = {
        {"  Site = x\n", "Bad line '  Site = x'\nLine needs a colon\n",
         "1: no colon ends a keyword on this line"},
        {"Site : x\n", "Bad line 'Site '\n",
         "1: unknown keyword 'Site ': no blank may stand before the colon"},
        {"  Frobnicate: x\n", "Bad line '  Frobnicate'\n", "1: unknown keyword 'Frobnicate'"},
        {"ext: .txt 0 0 text/plain\n", "Bad line 'ext'\nplease upgrade your menud.conf file\n",
         "1: unknown keyword 'ext': extensions are given with ViewExt lines now"},
        {"EXT: x\n", "Bad line 'EXT'\nplease upgrade your menud.conf file\n",
         "1: unknown keyword 'ext': extensions are given with ViewExt lines now"},
        {"VIEWEXT: .txt 0 0\n", "Bad line 'VIEWEXT'\n",
         "1: ViewExt takes \"ending type prefix content-type [language]\" (words of at most 63 "
         "characters, the language at most 15)"},
        {"Access:\n", "Bad line 'Access'\n", "1: Access needs a value"},
        {"AuthItem: nospace\n", "Bad line 'AuthItem'\n", "1: AuthItem takes \"method pattern\""},
        {"AuthScript: nospace\n", "Bad line 'AuthScript'\n",
         "1: AuthScript takes \"name command-line\""},
        {"AuxConf: onlyapattern\n", "Bad line 'AuxConf'\n",
         "1: AuxConf takes \"pattern file\", or \"\\\"pattern\\\" file\" for a pattern with "
         "blanks"},
        {"Site: fine\nOrg\n", "Bad line 'Org'\nLine needs a colon\n",
         "2: no colon ends a keyword on this line"},
        {"# one\nAbstract: a\\\nb\nCacheTime: abc\n", "Bad line 'CacheTime'\n",
         "4: CacheTime takes a number, not 'abc'"},
        {"CacheTime: 99999999999\n", "Bad line 'CacheTime'\n",
         "1: CacheTime: the number 99999999999 is too large"},
        {"TZ:  \n", "Bad line 'TZ'\n", "1: TZ needs a value"},
        {"MaxConnections: -1\n", "Bad line 'MaxConnections'\n",
         "1: MaxConnections takes a number of connections (0: no limit)"},
        {"MaxPerClient: many\n", "Bad line 'MaxPerClient'\n",
         "1: MaxPerClient takes a number of connections (0: no limit)"},
        {"Ignore_Patt: [unclosed\n", "Bad line 'Ignore_Patt'\n",
         "1: Ignore_Patt: the pattern '[unclosed' does not compile: Unmatched [, [^, [:, [., or "
         "[="},
        {"FileSep: ^\\(x\n", "Bad line 'FileSep'\n",
         "1: FileSep: the pattern '^\\(x' does not compile: Unmatched ( or \\("},
        {"AuthItem: unix [x\n", "Bad line 'AuthItem'\n",
         "1: AuthItem: the pattern '[x' does not compile: Unmatched [, [^, [:, [., or [="},
        {"AuxConf: \"[x\" a.conf\n", "Bad line 'AuxConf'\n",
         "1: AuxConf: the pattern '[x' does not compile: Unmatched [, [^, [:, [., or [="},
        {"AuxConf: ^/x \n", "Bad line 'AuxConf'\n",
         "1: AuxConf: no file is named after the pattern"},
        {"PIDFile: run/menud.pid\n", "Bad line 'PIDFile'\n",
         "1: PIDFile takes an absolute path, not 'run/menud.pid'"},
        {"Access: 10.0.0.0/33 browse\n", "Bad line 'Access'\n",
         "1: Access: '10.0.0.0/33' can never match: give an IPv6 address or its leading groups "
         "(\"2001:db8:\"), or a network as address/bits (\"10.0.0.0/8\", \"2001:db8::/32\")"},
        {"Access: 2001:db8:g: browse\n", "Bad line 'Access'\n",
         "1: Access: '2001:db8:g:' can never match: give an IPv6 address or its leading groups "
         "(\"2001:db8:\"), or a network as address/bits (\"10.0.0.0/8\", \"2001:db8::/32\")"},
        {"Access: 192.0.2.300 browse\n", "Bad line 'Access'\n",
         "1: Access: '192.0.2.300' can never match: a host beginning with a digit is compared with "
         "the client's dotted address, so give the address or its leading numbers (\"192.0.2\")"},
        {"Access: *.example.org browse\n", "Bad line 'Access'\n",
         "1: Access: '*.example.org' can never match: give a host name, a domain "
         "(\".example.org\"), an address or its leading numbers, or a network as address/bits; "
         "there are no wildcards"},
    };
    for (const Case& c : cases) {
        // Each row needs a child of its own, since the first bad line ends the process.
        ChildResult r = load_in_child(c.text);
        EXPECT_TRUE(r.exited_with(255)) << c.text;
        // The path of main.conf is known only at run time, so it is put between the two parts
        // here. The comparison is exact: a changed word in a message fails the test.
        EXPECT_EQ(r.err, std::string(c.err) + dir.at("main.conf") + ":" + c.where + "\n") << c.text;
        EXPECT_EQ(r.out, "") << c.text;
    }
}

// The counterpart of the Access rows refused above: a full address, leading numbers with and
// without a final dot, a domain, and a host name with a digit, a hyphen and an underscore.
TEST_F(ConfigReaderTest, AccessPatternsThatCanMatchAreTaken) {
    ASSERT_EQ(load("Access: default !browse\nAccess: 127.0.0.1 browse\nAccess: 192.0.2 read\n"
                   "Access: 10. read\nAccess: .example.org browse\nAccess: gopher-1.example_x "
                   "read 20\n"),
              CONF_OK)
        << message;
    // One row for each of the six lines, the default line included.
    EXPECT_EQ(config.site_table.count(), 6);
}

TEST_F(ConfigReaderTest, CheckingReportsEveryProblemWithItsFileAndLineAndReadsTheRest) {
    dir.write("part.conf", "Org: from part\nBogus: 1\n");
    std::string path =
        dir.write("main.conf", "Site: a\nCacheTime: soon\nInclude: " + dir.at("part.conf") +
                                   "\nInclude: " + dir.at("gone.conf") + "\nno colon\nLoc: c\n");
    std::vector<std::string> problems;
    EXPECT_EQ(GDCcheckFile(config, path.c_str(), GDCopenFile, problems), 4u);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            path + ":2: CacheTime takes a number, not 'soon'",
                            dir.at("part.conf") + ":2: unknown keyword 'Bogus'",
                            path + ":4: cannot include '" + dir.at("gone.conf") +
                                "': No such file or directory",
                            path + ":5: no colon ends a keyword on this line",
                        }));
    // Both values come from good lines near bad ones: Org from the included file, Loc from the
    // line after the last problem.
    EXPECT_STREQ(config.org.value(), "from part");
    EXPECT_STREQ(config.loc.value(), "c");
    // Emptied so that at(0) below can only be the problem of the second call.
    problems.clear();
    EXPECT_EQ(GDCcheckFile(config, dir.at("none.conf").c_str(), GDCopenFile, problems), 1u);
    EXPECT_EQ(problems.at(0), dir.at("none.conf") + ": No such file or directory");
}

// GDCreadFile hands the error back as a status and a text and leaves the process running. It stops
// at the first bad line: Site, read before it, keeps its value, and Org, which comes after it, is
// never set.
TEST_F(ConfigReaderTest, ReaderReportsTheFirstErrorWithoutEnding) {
    EXPECT_EQ(load("Site: a\nBogus: b\nOrg: c\n"), CONF_BAD_LINE);
    EXPECT_EQ(message,
              "Bad line 'Bogus'\n" + dir.at("main.conf") + ":2: unknown keyword 'Bogus'\n");
    EXPECT_STREQ(config.site.value(), "a");
    EXPECT_FALSE(config.org.has_value());
    EXPECT_EQ(load("no colon here"), CONF_NO_COLON);
    // A null path is reported as a file that cannot be opened.
    EXPECT_EQ(GDCreadFile(config, nullptr, GDCopenFile, message), CONF_CANNOT_OPEN);
}

// The opener receives the main name unchanged, but the include as "/opt/lib/gopher/part", so
// relative names are resolved before it is called. No file on disk takes part in this test.
TEST_F(ConfigReaderTest, SourcesComeFromTheOpenerGiven) {
    ConfigOpener open = [](const std::string& path) -> std::shared_ptr<ByteSource> {
        if (path == "main") return std::make_shared<BufferSource>("Include: part\nOrg: o\n");
        if (path == "/opt/lib/gopher/part") return std::make_shared<BufferSource>("Site: p\n");
        // A null source stands for a file that cannot be opened. If the include arrived here
        // unresolved as "part", the read would fail.
        return nullptr;
    };
    ASSERT_EQ(GDCreadFile(config, "main", open, message), CONF_OK) << message;
    EXPECT_STREQ(config.site.value(), "p");
    EXPECT_STREQ(config.org.value(), "o");
}

TEST_F(ConfigReaderTest, RelativeIncludeIsTakenFromTheIncludeDirectory) {
    TempDir base;
    base.write("part.conf", "Site: from the include directory\n");
    std::string main = dir.write("main.conf", "INCLUDE: part.conf\n");
    ASSERT_EQ(GDCreadFile(config, main.c_str(), GDCopenFile, message, base.path().c_str()), CONF_OK)
        << message;
    EXPECT_STREQ(config.site.value(), "from the include directory");
}

}  // namespace
