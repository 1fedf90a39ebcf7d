// Multi-index searches through the real server: one search sent to two other menud servers
// (on 127.0.0.2 and 127.0.0.3), to a port that refuses, to a peer that never answers and to
// one whose connection is never made, and searched locally for this server's own names.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "e2e_fixture.h"
#include "io/unique_fd.h"

namespace e2e {
namespace {

// A TCP listener on 127.0.0.1 that never accepts. With a backlog of 0 and one connection
// waiting, the system answers no further SYN: a connection to it is never made.
class SilentListener {
  public:
    explicit SilentListener(bool fill) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(fd_, reinterpret_cast<struct sockaddr*>(&addr), len) != 0 ||
            listen(fd_, fill ? 0 : 16) != 0 ||
            getsockname(fd_, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        if (fill) filler_ = connect_loopback(port_);
    }
    ~SilentListener() {
        if (filler_ >= 0) close(filler_);
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    // A connection that the system completed and that waits to be accepted, or -1.
    int accept_waiting() {
        int flags = fcntl(fd_, F_GETFL);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int fd_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// A peer whose SYNs go unanswered: where the test has a network namespace of its own and
// nft, an address of it whose packets an nftables rule drops (the rule goes with this
// object, the namespace with the test process); elsewhere a full-backlog listener.
class UnansweredPeer {
  public:
    UnansweredPeer() {
        if (own_network() && have_program("nft") &&
            run_program({"nft", "-f", "-"}, {},
                        std::string("table ip ") + kTable +
                            " {\n chain input {\n  type filter hook input priority 0;\n"
                            "  ip daddr 127.0.0.4 drop;\n }\n}\n")
                    .exit_code() == 0) {
            dropping_ = true;
            host_ = "127.0.0.4";
            port_ = 70;
            return;
        }
        listener_ = std::make_unique<SilentListener>(true);
        host_ = "127.0.0.1";
        port_ = listener_->port();
    }
    ~UnansweredPeer() {
        if (dropping_) (void)run_program({"nft", "delete", "table", "ip", kTable});
    }
    UnansweredPeer(const UnansweredPeer&) = delete;
    UnansweredPeer& operator=(const UnansweredPeer&) = delete;
    const std::string& host() const { return host_; }
    int port() const { return port_; }

  private:
    static constexpr const char* kTable = "menud_test_unanswered";
    bool dropping_ = false;
    std::unique_ptr<SilentListener> listener_;
    std::string host_;
    int port_ = 0;
};

// The tests run in a network namespace of their own where the system allows it, entered
// before the peers start.
struct OwnNetwork {
    OwnNetwork() { (void)own_network(); }
};

// A peer: a menud with a grep index /idx holding one line with the word.
struct Peer {
    explicit Peer(const std::string& line) {
        site.put("idx/hits.txt", line + "\n");
        started = server.start(site);
    }
    std::string hit(const std::string& line) const {
        return "0/idx/hits.txt:" + line + "\t/idx/hits.txt\tlocalhost\t" +
               std::to_string(server.port()) + "\r\n";
    }
    Site site;
    Server server;
    bool started = false;
};

class MultiIndex : public OwnNetwork, public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(two.started && three.started);
        site.put("local/a.txt", "alpha one\n");
        site.configure("HostAlias: menud.test\n");
    }
    bool start(const std::string& entries, const std::map<std::string, std::string>& env = {}) {
        site.put("all.mindex", "# the searches\n\n" + entries);
        return server.start(site, {}, false, env);
    }
    std::string entry(const std::string& host, int port, const std::string& selector) const {
        return host + " " + std::to_string(port) + " " + selector + "\n";
    }
    std::string local_hit() const {
        return "0/local/a.txt:alpha one\t/local/a.txt\tmenud.test\t" +
               std::to_string(server.port()) + "\r\n";
    }
    static std::string note(const std::string& text) {
        return "0\t\t\t\n0>>> NOTE: " + text + "\t\t\t\n0\t\t\t\n";
    }
    Peer two{"alpha two"};
    Peer three{"alpha three"};
    Site site;
    Server server;
};

TEST_F(MultiIndex, ThreePeersOneRefusingAndTheServersOwnNamesGiveOneMenu) {
    HeldPort refused;  // bound, never listening: the connection is refused
    ASSERT_TRUE(start(entry("127.0.0.2", two.server.port(), "7/idx") +
                      entry("127.0.0.3", three.server.port(), "7/idx") +
                      entry("127.0.0.1", refused.port(), "7/idx") +
                      entry("127.0.0.2", two.server.port(), "7/missing") + "localhost 1 7/local\n" +
                      "MENUD.TEST 1 7/local\n"))
        << server.err();
    std::string reply = gopher_request(server.port(), "mindex:/all\talpha\r\n");
    // Local hits come from the serving process; the peers' lines as they arrive.
    EXPECT_EQ(reply.rfind(local_hit() + local_hit(), 0), 0u) << reply;
    EXPECT_EQ(count_of(reply, two.hit("alpha two")), 1u) << reply;
    EXPECT_EQ(count_of(reply, three.hit("alpha three")), 1u) << reply;
    EXPECT_EQ(count_of(reply, note("lost connection with 127.0.0.1 during search")), 1u) << reply;
    // A peer's error item is passed on like any other line.
    const std::string error = "0Unknown index type\t\terror.host\t1\r\n";
    EXPECT_EQ(count_of(reply, error), 1u) << reply;
    EXPECT_EQ(count_of(reply, ".\r\n"), 1u) << reply;
    EXPECT_EQ(reply.size() - reply.rfind(".\r\n"), 3u) << reply;
    EXPECT_EQ(reply.size(), 2 * local_hit().size() + two.hit("alpha two").size() +
                                three.hit("alpha three").size() +
                                note("lost connection with 127.0.0.1 during search").size() +
                                error.size() + 3)
        << reply;
    std::string log = site.log_text();
    EXPECT_NE(log.find("mindex search using /all.mindex for alpha"), std::string::npos) << log;
    EXPECT_NE(log.find("during mindex search, lost connection with 127.0.0.1"), std::string::npos);
    // Searched here without a connection: the server logged no second request.
    EXPECT_EQ(count_of(log, "search " + site.data() + "/local for alpha"), 2u) << log;
    EXPECT_EQ(count_of(log, " : search "), 2u) << log;
    EXPECT_EQ(count_of(two.site.log_text(), "search "), 1u) << two.site.log_text();

    // A Gopher+ client gets the header first, once.
    std::string plus = gopher_request(server.port(), "mindex:/all\talpha\t+\r\n");
    EXPECT_EQ(plus.rfind("+-1\r\n" + local_hit(), 0), 0u) << plus;
    EXPECT_EQ(count_of(plus, "+-1\r\n"), 1u) << plus;
}

TEST_F(MultiIndex, FilesWithoutEntriesOrWithoutAFileGetAnErrorReply) {
    site.put("comments.mindex", "# nothing here\n#\n\n");
    ASSERT_TRUE(start(""));
    EXPECT_EQ(gopher_request(server.port(), "mindex:/comments\talpha\r\n"),
              "0can't read config file\t\terror.host\t1\r\n.\r\n");
    EXPECT_EQ(gopher_request(server.port(), "mindex:/none\talpha\r\n"),
              "0'/none' does not exist\t\terror.host\t1\r\n.\r\n");
}

TEST_F(MultiIndex, APeerWhoseConnectionIsNeverMadeGetsTheUnableToConnectNote) {
    UnansweredPeer unanswered;
    ASSERT_GT(unanswered.port(), 0);
    ASSERT_TRUE(start(entry(unanswered.host(), unanswered.port(), "7/idx") +
                          entry("127.0.0.2", two.server.port(), "7/idx"),
                      {{"MENUD_TEST_MINDEX_CONNECT_MS", "1500"}}))
        << server.err();
    std::string reply = gopher_request(server.port(), "mindex:/all\talpha\r\n");
    EXPECT_EQ(count_of(reply, note("unable to connect with " + unanswered.host())), 1u) << reply;
    EXPECT_EQ(count_of(reply, two.hit("alpha two")), 1u) << reply;
    EXPECT_EQ(reply.size() - reply.find(".\r\n"), 3u) << reply;
    EXPECT_NE(site.log_text().find("during mindex search, unable to establish a connection with " +
                                   unanswered.host()),
              std::string::npos);
}

TEST_F(MultiIndex, APeerThatNeverAnswersIsEndedWithTheRequest) {
    SilentListener silent(false);
    ASSERT_GT(silent.port(), 0);
    ASSERT_TRUE(start(entry("127.0.0.2", two.server.port(), "7/idx") +
                      entry("127.0.0.1", silent.port(), "7/idx")))
        << server.err();
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    std::string request = "mindex:/all\talpha\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    pid_t serving = -1;
    ASSERT_TRUE(wait_until([&] { return (serving = server_of_connection(fd, server.pid())) > 0; }));
    ProcessWatch serving_process(serving);
    // The answering peer's hit arrives while the other keeps the menu open.
    std::string got;
    ASSERT_TRUE(wait_until([&] {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return got.find(two.hit("alpha two")) != std::string::npos;
    })) << got;
    EXPECT_EQ(got.find(".\r\n"), std::string::npos) << got;
    EXPECT_FALSE(children_of(serving).empty());
    // The client leaves: the serving process ends its child and itself.
    close(fd);
    EXPECT_TRUE(serving_process.ended()) << process_state(serving);
    EXPECT_TRUE(no_zombie_children(server.pid()));
}

// The request's deadline (shortened to two seconds) ends a peer that accepts and never
// answers: the serving process ends its child, then writes the final line once. The client
// waits, so only the server can end the reply.
TEST_F(MultiIndex, APeerThatNeverAnswersCannotHoldTheRequestPastItsDeadline) {
    SilentListener silent(false);
    ASSERT_GT(silent.port(), 0);
    ASSERT_TRUE(start("localhost 1 7/local\n" + entry("127.0.0.1", silent.port(), "7/idx"),
                      {{"MENUD_TEST_MINDEX_DEADLINE_S", "2"}}))
        << server.err();
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    std::string request = "mindex:/all\talpha\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string reply = read_all(fd);
    close(fd);
    EXPECT_EQ(reply, local_hit() + ".\r\n");
    // The child had ended, its connection closed, before the final line went out: a peer
    // that the child reached finds at most the search request, then the end of the
    // connection (a child ended before it connected left nothing to find).
    UniqueFd peer_end(silent.accept_waiting());
    if (peer_end) {
        std::string asked;
        char buf[256];
        ssize_t n;
        while ((n = recv(peer_end.get(), buf, sizeof buf, MSG_DONTWAIT)) > 0)
            asked.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(n, 0) << "the child still holds its connection";
        EXPECT_EQ(std::string("7/idx\talpha\r\n").rfind(asked, 0), 0u) << asked;
    }
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find("readline: Timed out!") != std::string::npos;
    })) << site.log_text();
    EXPECT_TRUE(no_zombie_children(server.pid()));
}

}  // namespace
}  // namespace e2e
