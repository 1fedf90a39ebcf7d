// A thousand idle connections against the real server with its default limits, while a
// well-behaved client is served: the listener holds each client to its share, refuses the
// rest without a fork, and leaves neither zombies nor pid files behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

constexpr const char* kTooBusy =
    "0System is too busy right now. Please try again later.\t\terror.host\t1\r\n.\r\n";
constexpr int kFloodClients = 5;
constexpr int kPerFloodClient = 200;
constexpr size_t kDefaultPerClient = 100;  // MaxPerClient when the configuration says nothing

// Lets this process hold the flood's descriptors.
bool enough_descriptors(rlim_t want) {
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
    if (r.rlim_cur >= want) return true;
    if (r.rlim_max < want) r.rlim_max = want;  // allowed to the super-user only
    r.rlim_cur = want;
    if (setrlimit(RLIMIT_NOFILE, &r) == 0) return true;
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur >= want;
}

struct Idle {
    int fd;
    std::string from;
    std::string reply;
    bool closed = false;
};

// Reads what has arrived on every connection not yet closed; the number closed.
size_t collect(std::vector<Idle>& conns) {
    std::vector<struct pollfd> p;
    for (const Idle& c : conns) p.push_back({c.closed ? -1 : c.fd, POLLIN, 0});
    poll(p.data(), p.size(), 0);
    size_t closed = 0;
    for (size_t i = 0; i < conns.size(); i++) {
        if (!conns[i].closed && p[i].revents != 0) {
            char buf[512];
            ssize_t n = read(conns[i].fd, buf, sizeof buf);
            if (n > 0)
                conns[i].reply.append(buf, static_cast<size_t>(n));
            else
                conns[i].closed = true;
        }
        if (conns[i].closed) closed++;
    }
    return closed;
}

TEST(Soak, AThousandIdleConnectionsAreHeldToTheLimitsWhileAGoodClientIsServed) {
    ASSERT_TRUE(enough_descriptors(kFloodClients * kPerFloodClient + 256));
    Site site;
    site.put("welcome.txt", "Welcome\n");
    std::string pids = site.root() + "/pids";
    site.put_outside("pids/.keep", "");
    site.configure("PIDS_Directory: " + pids + "\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();

    // Five clients open two hundred connections each and send nothing.
    std::vector<Idle> flood;
    for (int c = 0; c < kFloodClients; c++) {
        std::string from = "127.0.0." + std::to_string(2 + c);
        for (int i = 0; i < kPerFloodClient; i++) {
            int fd = connect_loopback(server.port(), from.c_str());
            ASSERT_GE(fd, 0) << from << " connection " << i;
            flood.push_back({fd, from, ""});
        }
    }
    // The listener has taken every one: a child serves it, or it was refused and closed. (Each
    // child waits a minute for its request line, far longer than this takes.)
    size_t refused = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            refused = collect(flood);
            return refused + children_of(server.pid()).size() == flood.size();
        },
        50000))
        << refused << " refused, " << children_of(server.pid()).size() << " children";
    std::map<std::string, size_t> served;
    for (const Idle& c : flood) {
        if (c.closed)
            EXPECT_EQ(c.reply, kTooBusy) << c.from;
        else
            served[c.from]++;
    }
    for (const auto& [from, n] : served) EXPECT_EQ(n, kDefaultPerClient) << from;
    EXPECT_EQ(refused, flood.size() - kFloodClients * kDefaultPerClient);

    // A client with an address of its own is served all along.
    for (int i = 0; i < 20; i++) {
        int s = connect_loopback(server.port(), "127.0.0.100");
        ASSERT_GE(s, 0);
        std::string request = "0/welcome.txt\r\n";
        ASSERT_EQ(write(s, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        EXPECT_EQ(read_all(s), "Welcome\r\n.\r\n") << "request " << i;
        close(s);
    }
    // A served child ends once its client has closed its side too (the lingering close).
    EXPECT_TRUE(wait_until([&] {
        return children_of(server.pid()).size() <= kFloodClients * kDefaultPerClient + 1;
    })) << children_of(server.pid()).size()
        << " children";

    // The flood goes away: every child ends and is reaped, and no pid file stays.
    for (const Idle& c : flood) close(c.fd);
    EXPECT_TRUE(wait_until([&] { return children_of(server.pid()).empty(); }, 60000))
        << children_of(server.pid()).size() << " children left";
    EXPECT_TRUE(no_zombie_children(server.pid()));
    EXPECT_TRUE(digit_names(pids).empty());
    EXPECT_FALSE(process_state(server.pid()).empty()) << "the listener is alive";
}

}  // namespace
}  // namespace e2e
