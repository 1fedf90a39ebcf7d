// IPv6: the dual-stack listener, BindAddress, inetd over IPv6, and the client's IPv6 address
// in access rules, the log, a script's environment and the process limits. Every test runs
// over ::1 and is skipped where this host has no IPv6 loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

class IPv6 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_ipv6_loopback()) GTEST_SKIP() << "this host has no IPv6 loopback (::1)";
        site.put("welcome.txt", "Welcome to menud\n");
        // Mode 0755 makes the script executable, so a request for it returns its output with
        // REMOTE_ADDR filled in.
        site.put("cgi/addr", "#!/bin/sh\necho \"addr=$REMOTE_ADDR\"\n", 0755);
    }
    Site site;
    Server server;
};

TEST_F(IPv6, TheDefaultListenerTakesBothFamiliesAndShowsIPv4ClientsDotted) {
    ASSERT_TRUE(server.start(site));
    std::string text = "Welcome to menud\r\n.\r\n";
    EXPECT_EQ(gopher_request_ipv6(server.port(), "0/welcome.txt\r\n"), text);
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), text);
    EXPECT_NE(gopher_request_ipv6(server.port(), "0/cgi/addr\r\n").find("addr=::1\r\n"),
              std::string::npos);
    // A dual-stack socket reports an IPv4 peer in mapped form, ::ffff:127.0.0.1. The plain dotted
    // form is expected here, so that scripts see the usual address.
    std::string v4 = gopher_request(server.port(), "0/cgi/addr\r\n");
    EXPECT_NE(v4.find("addr=127.0.0.1\r\n"), std::string::npos) << v4;
}

TEST_F(IPv6, AccessRulesTakeIPv6AndCidrPatterns) {
    site.configure(
        "BummerMsg: Not from here\nAccess: default !browse,!read\nAccess: ::1/128 read\n"
        "Access: 127.0.0.0/8 browse\n");
    ASSERT_TRUE(server.start(site));
    EXPECT_EQ(gopher_request_ipv6(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    const std::string refused = "Not from here";
    EXPECT_NE(gopher_request_ipv6(server.port(), "\r\n").find(refused), std::string::npos);
    EXPECT_NE(gopher_request(server.port(), "0/welcome.txt\r\n").find(refused), std::string::npos);
    EXPECT_NE(gopher_request(server.port(), "\r\n").find("0welcome.txt\t"), std::string::npos);
    EXPECT_TRUE(
        wait_until([&] { return site.log_text().find("Denied access") != std::string::npos; }));
}

TEST_F(IPv6, BindAddressRestrictsListeningToTheAddressesGiven) {
    site.configure("BindAddress: ::1\n");
    ASSERT_TRUE(server.start(site));
    EXPECT_EQ(gopher_request_ipv6(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    EXPECT_EQ(connect_loopback(server.port()), -1);  // nothing on 127.0.0.1
    // The server has to stop before the configuration changes, as the new addresses take effect
    // only with the next start.
    server.stop();

    site.configure("BindAddress: ::1\nBindAddress: 127.0.0.1\n");
    ASSERT_TRUE(server.start(site));
    // Alternating between the two listening sockets shows that serving one does not leave the
    // other waiting.
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(gopher_request_ipv6(server.port(), "0/welcome.txt\r\n"),
                  "Welcome to menud\r\n.\r\n");
        EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    }
}

TEST_F(IPv6, ABindAddressThatIsNoAddressIsRefusedAtStart) {
    site.configure("BindAddress: localhost\n");
    HeldPort held;
    // The binary is run directly because it is expected to exit with an error, so there is no
    // running server to wait for. A host name is refused even though it would resolve to a
    // loopback address.
    ProgramResult r =
        run_program({menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), held.text()});
    EXPECT_NE(r.exit_code(), 0);
    EXPECT_NE(r.err.find("BindAddress takes an IPv4 or IPv6 address"), std::string::npos) << r.err;
}

TEST_F(IPv6, InetdModeServesAnIPv6Connection) {
    if (!have_program("socat")) GTEST_SKIP() << "socat is not installed";
    Server launcher;
    std::string command = menud_binary() + " -I -c -o " + site.conf() + " " + site.data();
    // socat accepts on ::1 and forks for each connection; with nofork the server then replaces
    // that process and gets the socket itself as its standard input and output. It can therefore
    // ask the socket for the peer, which is what makes addr=::1 possible. The Server object here
    // runs socat, not menud.
    ASSERT_TRUE(launcher.start_on_free_port([&](int port) {
        return std::vector<std::string>{"socat",
                                        "TCP6-LISTEN:" + std::to_string(port) + ",bind=[::1],fork",
                                        "EXEC:" + command + ",nofork"};
    })) << launcher.err();
    int port = launcher.port();
    EXPECT_EQ(gopher_request_ipv6(port, "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    std::string addr = gopher_request_ipv6(port, "0/cgi/addr\r\n");
    EXPECT_NE(addr.find("addr=::1\r\n"), std::string::npos) << addr;
}

// The listener tells an IPv6 client by its address: ::1 at MaxPerClient is refused while an
// IPv4 client is served.
TEST_F(IPv6, MaxPerClientCountsAnIPv6ClientByItsAddress) {
    // The total of 10 is far above the connections opened here, so a refusal can come only from
    // the limit per client.
    site.configure("MaxPerClient: 2\nMaxConnections: 10\n");
    ASSERT_TRUE(server.start(site)) << server.err();
    std::vector<int> held;
    for (int i = 0; i < 2; i++) {  // two idle connections wait in their children
        int fd = connect_ipv6_loopback(server.port());
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        // Waits until a child holds the connection. Without this the third request could arrive
        // before both are counted and would be served.
        ASSERT_TRUE(wait_until([&] { return server_of_connection(fd, server.pid()) > 0; }));
    }
    EXPECT_EQ(gopher_request_ipv6(server.port(), "0/welcome.txt\r\n"),
              "0System is too busy right now. Please try again later.\t\terror.host\t1\r\n.\r\n");
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find(
                   "refused a connection from ::1: 2 connections of that client "
                   "are served (MaxPerClient)") != std::string::npos;
    })) << site.log_text();
    for (int fd : held) close(fd);
}

// An access rule for ::1 holds that client to the rule's process limit; an IPv4 client, which
// no rule names, has none.
TEST_F(IPv6, AnAccessRuleForAnIPv6AddressHoldsItsProcessLimit) {
    const std::string pids = site.root() + "/pids";
    site.put_outside("pids/.keep", "");
    site.put("big.bin", std::string(32 << 20, 'b'));
    site.configure("PIDS_Directory: " + pids + "\nAccess: ::1 browse,read,search,ftp 2\n");
    ASSERT_TRUE(server.start(site)) << server.err();
    std::vector<int> busy;  // three children stuck writing replies nobody reads
    for (int i = 0; i < 3; i++) {
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0);
        busy.push_back(s);
        std::string request = "9/big.bin\r\n";
        ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    }
    // The refusal depends on the registered processes, so the request over ::1 must not be sent
    // before all three are there.
    ASSERT_TRUE(wait_until([&] { return digit_names(pids).size() == 3; }));
    EXPECT_EQ(gopher_request_ipv6(server.port(), "0/welcome.txt\r\n"),
              "0Sorry, too busy right now. Try again in a few minutes\t\terror.host\t1\r\n.\r\n");
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    for (int s : busy) close(s);
}

}  // namespace
}  // namespace e2e
