// What the listening process does on the administrator's signals: SIGHUP reads the
// configuration again (a bad one is refused and the old one stays), SIGTERM and SIGINT stop
// the listener while serving processes finish; PIDFile names the listener.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

class Signals : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("shown.txt", "shown\n");
        site.put("later.secret", "hidden after a reload\n");
        pidfile = site.root() + "/menud.pid";
        site.configure("PIDFile: " + pidfile + "\n");
        // Without caches every menu is built from the configuration in use.
        ASSERT_TRUE(server.start(site, {"-C"})) << server.err();
    }
    std::string menu() { return gopher_request(server.port(), "\r\n"); }
    bool logged(const std::string& text) {
        return wait_until([&] { return site.log_text().find(text) != std::string::npos; });
    }
    Site site;
    Server server;
    std::string pidfile;
};

TEST_F(Signals, HangupReadsTheConfigurationAgainAndABadOneKeepsTheOld) {
    EXPECT_NE(menu().find("later.secret"), std::string::npos);
    site.configure("PIDFile: " + pidfile + "\nIgnore: .secret\n");
    kill(server.pid(), SIGHUP);
    ASSERT_TRUE(logged("Configuration re-read\n")) << site.log_text();
    EXPECT_EQ(menu().find("later.secret"), std::string::npos);

    // Twelve lines: the ten of the fixture, PIDFile, Bogus.
    site.configure("PIDFile: " + pidfile + "\nBogus: x\n");
    kill(server.pid(), SIGHUP);
    ASSERT_TRUE(logged("Configuration not re-read, the old one stays: " + site.conf() +
                       ":12: unknown keyword 'Bogus'\n"))
        << site.log_text();
    std::string after = menu();
    EXPECT_NE(after.find("shown.txt"), std::string::npos) << after;
    EXPECT_EQ(after.find("later.secret"), std::string::npos) << after;
    EXPECT_EQ(read_file(pidfile), std::to_string(server.pid()) + "\n");
}

TEST_F(Signals, TermAndIntStopTheListenerAndLeaveServingProcessesToFinish) {
    std::string big(8 << 20, 'b');
    site.put("big.bin", big);
    for (int sig : {SIGTERM, SIGINT}) {
        if (sig == SIGINT) {
            ASSERT_TRUE(server.start(site, {"-C"})) << server.err();
        }
        int port = server.port();
        pid_t listener = server.pid();
        EXPECT_EQ(read_file(pidfile), std::to_string(listener) + "\n");

        // A second server cannot bind the port and leaves the pid file alone.
        ProgramResult second = run_program(
            {menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), std::to_string(port)});
        EXPECT_EQ(second.exit_code(), 1);
        EXPECT_EQ(read_file(pidfile), std::to_string(listener) + "\n");

        // A reply that the client has not read yet when the server is stopped.
        int busy = connect_loopback(port);
        ASSERT_GE(busy, 0);
        std::string request = "9/big.bin\r\n";
        ASSERT_EQ(send(busy, request.data(), request.size(), 0),
                  static_cast<ssize_t>(request.size()));
        ASSERT_TRUE(wait_until([&] { return server_of_connection(busy, listener) > 0; }));

        int status = server.signal_and_wait(sig);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sig << " " << status;
        EXPECT_LT(listener_of_port(port), 0);
        EXPECT_NE(access(pidfile.c_str(), F_OK), 0) << sig;
        // The whole reply, ended as a text (the file has no type of its own here).
        std::string got = read_all(busy);
        EXPECT_EQ(got.size(), big.size() + 5) << sig;
        EXPECT_TRUE(got == big + "\r\n.\r\n") << sig;
        close(busy);
    }
}

}  // namespace
}  // namespace e2e
