// A client has a minute from connecting to send its request line and the data block that
// follows it: one that sends nothing, or trickles its data block, is ended by that deadline.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

TEST(Deadline, AClientThatSendsNothingOrTricklesItsDataIsEndedAfterAMinute) {
    Site site;
    site.put("welcome.txt", "Welcome\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    int silent = connect_loopback(server.port());
    int trickle = connect_loopback(server.port());
    ASSERT_GE(silent, 0);
    ASSERT_GE(trickle, 0);
    std::string start = "0/welcome.txt\t+\t1\r\n+-1\r\nfirst answer\r\n";
    ASSERT_EQ(write(trickle, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // Meanwhile others are served.
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");

    // One more byte of the data block every five seconds, until the server ends both.
    bool open[2] = {true, true};
    const int fds[2] = {silent, trickle};
    const long long give_up = now_ms() + 180000;  // never hang the test run
    while ((open[0] || open[1]) && now_ms() < give_up) {
        struct pollfd p[2] = {{silent, POLLIN, 0}, {trickle, POLLIN, 0}};
        for (int i = 0; i < 2; i++)
            if (!open[i]) p[i].fd = -1;
        if (poll(p, 2, 5000) == 0) {
            if (open[1]) send(trickle, "a", 1, MSG_NOSIGNAL);
            continue;
        }
        for (int i = 0; i < 2; i++) {
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            char c;
            // Closed with nothing sent (a trickled byte the server never read may reset it).
            EXPECT_LE(read(fds[i], &c, 1), 0) << i;
            open[i] = false;
        }
    }
    EXPECT_FALSE(open[0]) << "the silent client is still connected";
    EXPECT_FALSE(open[1]) << "the trickling client is still connected";
    close(silent);
    close(trickle);
    EXPECT_TRUE(wait_until([&] {
        return count_of(site.log_text(), " : readline: Timed out!\n") == 2;
    })) << site.log_text();
}

}  // namespace
}  // namespace e2e
