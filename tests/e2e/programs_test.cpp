// Programs that run away: every script, exec: program and decoder runs in a process group of
// its own that ends with its request (when the client hangs up, when the listener stops),
// and what it writes reaches the client as it comes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// Leaves a member of its group behind, prints both ids, and is silent for ten minutes.
constexpr const char* kPidsScript =
    "#!/bin/sh\n"
    "sleep 600 &\n"
    "echo \"$$ $!\"\n"
    "wait\n";

class Programs : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("cgi/pids", kPidsScript, 0755);
        site.put("cgi/pids.bin", kPidsScript, 0755);
        site.put("cgi/notes.slow", "what the decoder is given\n");
        site.configure("ViewExt: .bin 9 9 application/octet-stream\nDecoder: .slow " + site.data() +
                       "/cgi/pids\n");
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    // A connection that sent the request and stays open both ways.
    int open_request(const std::string& request) const {
        int s = connect_loopback(server.port());
        struct timeval limit = {120, 0};  // never hang the test run
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        send(s, request.data(), request.size(), MSG_NOSIGNAL);
        return s;
    }
    Site site;
    Server server;
};

// What arrives on fd until it holds `lines` line feeds (or the connection ends).
std::string read_lines(int fd, int lines) {
    std::string got;
    char c;
    while (lines > 0 && read(fd, &c, 1) == 1) {
        got += c;
        if (c == '\n') lines--;
    }
    return got;
}

// Holds on to the processes whose ids the text gives.
std::vector<ProcessWatch> watch_ids(const std::string& text) {
    std::vector<ProcessWatch> watches;
    std::istringstream in(text);
    pid_t pid;
    while (in >> pid) watches.emplace_back(pid);
    return watches;
}

TEST_F(Programs, AProgramAndWhatItStartedEndWhenTheClientHangsUp) {
    const struct {
        const char* request;
        const char* head;
        int lines;
    } cases[] = {
        {"0/cgi/pids\r\n", "", 1},
        {"exec::/cgi/pids\r\n", "", 1},
        {"0/cgi/notes.slow\r\n", "", 1},  // a decoder
        // Binary output of a script: no size, it ends when the connection closes.
        {"9/cgi/pids.bin\t+\r\n", "+-2\r\n", 2},
    };
    for (const auto& c : cases) {
        int s = open_request(c.request);
        // The line arrives while the script still runs: its output is sent as it comes.
        std::string got = read_lines(s, c.lines);
        ASSERT_EQ(got.compare(0, std::strlen(c.head), c.head), 0) << c.request << got;
        std::vector<ProcessWatch> programs = watch_ids(got.substr(std::strlen(c.head)));
        ASSERT_EQ(programs.size(), 2u) << c.request << got;
        close(s);
        for (const ProcessWatch& p : programs)
            EXPECT_TRUE(p.ended()) << c.request << ": " << p.pid() << " still runs";
    }
    EXPECT_NE(site.log_text().find(" : Client went away\n"), std::string::npos) << site.log_text();
}

TEST_F(Programs, StoppingTheListenerEndsTheProgramsAndTheReplyIsFinished) {
    int s = open_request("0/cgi/pids\r\n");
    std::string line = read_lines(s, 1);
    std::vector<ProcessWatch> programs = watch_ids(line);
    ASSERT_EQ(programs.size(), 2u) << line;
    server.stop();  // SIGTERM to the listener
    for (const ProcessWatch& p : programs) EXPECT_TRUE(p.ended()) << p.pid() << " still runs";
    // The serving process finished its request with what the program had written.
    EXPECT_EQ(line + read_all(s), line + ".\r\n");
    close(s);
}

}  // namespace
}  // namespace e2e
