// Index searches through the real server: directories searched with egrep, search scripts,
// host-data files, and the fixed answers of the index kinds it only recognises.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// Runs index searches against a real server process and compares what comes back, mostly whole
// replies byte for byte. The fixture lays out a tree with a directory for each kind of index,
// starts the server on it, and its helpers send a request and build the expected hit lines. Tests
// may add files after the start, because a search reads the tree as it is when the request
// arrives. Where a reply alone can't show what happened, the server's log is checked too. The last
// two tests build their own tree, one for file order and one for a very long file list.
const char* const kFindScript =
    "#!/bin/sh\n"
    "echo \"0You asked for $# words: $*\t/docs/a.txt\tlocalhost\t70\"\n"
    "for w in \"$@\"; do echo \"0[$w]\t/w\tlocalhost\t70\"; done\n";

// The line comes before the non-zero exit, so a test can tell whether output already printed
// survives the failure.
const char* const kFailingScript =
    "#!/bin/sh\n"
    "echo \"0Half an answer\t/half\tlocalhost\t70\"\n"
    "exit 3\n";

// The doubled backslashes leave the escapes for the shell's printf to turn into tabs and line
// ends, while kFindScript holds real tabs for echo. The +INFO and +ADMIN blocks make this output a
// Gopher+ listing instead of plain menu lines.
const char* const kPlusScript =
    "#!/bin/sh\n"
    "printf '+INFO: 0Plus hit\\t/plus\\tlocalhost\\t70\\t+\\r\\n'\n"
    "printf '+ADMIN:\\r\\n Admin: Script <s@localhost>\\r\\n'\n";

class Search : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("docs/a.txt", "hello world\nnothing here\nsay hello again\n");
        site.put("docs/b.txt", "goodbye\n");
        // The underscores stand where the quoting test's request has special characters, so only a
        // pattern that accepts any character there finds this line.
        site.put("docs/c.txt", "odd he_l_l_o_x line\n");
        // This file and docs/sub/deep.txt both contain "hello" but are missing from the expected
        // hits: dot files and subdirectories are not searched.
        site.put("docs/.hidden", "hello from a dot file\n");
        site.put("docs/sub/deep.txt", "hello below\n");
        site.put("hosted/x.txt", "hello hosted\n");
        // Three lines: host, port, and the path prefix cut from each hit. With this prefix the
        // file hosted/x.txt is announced as /x.txt.
        site.put("hosted/hostdata", "gopher.example.org\n7070\n" + site.data() + "/hosted\n");
        site.put("port0/x.txt", "hello\n");
        // All three lines are present, but port 0 makes the file malformed.
        site.put("port0/hostdata", "gopher.example.org\n0\n/x\n");
        site.put("twolines/x.txt", "hello\n");
        // Malformed because the third line, the path prefix, is absent.
        site.put("twolines/hostdata", "gopher.example.org\n70\n");
        site.put("scripts/find", kFindScript, 0755);
        site.put("scripts/fail", kFailingScript, 0755);
        site.put("scripts/plus", kPlusScript, 0755);
        // Executable by mode but naming an interpreter that does not exist, so running it fails,
        // unlike scripts/fail, which runs and then exits with 3.
        site.put("scripts/notrun", "#!/nonexistent/interpreter\n", 0755);
        site.put("next/.index/index.ixif", "x");
        // The .inv file next to the directory wins over the directory itself: wais/db holds a
        // matching file, yet a search there gets the WAIS answer and no hits.
        site.put("wais/db.inv", "x");
        site.put("wais/db/x.txt", "hello\n");
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    std::string get(const std::string& request) const {
        return gopher_request(server.port(), request);
    }
    // Search hits carry a bare path as selector, without a type digit, and no trailing "+" field.
    std::string hit(const std::string& title, const std::string& selector) const {
        return "0" + title + "\t" + selector + "\tlocalhost\t" + std::to_string(server.port()) +
               "\r\n";
    }
    // Members are destroyed in reverse order, so the server goes before the site whose files it
    // uses.
    Site site;
    Server server;
};

TEST_F(Search, AGrepSearchListsEveryMatchingLineOfTheDirectorysFilesRelativeToTheData) {
    EXPECT_EQ(get("7/docs\thello\r\n"), hit("/docs/a.txt:hello world", "/docs/a.txt") +
                                            hit("/docs/a.txt:say hello again", "/docs/a.txt") +
                                            ".\r\n");
    EXPECT_NE(site.log_text().find("search " + site.data() + "/docs for hello"), std::string::npos)
        << site.log_text();
    // A Gopher+ client gets the header, then the same plain lines.
    EXPECT_EQ(get("7/docs\tgoodbye\t+\r\n"),
              "+-1\r\n" + hit("/docs/b.txt:goodbye", "/docs/b.txt") + ".\r\n");
    EXPECT_EQ(get("7/docs\tnowhere to be found\r\n"), ".\r\n");
}

TEST_F(Search, OnlyWhatTheServerWouldServeIsSearched) {
    std::string outside = site.put_outside("secret.txt", "hello secret\n");
    // Asserted, because without the link the empty reply expected below would prove nothing.
    ASSERT_EQ(symlink(outside.c_str(), (site.data() + "/docs/link.txt").c_str()), 0);
    site.put("etc/passwd", "hello:x:0:0::/:/bin/sh\n");
    // A match in the same directory as the password file shows that the directory is searched and
    // only that file is left out.
    site.put("etc/motd", "hello motd\n");
    // Nor is the password file under another name.
    ASSERT_EQ(link((site.data() + "/etc/passwd").c_str(), (site.data() + "/etc/pw.txt").c_str()),
              0);
    EXPECT_EQ(get("7/docs\tsecret\r\n"), ".\r\n");
    EXPECT_EQ(get("7/etc\thello\r\n"), hit("/etc/motd:hello motd", "/etc/motd") + ".\r\n");
}

TEST_F(Search, QuotesDollarsSemicolonsAndBackquotesReachEgrepAsAnyCharacter) {
    // Each of the four special characters becomes ".", giving he.l.l.o.x, which matches he_l_l_o_x
    // but not the plain "hello" in a.txt.
    EXPECT_EQ(get("7/docs\the\"l$l;o`x\r\n"),
              hit("/docs/c.txt:odd he_l_l_o_x line", "/docs/c.txt") + ".\r\n");
    // A word that fails the command-line check runs nothing: an empty menu.
    EXPECT_EQ(get("7/docs\thello\\\r\n"), ".\r\n");
    EXPECT_NE(site.log_text().find("Couldn't open grep command"), std::string::npos);
}

// The words may be missing altogether or be an empty field before the "+". The find script prints
// its first line even without arguments, so the empty menu also shows that it was not run.
TEST_F(Search, ARequestWithoutSearchWordsGetsAnEmptyMenu) {
    EXPECT_EQ(get("7/docs\r\n"), ".\r\n");
    EXPECT_EQ(get("7/scripts/find\t\t+\r\n"), "+-1\r\n.\r\n");
}

TEST_F(Search, HostDataFilesNameTheServerOfTheHitsOrMakeTheIndexMalformed) {
    EXPECT_EQ(get("7/hosted\thello\r\n"),
              "0/x.txt:hello hosted\t/x.txt\tgopher.example.org\t7070\r\n.\r\n");
    // Selector and host are both empty here, unlike the other error lines, which name error.host.
    const std::string malformed = "0Error on server, malformed hostdata\t\t\t1\r\n.\r\n";
    EXPECT_EQ(get("7/port0\thello\r\n"), malformed);
    EXPECT_EQ(get("7/twolines\thello\r\n"), malformed);
    EXPECT_EQ(count_of(site.log_text(), "Malformed hostdata file"), 2u) << site.log_text();
}

TEST_F(Search, ScriptsAnswerWithTheirOwnMenuInTheClientsForm) {
    // The words are split at the space into separate arguments, so $# is 2. The script's bare line
    // feeds become CRLF and the server adds the final dot.
    EXPECT_EQ(get("7/scripts/find\ttwo words\r\n"),
              "0You asked for 2 words: two words\t/docs/a.txt\tlocalhost\t70\r\n"
              "0[two]\t/w\tlocalhost\t70\r\n0[words]\t/w\tlocalhost\t70\r\n.\r\n");
    std::string plus = get("7/scripts/find\tone\t+\r\n");
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(
        plus.rfind("+-1\r\n+INFO: 0You asked for 1 words: one\t/docs/a.txt\tlocalhost\t70", 0), 0u)
        << plus;
    EXPECT_NE(plus.find("+INFO: 0[one]\t/w\tlocalhost\t70"), std::string::npos) << plus;
    // A script that fails still has its lines sent; one printing a listing is read as one.
    EXPECT_EQ(get("7/scripts/fail\tx\r\n"), "0Half an answer\t/half\tlocalhost\t70\r\n.\r\n");
    EXPECT_EQ(get("7/scripts/plus\tx\r\n"), "0Plus hit\t/plus\tlocalhost\t70\t+\r\n.\r\n");
    EXPECT_EQ(get("7/scripts/notrun\tx\r\n"),
              "0Cannot execute shell script\t\terror.host\t1\r\n.\r\n");
    EXPECT_NE(site.log_text().find("search " + site.data() + "/scripts/find for two words"),
              std::string::npos)
        << site.log_text();
}

TEST_F(Search, IndexKindsThatAreOnlyRecognisedGetTheirFixedAnswers) {
    auto error = [](const std::string& message) {
        return "0" + message + "\t\terror.host\t1\r\n.\r\n";
    };
    // The first two are recognised by files in the tree. docs/a.txt exists but is neither a
    // directory nor a script, so it is answered like a missing path. The two wais prefixes get
    // their answer although the tree has no /db.
    struct Case {
        const char* request;
        const char* message;
    } cases[] = {
        {"7/next\thello\r\n", "This isn't a NeXT... is it?"},
        {"7/wais/db\thello\r\n", "This Server doesn't have WAIS compiled in it..."},
        {"7/missing\thello\r\n", "Unknown index type"},
        {"7/docs/a.txt\thello\r\n", "Unknown index type"},
        {"waissrc:/db\thello\r\n", "No wais stuff in the server!!"},
        {"waisdocid:/db\r\n", "No wais stuff in the server!!"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.request), error(c.message)) << c.request;
    // An error reply closes the connection before the search is logged.
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find("search " + site.data() + "/wais/db for hello") !=
               std::string::npos;
    })) << site.log_text();
}

TEST_F(Search, AScriptThatNeverEndsIsStoppedWhenItsClientLeaves) {
    std::string pidfile = site.root() + "/script.pid";
    // exec keeps the shell's process id, so the number written to the file is that of the sleep.
    // The sleep prints nothing, so no failed write of its output can tell the server that the
    // client has gone.
    site.put("scripts/forever", "#!/bin/sh\necho $$ > " + pidfile + "\nexec sleep 600\n", 0755);
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    std::string request = "7/scripts/forever\tx\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string pid;
    // The file may be seen empty or half written; the newline shows that the whole number is
    // there.
    ASSERT_TRUE(wait_until([&] {
        pid = read_file(pidfile);
        return !pid.empty() && pid.back() == '\n';
    }));
    pid_t script = std::stoi(pid);
    // The script must be seen alive first, or the last check would also pass for one that had
    // ended by itself.
    EXPECT_FALSE(process_state(script).empty());
    close(fd);
    EXPECT_TRUE(wait_until([&] { return process_state(script).empty(); })) << process_state(script);
}

// Files are searched in the byte order of their names, as a shell's "*" lists them in the C
// locale: upper case before lower, a name before its longer forms, high bytes last.
TEST(SearchOrder, FilesAreSearchedInTheByteOrderOfTheirNames) {
    Site site;
    // Listed in the expected order: "abcdefgh10" precedes "abcdefgh2" because '1' is below '2',
    // and 0xe9 comes last only if bytes compare as unsigned.
    const std::vector<std::string> names = {"B",          "a",         "ab", "abcdefgh",
                                            "abcdefgh10", "abcdefgh2", "zz", "\xe9t\xe9"};
    // Created in reverse, so an order that merely follows creation does not pass.
    for (auto it = names.rbegin(); it != names.rend(); ++it) site.put("order/" + *it, "needle\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    std::string want;
    for (const std::string& name : names)
        want += "0/order/" + name + ":needle\t/order/" + name + "\tlocalhost\t" +
                std::to_string(server.port()) + "\r\n";
    EXPECT_EQ(gopher_request(server.port(), "7/order\tneedle\r\n"), want + ".\r\n");
}

// More files than one exec may name: the search runs egrep several times, in order.
TEST(SearchMany, ADirectoryBeyondTheArgumentLimitIsSearchedWhole) {
    Site site;
    const int files = 3000;
    const std::string padding(120, 'p');
    std::vector<std::string> names;
    for (int i = 0; i < files; i++) {
        char name[16];
        // Zero padding makes byte order equal numeric order; unpadded, "10" would sort before "9".
        std::snprintf(name, sizeof name, "%05d", i);
        names.push_back(std::string(name) + padding + ".txt");
        site.put("many/" + names.back(), i % 3 == 0 ? "needle\n" : "hay\n");
    }
    Server server;
    // A stack of 1 MiB gives exec a limit of 256 KiB: the names take about 480 KiB.
    server.set_launcher({}, [] {
        // Resource limits are inherited across fork and exec, so the server's egrep runs get this
        // one too.
        struct rlimit stack = {1 << 20, 1 << 20};
        setrlimit(RLIMIT_STACK, &stack);
    });
    ASSERT_TRUE(server.start(site)) << server.err();
    std::string want;
    // Every third file matches, 1000 hits spread over the whole list, so a skipped or reordered
    // run of egrep would change the reply.
    for (int i = 0; i < files; i += 3)
        want += "0/many/" + names[i] + ":needle\t/many/" + names[i] + "\tlocalhost\t" +
                std::to_string(server.port()) + "\r\n";
    EXPECT_EQ(gopher_request(server.port(), "7/many\tneedle\r\n"), want + ".\r\n");
}

}  // namespace
}  // namespace e2e
