// "exec:" selectors over the wire: the client's arguments reach the program as words, never
// through a shell, and arguments that fail the character check are refused and logged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

constexpr const char* kRefused = "0Refused to run this program\t\terror.host\t1\r\n.\r\n";

class Exec : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("tools/echo.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n", 0755);
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    Site site;
    Server server;
};

TEST_F(Exec, TheArgumentsReachTheProgramAsWords) {
    const struct {
        const char* args;
        const char* reply;
    } cases[] = {
        {"-v hello", "[-v]\r\n[hello]\r\n.\r\n"},
        {"", ".\r\n"},
        // Quotes group words; what they hold is passed as it stands.
        {"\"a b\" 'c;d'", "[a b]\r\n[c;d]\r\n.\r\n"},
        // No shell expands anything.
        {"* ~root", "[*]\r\n[~root]\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        std::string selector = std::string("exec:") + c.args + ":/tools/echo.sh";
        EXPECT_EQ(gopher_request(server.port(), selector + "\r\n"), c.reply) << selector;
        // Without arguments the path is followed by a single space.
        std::string logged = std::string(" : Executed /tools/echo.sh ") + c.args + "\n";
        EXPECT_NE(site.log_text().find(logged), std::string::npos) << site.log_text();
    }
    EXPECT_EQ(gopher_request(server.port(), "exec:-v:/tools/echo.sh\t+\r\n"),
              "+-1\r\n[-v]\r\n.\r\n");
}

TEST_F(Exec, ArgumentsThatFailTheCheckAreRefusedAndLogged) {
    for (const char* args : {"a;id", "$(id)", "`id`", "a|b", "a>out", "a&b", "a\\\\b", "{a,b}"}) {
        std::string selector = std::string("exec:") + args + ":/tools/echo.sh";
        EXPECT_EQ(gopher_request(server.port(), selector + "\r\n"), kRefused) << selector;
        std::string logged = "Possible Security Violation '\"" + site.data() +
                             "//tools/echo.sh\" " + args + " < /dev/null '\n";
        EXPECT_NE(site.log_text().find(logged), std::string::npos) << site.log_text();
    }
    EXPECT_NE(access((site.data() + "/tools/out").c_str(), F_OK), 0);
    // A refused program was not run, and the log does not say it was.
    EXPECT_EQ(site.log_text().find(" : Executed "), std::string::npos) << site.log_text();
}

}  // namespace
}  // namespace e2e
