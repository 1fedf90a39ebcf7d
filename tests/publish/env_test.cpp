// The environment that decoders and scripts inherit.
#include "publish/script_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "doc_fixture.h"
#include "io/byte_source.h"
#include "io/process_stream.h"
#include "io/request_cmd.h"
#include "publish/document.h"

// Follows request values from the parsed command into the environment of a started program.
// SetScriptEnvironment only prepares the values; they become variables in this process when a
// program starts, so the tests run "true" and then look with getenv. The environment, host name
// and port are shared by the whole process, which is why the fixture saves them and puts them back
// around each test.
extern char** environ;

namespace {

// A variable that a test or a started program's setup changes has to be listed here, or its value
// lives on in later tests.
const char* const kNames[] = {"GPLUS_CMD",       "CONTENT_TYPE",      "GUSER",
                              "SERVER_SOFTWARE", "SERVER_NAME",       "SERVER_PORT",
                              "SERVER_PROTOCOL", "GATEWAY_INTERFACE", "REQUEST_METHOD",
                              "PATH_INFO",       "PATH_TRANSLATED",   "SCRIPT_NAME",
                              "QUERY_STRING",    "REMOTE_HOST",       "REMOTE_ADDR",
                              "REMOTE_USER",     "MENUD_TEST_VAR"};

// Puts the variables the tests set back as they were.
class EnvTest : public DocTest {
  protected:
    void SetUp() override {
        DocTest::SetUp();
        saved_host_ = Zehostname;
        saved_port_ = GopherPort;
        // Only variables that are set get an entry. TearDown takes a missing entry to mean unset,
        // which keeps unset and empty apart.
        for (const char* name : kNames)
            if (const char* v = std::getenv(name)) saved_[name] = v;
    }
    void TearDown() override {
        for (const char* name : kNames) {
            auto it = saved_.find(name);
            if (it == saved_.end())
                unsetenv(name);
            else
                setenv(name, it->second.c_str(), 1);
        }
        FIOsetBeforeProgram(nullptr);  // the next test's programs get nothing of this one
        Zehostname = saved_host_;
        GopherPort = saved_port_;
        DocTest::TearDown();
    }
    // The marker lets a comparison tell an unset variable from one set to an empty value.
    static std::string env(const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr ? v : "<unset>";
    }

  private:
    std::map<std::string, std::string> saved_;
    std::string saved_host_;
    int saved_port_ = 0;
};

TEST_F(EnvTest, SetEnvironmentVariableSetsReplacesAndTakesAbsentValuesAsEmpty) {
    SetEnvironmentVariable("MENUD_TEST_VAR", "one");
    EXPECT_EQ(env("MENUD_TEST_VAR"), "one");
    SetEnvironmentVariable("MENUD_TEST_VAR", "two=2");
    EXPECT_EQ(env("MENUD_TEST_VAR"), "two=2");
    SetEnvironmentVariable("MENUD_TEST_VAR", nullptr);
    EXPECT_EQ(env("MENUD_TEST_VAR"), "");
    SetEnvironmentVariable(nullptr, "x");  // nothing happens
    SetEnvironmentVariable("", "x");
    // A name with "=" must not be pasted into a "name=value" text: "A=B" with "x" would then set A
    // to "B=x".
    SetEnvironmentVariable("A=B", "x");
    EXPECT_EQ(env("A"), "<unset>");
}

TEST_F(EnvTest, ScriptEnvironmentDescribesTheRequestAndTheServer) {
    Zehostname = "gopher.example.org";
    GopherPort = 7070;
    RequestCmd cmd;
    // The words before the selector are the user and the ticket; the tabs then part the selector,
    // the search words and the "+". These fields feed GUSER, PATH_INFO, QUERY_STRING and GPLUS_CMD
    // below.
    BufferSource src("*joe S3CRET-TICKET 7/cgi/search\tcats dogs\t+\r\n");
    ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
    // The variables are set for a program when it starts; none before.
    unsetenv("PATH_INFO");
    SetScriptEnvironment(cmd, "text/plain");
    EXPECT_EQ(env("PATH_INFO"), "<unset>");
    // Any program would do. Starting one is what sets the variables, and it happens in this
    // process, so getenv sees them afterwards.
    ASSERT_EQ(FIOexecv("true", {"true"}), 0);

    const std::map<std::string, std::string> want = {
        {"GPLUS_CMD", "+"},
        {"CONTENT_TYPE", "text/plain"},
        {"GUSER", "joe"},
        {"SERVER_SOFTWARE", "menud/2.1pl1"},
        {"SERVER_NAME", "gopher.example.org"},
        {"SERVER_PORT", "7070"},
        {"SERVER_PROTOCOL", "gopher/1.0"},
        {"GATEWAY_INTERFACE", "CGI/1.0"},
        {"REQUEST_METHOD", "GET"},
        {"PATH_INFO", "7/cgi/search"},
        {"PATH_TRANSLATED", "7/cgi/search"},
        {"SCRIPT_NAME", "/cgi/search"},
        {"QUERY_STRING", "cats dogs"},
        {"REMOTE_HOST", "client.example.org"},
        {"REMOTE_ADDR", "10.1.2.3"},
        {"REMOTE_USER", "joe"},
    };
    for (const auto& [name, value] : want) EXPECT_EQ(env(name.c_str()), value) << name;
    // Walks the whole environment instead of the names above, so a ticket stored under an
    // unexpected name is found too.
    for (char** e = environ; *e != nullptr; e++)
        EXPECT_EQ(std::strstr(*e, "S3CRET"), nullptr) << "the ticket leaked into " << *e;
}

TEST_F(EnvTest, AbsentValuesAreEmpty) {
    RequestCmd cmd;
    BufferSource src("\r\n");
    ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
    SetScriptEnvironment(cmd, nullptr);
    ASSERT_EQ(FIOexecv("true", {"true"}), 0);
    // Empty here means set to nothing: a variable left unset would read as "<unset>" and fail.
    for (const char* name : {"GPLUS_CMD", "CONTENT_TYPE", "GUSER", "QUERY_STRING", "REMOTE_USER"})
        EXPECT_EQ(env(name), "") << name;
    EXPECT_EQ(env("SCRIPT_NAME"), "//");  // the file part of the empty selector
    EXPECT_EQ(env("PATH_INFO"), "");
}

TEST_F(EnvTest, ScriptInheritsTheEnvironment) {
    RequestCmd cmd;
    // This request only supplies the environment; printfile below gets its path directly.
    // SCRIPT_NAME is the part after "exec::".
    BufferSource src("exec::/cgi/env\r\n");
    ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
    SetScriptEnvironment(cmd, "text/plain");
    data.write("cgi/env", "#!/bin/sh\necho \"$SCRIPT_NAME $REMOTE_ADDR $CONTENT_TYPE\"\n", 0755);
    EXPECT_EQ(reply([](int sock) { printfile(sock, "/cgi/env", 0, -1, 0); }),
              "/cgi/env 10.1.2.3 text/plain\r\n.\r\n");
}

}  // namespace
