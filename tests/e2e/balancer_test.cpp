// Behind a load balancer: HAProxy (TCP mode, PROXY protocol v2 and v1) in front of three menud
// instances serving one data tree. Clients see the same menus from every instance with the
// balancer's port, the log and the access rules name the real client, a balancer that sends
// no header is refused, and an instance that goes away is dropped without a failed request.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

class Balancer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_program("haproxy")) GTEST_SKIP() << "haproxy is not installed";
        site.put("welcome.txt", "Welcome to menud\n");
        front = free_port();
        site.configure("ProxyFrom: 127.0.0.1\nAnnouncePort: " + std::to_string(front) +
                       "\nBummerMsg: Not from here\nAccess: default !browse,!read\n"
                       "Access: 127.0.0.5 browse,read\n");
        for (Server& s : instances) ASSERT_TRUE(s.start(site)) << s.err();
    }
    // HAProxy on 127.0.0.1:front; the first and third instance get v2 headers, the second v1.
    bool start_balancer() {
        std::string config =
            "global\n  maxconn 200\n  stats socket " + keys.at("admin.sock") +
            " level admin\ndefaults\n  mode tcp\n  timeout connect 5s\n  timeout client 30s\n"
            "  timeout server 30s\n  retries 3\n  option redispatch\n"
            "frontend gopher\n  bind 127.0.0.1:" +
            std::to_string(front) +
            "\n  default_backend menud\nbackend menud\n  balance roundrobin\n";
        const char* kinds[] = {"send-proxy-v2", "send-proxy", "send-proxy-v2"};
        for (int i = 0; i < 3; i++) {
            config += "  server s" + std::to_string(i + 1) +
                      " 127.0.0.1:" + std::to_string(instances[i].port()) + " " + kinds[i] +
                      " source 127.0.0.1 check check-send-proxy inter 200 fall 1 rise 1\n";
        }
        std::string path = keys.write("haproxy.cfg", config);
        return balancer.start_raw({"haproxy", "-db", "-f", path}, front);
    }
    // How many servers HAProxy now holds up.
    int servers_up() {
        ProgramResult r = run_program({"socat", "-", "UNIX-CONNECT:" + keys.at("admin.sock")}, {},
                                      "show stat\n", 10000);
        int up = 0;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("menud,s", 0) == 0 && line.find(",UP,") != std::string::npos) up++;
        return up;
    }
    TempDir keys;
    Site site;
    Server instances[3];
    Server balancer;
    int front = 0;
};

TEST_F(Balancer, EveryInstanceAnswersAlikeForTheRealClientAndALostOneIsDropped) {
    if (!have_program("socat")) GTEST_SKIP() << "socat is not installed";
    ASSERT_TRUE(start_balancer()) << balancer.err();
    ASSERT_TRUE(wait_until([&] { return servers_up() == 3; })) << balancer.err();
    const std::string menu =
        "0welcome.txt\t0/welcome.txt\tlocalhost\t" + std::to_string(front) + "\t+\r\n.\r\n";
    for (int i = 0; i < 6; i++) {  // two rounds of the three instances
        EXPECT_EQ(gopher_request(front, "\r\n", "127.0.0.5"), menu) << i;
        EXPECT_EQ(gopher_request(front, "0/welcome.txt\r\n", "127.0.0.6"),
                  "0Not from here\t\terror.host\t1\r\n.\r\n")
            << i;
    }
    EXPECT_TRUE(wait_until([&] {
        std::string log = site.log_text();
        return count_of(log, "127.0.0.5 : Root Connection") >= 6 &&
               count_of(log, "127.0.0.6 : Denied access") >= 6;
    })) << site.log_text();

    // The balancer's address without a header is refused; another peer's header is only an
    // odd request, whose addresses are never used.
    EXPECT_EQ(gopher_request(instances[0].port(), "0/welcome.txt\r\n"), "");
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find("No valid PROXY header from 127.0.0.1") != std::string::npos;
    }));
    std::string odd =
        gopher_request(instances[0].port(), "PROXY TCP4 127.0.0.5 127.0.0.1 1 70\r\n", "127.0.0.7");
    EXPECT_EQ(odd,
              "0'PROXY TCP4 127.0.0.5 127.0.0.1 1 70' does not exist\t\terror.host\t1\r\n.\r\n");

    instances[1].stop();
    ASSERT_TRUE(wait_until([&] { return servers_up() == 2; }));
    for (int i = 0; i < 6; i++) EXPECT_EQ(gopher_request(front, "\r\n", "127.0.0.5"), menu) << i;
}

TEST(BalancerLimits, AProxyFromPeerIsExemptFromMaxPerClient) {
    Site site;
    site.put("welcome.txt", "Welcome to menud\n");
    site.configure("ProxyFrom: 127.0.0.1\nMaxPerClient: 1\nMaxConnections: 10\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    const std::string header = "PROXY TCP4 127.0.0.5 127.0.0.1 4000 70\r\n";
    std::vector<int> held;
    for (int i = 0; i < 2; i++) {  // two connections of the balancer wait in their children
        int fd = connect_loopback(server.port());
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        ASSERT_TRUE(wait_until([&] { return server_of_connection(fd, server.pid()) > 0; }));
    }
    EXPECT_EQ(gopher_request(server.port(), header + "0/welcome.txt\r\n"),
              "Welcome to menud\r\n.\r\n");
    // Another peer is held to MaxPerClient as before.
    int other = connect_loopback(server.port(), "127.0.0.9");
    ASSERT_GE(other, 0);
    ASSERT_TRUE(wait_until([&] { return server_of_connection(other, server.pid()) > 0; }));
    EXPECT_NE(gopher_request(server.port(), "0/welcome.txt\r\n", "127.0.0.9").find("too busy"),
              std::string::npos);
    close(other);
    for (int fd : held) close(fd);
}

}  // namespace
}  // namespace e2e
