// A client that connects and sends nothing is ended by the request-line deadline.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

TEST(Deadline, AClientThatSendsNothingIsEndedAfterAMinute) {
    Site site;
    site.put("welcome.txt", "Welcome\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    int s = connect_loopback(server.port());
    ASSERT_GE(s, 0);
    struct timeval limit = {180, 0};  // never hang the test run
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Meanwhile others are served.
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    char c;
    EXPECT_EQ(read(s, &c, 1), 0);  // closed by the server, nothing sent
    close(s);
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find(" : readline: Timed out!\n") != std::string::npos;
    })) << site.log_text();
}

}  // namespace
}  // namespace e2e
