// The listener's own limits: connections served at once in all and per client, refused
// without a fork; accept failures for want of descriptors.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

constexpr const char* kTooBusy =
    "0System is too busy right now. Please try again later.\t\terror.host\t1\r\n.\r\n";

bool readable(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

class ConnectionLimits : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("welcome.txt", "Welcome\n");
        site.configure("MaxConnections: 3\nMaxPerClient: 2\n");
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    // An idle connection from the address: its serving child (the child of the listener that
    // holds the connection), or -1 when the listener refused it (reply holds what it sent).
    pid_t open_idle(const std::string& from, int& fd, std::string& reply) {
        fd = connect_loopback(server.port(), from.c_str());
        if (fd < 0) return -2;
        pid_t child = -1;
        wait_until([&] {
            child = server_of_connection(fd, server.pid());
            return child > 0 || readable(fd);
        });
        if (child < 0) reply = read_all(fd);
        return child;
    }
    Site site;
    Server server;
};

TEST_F(ConnectionLimits, ConnectionsOverEitherLimitGetTheBusyReplyAndAFreedPlaceIsTakenAgain) {
    int fd[5];
    std::string reply[5];
    pid_t first = open_idle("127.0.0.2", fd[0], reply[0]);
    EXPECT_GT(first, 0);
    EXPECT_GT(open_idle("127.0.0.2", fd[1], reply[1]), 0);
    EXPECT_EQ(open_idle("127.0.0.2", fd[2], reply[2]), -1) << "over MaxPerClient";
    EXPECT_EQ(reply[2], kTooBusy);
    EXPECT_GT(open_idle("127.0.0.3", fd[3], reply[3]), 0);
    EXPECT_EQ(open_idle("127.0.0.4", fd[4], reply[4]), -1) << "over MaxConnections";
    EXPECT_EQ(reply[4], kTooBusy);
    // A client that sent its request already gets the same reply.
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), kTooBusy);
    EXPECT_EQ(children_of(server.pid()).size(), 3u) << "no fork for a refused connection";

    // The first client goes away; its place is free for another.
    close(fd[0]);
    ASSERT_TRUE(wait_until([&] { return process_state(first).empty(); }));
    int s = connect_loopback(server.port(), "127.0.0.4");
    ASSERT_GE(s, 0);
    std::string request = "0/welcome.txt\r\n";
    ASSERT_EQ(write(s, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(read_all(s), "Welcome\r\n.\r\n");
    close(s);
    for (int i : {1, 3}) close(fd[i]);

    // Refusals are logged, one entry a minute.
    std::string log = site.log_text();
    EXPECT_EQ(count_of(log, " : Too busy: refused a connection from "), 1u) << log;
    EXPECT_NE(log.find(" : Too busy: refused a connection from 127.0.0.2: 2 connections of that "
                       "client are served (MaxPerClient)"),
              std::string::npos)
        << log;
}

// The lowest descriptor number the process does not use.
int lowest_free_descriptor(pid_t pid) {
    std::vector<int> used;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& name : digit_names(dir)) used.push_back(std::stoi(name));
    int fd = 0;
    while (std::find(used.begin(), used.end(), fd) != used.end()) fd++;
    return fd;
}

// CPU time the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST(AcceptFailures, AListenerOutOfDescriptorsPausesLogsOncePerEpisodeAndServesAgain) {
    Site site;
    site.put("welcome.txt", "Welcome\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    pid_t pid = server.pid();
    struct rlimit normal;
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &normal), 0);
    const std::string episode = " : Cannot accept connections: Too many open files";
    // Once a request was served, the listener is in its accept loop with all it keeps open.
    ASSERT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");

    for (size_t round = 1; round <= 2; round++) {
        SCOPED_TRACE(round);
        // The listener closes its copy of an accepted socket once it has forked, which may be
        // after the client has had its reply: the lowest free descriptor is the one left then.
        ASSERT_TRUE(wait_until([&] { return !holds_connection_on(pid, server.port()); }));
        struct rlimit tight = normal;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor(pid));
        ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0);
        std::string request = "0/welcome.txt\r\n";
        ASSERT_EQ(write(s, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        ASSERT_TRUE(wait_until([&] { return count_of(site.log_text(), episode) == round; }))
            << site.log_text();
        // The listener tries again and again, but does not spin.
        long before = cpu_ticks(pid);
        sleep_ms(1000);
        EXPECT_LT(cpu_ticks(pid) - before, sysconf(_SC_CLK_TCK) / 2);
        EXPECT_EQ(count_of(site.log_text(), episode), round) << "once per episode";

        // With descriptors again, the waiting connection is taken and the next is served.
        // (The first child forked after the limit was raised may still have the low limit:
        // what it answers is not looked at.)
        ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &normal, nullptr), 0);
        read_all(s);
        close(s);
        EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    }
}

}  // namespace
}  // namespace e2e
