// Programs run by the real server: "#!" documents, exec: selectors with their arguments, ASK
// forms answered by a script, and the environment a script sees.
#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

const char* const kArgsScript =
    "#!/bin/sh\n"
    "echo \"$# arguments\"\n"
    "for a in \"$@\"; do echo \"[$a]\"; done\n"
    "echo .\n";

const char* const kFormScript =
    "#!/bin/sh\n"
    "read name\n"
    "read colour\n"
    "echo \"Dear $name, you like $colour.\"\n";

int entries_in(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return -1;
    while (struct dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
    closedir(d);
    return n;
}

class Scripts : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("cgi/args", kArgsScript, 0755);
        site.put("cgi/form", kFormScript, 0755);
        site.put("cgi/form.ask", "Ask: Your name?\nAsk: Your colour?\n");
        site.put("cgi/env", "#!/bin/sh\nenv\n", 0755);
        site.put("cgi/hello", "#!/bin/sh\necho \"hello from $(pwd)\"\necho .\n", 0755);
        site.put("cgi/stored", "#!/bin/sh\necho never run\n", 0644);
        tmp = site.put_outside("tmp/.keep", "");
        tmp.resize(tmp.rfind('/'));
        site.configure("BlockExt: .ask ASK\nSERVERPW: pw-never-shown\n");
        // The answers of ASK forms go to a file in the server's temporary directory.
        ASSERT_TRUE(server.start(site, {}, false, {{"TMPDIR", tmp}})) << server.err();
    }
    std::string get(const std::string& request) const {
        return gopher_request(server.port(), request);
    }
    Site site;
    Server server;
    std::string tmp;
};

TEST_F(Scripts, AnExecutableHashBangDocumentIsRunInItsDirectoryAndItsOutputSentAsText) {
    EXPECT_EQ(get("0/cgi/hello\r\n"), "hello from " + site.data() + "/cgi\r\n..\r\n.\r\n");
    EXPECT_EQ(get("0/cgi/stored\r\n"), "#!/bin/sh\r\necho never run\r\n.\r\n")
        << "without the execute bit it is only text";
}

// (The splitting of the arguments and the refusal of unsafe ones have tests of their own.)
TEST_F(Scripts, AnExecSelectorRunsTheProgramWithArgumentsAndKeepsALoneDotOfItsOutput) {
    const std::string ran = "2 arguments\r\n[left]\r\n[right]\r\n.\r\n.\r\n";
    EXPECT_EQ(get("exec:left right:/cgi/args\r\n"), ran);
    if (have_program("curl")) {
        ProgramResult r = curl("gopher://127.0.0.1:" + std::to_string(server.port()) +
                               "/0exec:left%20right:/cgi/args");
        EXPECT_EQ(r.out, ran) << r.err;
    }
    // The same program served as a document: its output is text like any other.
    EXPECT_EQ(get("0/cgi/args\r\n"), "0 arguments\r\n..\r\n.\r\n");
}

TEST_F(Scripts, AskFormsAreRefusedWithoutAnswersAndAnsweredByTheScriptWithThem) {
    const std::string gplus_head = "--1\r\n1 Test Admin <admin@localhost>\r\n";
    struct Case {
        const char* request;
        std::string reply;
    } cases[] = {
        {"0/cgi/form\r\n", "0 Missing input data to ASK form\t\terror.host\t1\r\n.\r\n"},
        {"0/cgi/form\t+\r\n", gplus_head + "0 Missing input data to ASK form\r\n.\r\n"},
        {"0/cgi/form\t\t1\r\n+-1\r\nAlice\r\nBlue\r\n.\r\n",
         "0 This ASK form needs a gopher+ client\t\terror.host\t1\r\n.\r\n"},
        {"0/cgi/form\t+\t1\r\n+-1\r\nAlice\r\nBlue\r\n.\r\n",
         "+-1\r\nDear Alice, you like Blue.\r\n.\r\n"},
        // A block of counted bytes reaches the script as it was sent.
        {"0/cgi/form\t+\t1\r\n+19\r\nBob\nGreen and gold\n",
         "+-1\r\nDear Bob, you like Green and gold.\r\n.\r\n"},
        // A block that ends at close: the client's end of sending is no sign of its going.
        {"0/cgi/form\t+\t1\r\n+-2\r\nEve\nRed\n", "+-1\r\nDear Eve, you like Red.\r\n.\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.request), c.reply) << c.request;
    // The answers were in a file of the temporary directory that is gone, and never in the
    // data tree.
    EXPECT_EQ(entries_in(tmp), 1) << "only .keep";
    EXPECT_EQ(entries_in(site.data() + "/cgi"), 6) << "the six files the test put there";
}

TEST_F(Scripts, AScriptSeesTheRequestAndTheServerInItsEnvironmentAndNoSecret) {
    std::string out = get("0/cgi/env\t+\t1\r\n+-1\r\nmy private answer\r\n.\r\n");
    const std::map<std::string, std::string> want = {
        {"GPLUS_CMD", "+"},
        {"CONTENT_TYPE", "Text/plain En_US"},
        {"GUSER", ""},
        {"SERVER_SOFTWARE", "menud/2.1pl1"},
        {"SERVER_NAME", "localhost"},
        {"SERVER_PORT", std::to_string(server.port())},
        {"SERVER_PROTOCOL", "gopher/1.0"},
        {"GATEWAY_INTERFACE", "CGI/1.0"},
        {"REQUEST_METHOD", "GET"},
        {"PATH_INFO", "0/cgi/env"},
        {"PATH_TRANSLATED", "0/cgi/env"},
        {"SCRIPT_NAME", "/cgi/env"},
        {"QUERY_STRING", ""},
        {"REMOTE_HOST", confirmed_loopback_name()},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"REMOTE_USER", ""},
    };
    std::map<std::string, std::string> seen;
    for (const std::string& line : reply_lines(out)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const auto& [name, value] : want) {
        ASSERT_TRUE(seen.count(name)) << name << " is missing:\n" << out;
        EXPECT_EQ(seen[name], value) << name;
    }
    EXPECT_EQ(out.find("pw-never-shown"), std::string::npos) << out;
    EXPECT_EQ(out.find("my private answer"), std::string::npos) << out;
}

}  // namespace
}  // namespace e2e
