// The real server over loopback: menus, documents, ranges and the error replies.
#include <gtest/gtest.h>

#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// Sends requests to a real server and compares complete replies, including line ends and the
// closing dot. The Serve tests share a tree of two documents and cover menus, whole files, byte
// ranges, errors and oversized form data; some also read the log or the process list. The dispatch
// test needs a protected path, so it configures a site of its own, and the usage test runs the
// binary without any site. Errors come in two forms, a menu line pointing at error.host for plain
// clients and a "--1" header with code and administrator for Gopher+ ones.
constexpr const char* kGplusErrorHead = "--1\r\n1 Test Admin <admin@localhost>\r\n";

class Serve : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("welcome.txt", "Welcome to menud\n");
        site.put("docs/notes.txt", "line one\nline two\nline three\n");
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    // Selectors in menus carry their type, as in "1/docs", and the trailing "+" marks the item as
    // Gopher+. The port is known only once the server has started.
    std::string menu_line(const std::string& type_title, const std::string& selector) const {
        return type_title + "\t" + selector + "\tlocalhost\t" + std::to_string(server.port()) +
               "\t+\r\n";
    }
    Site site;
    Server server;
};

TEST_F(Serve, TheEmptyRequestGetsTheRootMenuAndLogsARootConnection) {
    std::string reply = gopher_request(server.port(), "\r\n");
    EXPECT_EQ(reply,
              menu_line("1docs", "1/docs") + menu_line("0welcome.txt", "0/welcome.txt") + ".\r\n");
    EXPECT_NE(site.log_text().find(" : Root Connection\n"), std::string::npos) << site.log_text();
}

TEST_F(Serve, CurlFetchesADocumentWithLineEndsAndTheFinalDot) {
    if (!have_program("curl")) GTEST_SKIP() << "curl is not installed";
    // curl drops the item type from the URL and sends /docs/notes.txt, so this also covers a
    // selector without its type.
    ProgramResult r =
        curl("gopher://127.0.0.1:" + std::to_string(server.port()) + "/0/docs/notes.txt");
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, "line one\r\nline two\r\nline three\r\n.\r\n");
    EXPECT_NE(site.log_text().find(" : retrieved file /docs/notes.txt\n"), std::string::npos);
}

TEST_F(Serve, ErrorRepliesAreByteExactInPlainAndGopherPlusForm) {
    // The range and missing-file errors are each asked for twice, without and with "+", to get
    // both forms. An unknown second field such as "x" is answered in the Gopher+ form. "R0-" fails
    // because the range has no end.
    struct Case {
        const char* request;
        std::string reply;
    } cases[] = {
        {"1/docs\tx\r\n", std::string(kGplusErrorHead) + "0Malformed command\r\n.\r\n"},
        {"R0-/docs/notes.txt\r\n", "0Range specifier error\t\terror.host\t1\r\n.\r\n"},
        {"R0-/docs/notes.txt\t+\r\n",
         std::string(kGplusErrorHead) + "0Range specifier error\r\n.\r\n"},
        {"/missing\r\n", "0'/missing' does not exist\t\terror.host\t1\r\n.\r\n"},
        {"/missing\t+\r\n", std::string(kGplusErrorHead) + "0'/missing' does not exist\r\n.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gopher_request(server.port(), c.request), c.reply) << c.request;
}

TEST_F(Serve, ARangeSendsTheLinesFromItsStartToItsEnd) {
    // "line one" and its line feed fill bytes 0 to 8, so byte 9 starts "line two". Byte 12 is the
    // "e" of "line", yet the whole line is sent: a line that the range ends in is not cut.
    EXPECT_EQ(gopher_request(server.port(), "R9-12-/docs/notes.txt\r\n"), "line two\r\n.\r\n");
    EXPECT_NE(site.log_text().find(" : retrieved range 9 - 12 of file /docs/notes.txt\n"),
              std::string::npos)
        << site.log_text();
}

// The request has no type digit, so the server decides from what the path is. The menu it returns
// still puts types in its selectors.
TEST_F(Serve, ADirectoryNamedWithoutItsTypeIsListedAndAFileIsSent) {
    EXPECT_EQ(gopher_request(server.port(), "/docs\r\n"),
              menu_line("0notes.txt", "0/docs/notes.txt") + ".\r\n");
    EXPECT_EQ(gopher_request(server.port(), "/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
}

TEST_F(Serve, FormDataBeyondTheCapGetsRequestDataTooLarge) {
    // The cap is 1048576 bytes, so with the extra byte the request announces and sends 1048577.
    std::string block(1 << 20, 'a');
    block += 'b';  // one byte past the cap
    std::string request =
        "0/welcome.txt\t+\t1\r\n+" + std::to_string(block.size()) + "\r\n" + block;
    EXPECT_EQ(gopher_request(server.port(), request),
              std::string(kGplusErrorHead) + "0Request data too large\r\n.\r\n");
}

TEST_F(Serve, FinishedChildrenAreReapedInTheForeground) {
    for (int i = 0; i < 5; i++) gopher_request(server.port(), "0/welcome.txt\r\n");
    // A child may still be ending when its client has the full reply, so the check is repeated
    // until no child is in state "Z". Children that are still running do not fail it.
    EXPECT_TRUE(wait_until([&] {
        for (pid_t child : children_of(server.pid()))
            if (process_state(child) == "Z") return false;
        return true;
    }));
}

// Replies that later parts of the server will give stand in as error replies; logins and
// tickets fail closed.
TEST(Dispatch, RepliesNotBuiltYetAndProtectedItemsRefused) {
    Site site;
    site.put("welcome.txt", "Welcome\n");
    site.put("private/secret.txt", "secret\n");
    // The pattern is matched against the path without its type: "0/private/secret.txt" is refused.
    site.configure("AuthItem: unix ^/private\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    auto plain = [](const std::string& message) {
        return "0" + message + "\t\terror.host\t1\r\n.\r\n";
    };
    // The code varies here: a refused item gets 2, where the errors of the Serve tests get 1.
    auto gplus = [](int code, const std::string& message) {
        return "--1\r\n" + std::to_string(code) + " Test Admin <admin@localhost>\r\n0" + message +
               "\r\n.\r\n";
    };
    // The ticket request names a file that is otherwise open, so the refusal comes from the ticket
    // alone. An empty reply means that the connection ends without a single byte, not even the
    // dot; welcome.txt exists, so a missing file is not the reason for the exec: case.
    struct Case {
        const char* request;
        std::string reply;
    } cases[] = {
        {"7/index\tword\r\n", plain("Unknown index type")},
        {"waissrc:/db\tword\r\n", plain("No wais stuff in the server!!")},
        {"mindex:/db\tword\r\n", plain("'/db' does not exist")},
        {"*bob 1234 0/welcome.txt\r\n", plain("Your ticket is invalid")},
        {"0/private/secret.txt\r\n", plain("Sorry, no access to this item")},
        {"0/private/secret.txt\t+\r\n", gplus(2, "Sorry, no access to this item")},
        {"foo\r\n", ""},
        {"exec:/welcome.txt\r\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gopher_request(server.port(), c.request), c.reply) << c.request;
    // A refused request must not be logged as a retrieval either.
    EXPECT_EQ(site.log_text().find("retrieved file /private"), std::string::npos)
        << site.log_text();
}

// The usage goes to standard error and repeats the path by which the program was run, so the
// expected text is built from menud_binary().
TEST(Usage, AnUnknownOptionPrintsTheUsageAndEndsWith255) {
    ProgramResult r = run_program({menud_binary(), "-x"});
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_NE(r.err.find("Usage: " + menud_binary() + " [-CDFIVct]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("   -F  stays in the foreground without debugging info\n"),
              std::string::npos);
}

}  // namespace
}  // namespace e2e
