// Behind a load balancer: HAProxy (TCP mode, PROXY protocol v2 and v1) in front of three menud
// instances serving one data tree. As root, where network namespaces can be made, each
// instance runs in a namespace of its own with an address of its own and HAProxy in a fourth,
// reaching them over a bridge; elsewhere all four share this host's loopback. Clients see the
// same menus from every instance with the balancer's port, the log and the access rules name
// the real client, a balancer that sends no header is refused, caches one instance writes
// serve the others even while they are being replaced, and an instance that goes away is
// dropped without a failed request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "network_namespaces.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

constexpr const char* kClient = "127.0.0.5";  // the client that may browse and read

class Balancer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_program("haproxy") || !have_program("socat"))
            GTEST_SKIP() << "haproxy and socat are needed";
        if (!net.ok()) std::cerr << "the instances share the loopback: " << net.why() << "\n";
        inside = std::make_unique<InNetworkNamespace>(net.ok() ? net.balancer() : -1);
        ASSERT_TRUE(inside->ok());
        site.put("welcome.txt", "Welcome to menud\n");
        front = free_port();
        site.configure("ProxyFrom: " + balancer_address() +
                       "\nAnnouncePort: " + std::to_string(front) +
                       "\nCacheTime: 3600\nBummerMsg: Not from here\n"
                       "Access: default !browse,!read\nAccess: " +
                       kClient + " browse,read\n");
        for (int i = 0; i < 3; i++) {
            InNetworkNamespace there(instance_namespace(i));
            ASSERT_TRUE(there.ok());
            ASSERT_TRUE(instances[i].start(site)) << instances[i].err();
        }
        ASSERT_TRUE(start_balancer()) << balancer.err();
        ASSERT_TRUE(wait_until([&] { return servers_up() == 3; })) << balancer.err();
    }
    void TearDown() override { inside.reset(); }

    std::string balancer_address() const {
        return net.ok() ? NamespaceNetwork::balancer_address() : "127.0.0.1";
    }
    std::string instance_address(int i) const {
        return net.ok() ? NamespaceNetwork::server_address(i) : "127.0.0.1";
    }
    int instance_namespace(int i) const { return net.ok() ? net.server(i) : -1; }

    // HAProxy on 127.0.0.1:front of its own namespace (or of this host); the first and third
    // instance get v2 headers, the second v1.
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
            config += "  server s" + std::to_string(i + 1) + " " + instance_address(i) + ":" +
                      std::to_string(instances[i].port()) + " " + kinds[i] + " source " +
                      balancer_address() + " check check-send-proxy inter 200 fall 1 rise 1\n";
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
    // A request through the balancer, from the client that may browse and read.
    std::string ask(const std::string& request) { return gopher_request(front, request, kClient); }
    // A request straight to instance i from the balancer's address, with the header the
    // balancer sends for that client.
    std::string ask_instance(int i, const std::string& request) {
        std::string header = std::string("PROXY TCP4 ") + kClient + " " + instance_address(i) +
                             " 4000 " + std::to_string(instances[i].port()) + "\r\n";
        return gopher_request_at(instance_address(i), instances[i].port(), header + request,
                                 balancer_address().c_str());
    }

    NamespaceNetwork net{3};  // first made, last gone: after every process in it
    TempDir keys;
    Site site;
    Server instances[3];
    Server balancer;
    int front = 0;
    std::unique_ptr<InNetworkNamespace> inside;  // the test's thread beside the balancer
};

TEST_F(Balancer, EveryInstanceAnswersAlikeForTheRealClientAndALostOneIsDropped) {
    const std::string menu =
        "0welcome.txt\t0/welcome.txt\tlocalhost\t" + std::to_string(front) + "\t+\r\n.\r\n";
    for (int i = 0; i < 6; i++) {  // two rounds of the three instances
        EXPECT_EQ(ask("\r\n"), menu) << i;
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
    EXPECT_EQ(gopher_request_at(instance_address(0), instances[0].port(), "0/welcome.txt\r\n",
                                balancer_address().c_str()),
              "");
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find("No valid PROXY header from " + balancer_address()) !=
               std::string::npos;
    }));
    {
        InNetworkNamespace there(instance_namespace(0));
        std::string odd = gopher_request(instances[0].port(),
                                         "PROXY TCP4 127.0.0.5 127.0.0.1 1 70\r\n", "127.0.0.7");
        EXPECT_EQ(odd,
                  "0'PROXY TCP4 127.0.0.5 127.0.0.1 1 70' does not exist\t\terror.host\t1\r\n"
                  ".\r\n");
    }

    // The second instance dies at once; once the health check has dropped it, every request
    // is served by the other two.
    EXPECT_NE(instances[1].signal_and_wait(SIGKILL), -1);
    ASSERT_TRUE(wait_until([&] { return servers_up() == 2; }));
    for (int i = 0; i < 6; i++) EXPECT_EQ(ask("\r\n"), menu) << i;
}

// The renames into the watched directory of files whose names begin with ".cache".
int cache_renames(int inotify_fd) {
    alignas(struct inotify_event) char buf[16384];
    int renames = 0;
    for (ssize_t n; (n = read(inotify_fd, buf, sizeof buf)) > 0;) {
        for (char* at = buf; at < buf + n;) {
            auto* e = reinterpret_cast<struct inotify_event*>(at);
            if (e->len > 0 && std::strncmp(e->name, ".cache", 6) == 0) renames++;
            at += sizeof *e + e->len;
        }
    }
    return renames;
}

// The caches of a directory, written by one instance, answer the others; then they go stale
// again and again (a thread keeps setting their date back) while clients ask every instance,
// directly and through the balancer, for the menu in both forms: whichever instance rebuilds
// and replaces them, every reply is the whole menu, and no temporary file is left behind.
TEST_F(Balancer, CachesOneInstanceWritesServeTheOthersEvenWhileTheyAreReplaced) {
    constexpr int kFiles = 1500;
    constexpr int kRequests = 24;
    for (int i = 0; i < kFiles; i++) site.put("big/file-" + std::to_string(i) + ".txt", "text\n");
    const std::string plain = ask_instance(0, "1/big\r\n");
    const std::string listing = ask_instance(0, "1/big\t$\r\n");
    ASSERT_NE(plain.find("0file-1499.txt\t"), std::string::npos) << plain;
    ASSERT_NE(listing.find("+INFO: 0file-1499.txt\t"), std::string::npos) << listing;
    const std::string dir = site.data() + "/big/";
    ASSERT_EQ(cache_files(dir), (std::vector<std::string>{".cache", ".cache+"}));

    // A file added now shows in no menu while the caches of the first instance are fresh.
    site.put("big/late.txt", "late\n");
    EXPECT_EQ(ask_instance(1, "1/big\r\n"), plain);
    EXPECT_EQ(ask_instance(2, "1/big\t$\r\n"), listing);
    EXPECT_EQ(ask("1/big\r\n"), plain);
    ASSERT_EQ(unlink((dir + "late.txt").c_str()), 0);

    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO), 0);
    std::atomic<bool> storm{true}, aged{false};
    std::thread ager([&] {
        struct timespec old[2] = {{1, 0}, {1, 0}};  // long stale
        while (storm) {
            utimensat(AT_FDCWD, (dir + ".cache").c_str(), old, 0);
            utimensat(AT_FDCWD, (dir + ".cache+").c_str(), old, 0);
            aged = true;
            sleep_ms(2);
        }
    });
    ASSERT_TRUE(wait_until([&] { return aged.load(); }));
    std::atomic<int> broken{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kRequests; i++) {
        int route = i % 4;  // 0: the balancer, else the instance route - 1
        bool gplus = i / 4 % 2 == 1;
        clients.emplace_back([&, route, gplus] {
            const char* request = gplus ? "1/big\t$\r\n" : "1/big\r\n";
            std::string reply = route == 0 ? ask(request) : ask_instance(route - 1, request);
            if (reply != (gplus ? listing : plain)) broken++;
        });
    }
    for (std::thread& t : clients) t.join();
    storm = false;
    ager.join();
    EXPECT_EQ(broken, 0);
    EXPECT_GT(cache_renames(watch), 0) << "no request rebuilt the caches";
    close(watch);
    EXPECT_EQ(cache_files(dir), (std::vector<std::string>{".cache", ".cache+"}));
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
