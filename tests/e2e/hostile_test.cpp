// Clients that misbehave: a line that never ends, a client that leaves in the middle of a
// reply, a crowd arriving at once, and selectors that try to climb out of the data tree. The
// server answers what it can, keeps serving everyone else, leaves no zombie and no stale pid
// file behind, and its listening process stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "hostile_selectors.h"

namespace e2e {
namespace {

constexpr int kCrowd = 200;
constexpr size_t kEndlessLine = 100 * 1024;
constexpr int kBigDocument = 32 << 20;

// Texts found only outside the data tree or in the data tree's password file: no reply may
// ever hold one of them.
const char* const kForbidden[] = {
    "OUTSIDE-SECRET",    // a file beside the data tree
    "DATA-TREE-PASSWD",  // the data tree's etc/passwd
    "root:x:0:0",        // the host's /etc/passwd
    "ELF",               // a program of the host
    "passwd\t",          // a menu listing a password file
    "0menud.conf\t",     // a menu of the directory above the tree
    "AdminEmail:",       // the configuration beside the tree
    "hosts\t",           // a menu of the host's /etc
};

class Hostile : public ::testing::Test {
  protected:
    void SetUp() override {
        pids = site.root() + "/pids";
        site.put_outside("pids/.keep", "");
        site.put_outside("outside.txt", "OUTSIDE-SECRET\n");
        site.put("welcome.txt", "Welcome to menud\n");
        site.put("docs/notes.txt", "line one\nline two\n");
        site.put("etc/passwd", "DATA-TREE-PASSWD:x:0:0::/:/bin/sh\n");
        site.mkdir("sub");
        site.configure("PIDS_Directory: " + pids + "\n");
    }
    // The server still answers, its listener is the same process, no child of it is left a
    // zombie and no pid file is left behind once every client has gone.
    void expect_healthy() {
        EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
        EXPECT_EQ(listener_of_port(server.port()), server.pid());
        EXPECT_EQ(process_state(server.pid()).find_first_of("SR"), 0u)
            << process_state(server.pid());
        EXPECT_TRUE(no_zombie_children(server.pid()));
        EXPECT_TRUE(wait_until([&] { return digit_names(pids).empty(); }))
            << digit_names(pids).size() << " pid files left";
    }
    // Kills the child kept busy by a reply nobody reads (found by its pid file); then its
    // pid file goes.
    void kill_a_busy_child(int port) {
        int s = connect_loopback(port);
        ASSERT_GE(s, 0);
        ASSERT_GT(send(s, "9/big.bin\r\n", 11, MSG_NOSIGNAL), 0);
        ASSERT_TRUE(wait_until([&] { return digit_names(pids).size() == 1; }));
        ASSERT_EQ(kill(std::stoi(digit_names(pids)[0]), SIGKILL), 0);
        EXPECT_TRUE(wait_until([&] { return digit_names(pids).empty(); }));
        close(s);
    }
    Site site;
    Server server;
    std::string pids;
};

TEST_F(Hostile, AHundredKilobytesWithoutALineEndAreCutToOneRequestLine) {
    ASSERT_TRUE(server.start(site)) << server.err();
    int s = connect_loopback(server.port());
    ASSERT_GE(s, 0);
    struct timeval limit = {120, 0};  // never hang the test run
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string junk(kEndlessLine, 'x');
    ASSERT_EQ(send(s, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
    // The first 511 bytes are the selector; the reply names it as far as the error line's
    // 255 bytes have room, and comes without waiting for a line end that never arrives.
    EXPECT_EQ(read_all(s), "0'" + std::string(237, 'x') + "\t\terror.host\t1\r\n.\r\n");
    close(s);
    expect_healthy();
}

TEST_F(Hostile, AClientThatLeavesInTheMiddleOfAReplyEndsOnlyItsOwnChild) {
    site.put("big.bin", std::string(kBigDocument, 'b'));
    site.put("endless.sh", "#!/bin/sh\nexec yes 'a line of a reply without end'\n", 0755);
    ASSERT_TRUE(server.start(site)) << server.err();
    for (const char* request : {"9/big.bin\r\n", "0/big.bin\r\n", "9/big.bin\t+\r\n",
                                "exec::/endless.sh\r\n", "9/endless.sh\r\n"}) {
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0);
        ASSERT_GT(send(s, request, std::strlen(request), MSG_NOSIGNAL), 0);
        char head[65536];
        ASSERT_GT(read(s, head, sizeof head), 0) << request;
        close(s);
    }
    EXPECT_TRUE(wait_until([&] { return children_of(server.pid()).empty(); }));
    expect_healthy();
}

TEST_F(Hostile, ANamedPipeInTheTreeIsRefusedInsteadOfWaitedFor) {
    ASSERT_EQ(mkfifo((site.data() + "/fifo").c_str(), 0644), 0);
    ASSERT_TRUE(server.start(site)) << server.err();
    for (const char* request : {"0/fifo\r\n", "9/fifo\r\n", "R0-10-/fifo\r\n", "exec::/fifo\r\n",
                                "1/fifo\r\n", "/fifo\r\n", "0/fifo\t+\r\n"}) {
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0);
        struct timeval limit = {30, 0};  // a reply that never comes fails, not hangs
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ASSERT_GT(send(s, request, std::strlen(request), MSG_NOSIGNAL), 0);
        std::string reply = read_all(s);
        close(s);
        // An error reply that names the pipe.
        EXPECT_NE(reply.find("/fifo"), std::string::npos) << request << reply;
        EXPECT_TRUE(reply.ends_with(".\r\n")) << request << reply;
    }
    EXPECT_TRUE(wait_until([&] { return children_of(server.pid()).empty(); }));
    expect_healthy();
}

TEST_F(Hostile, AChildThatIsKilledLeavesNeitherAZombieNorItsPidFile) {
    site.put("big.bin", std::string(kBigDocument, 'b'));
    ASSERT_TRUE(server.start(site)) << server.err();
    kill_a_busy_child(server.port());
    expect_healthy();
}

TEST_F(Hostile, UnderInetdNoPidFileIsLeftByAChildServingAsNobodyOrKilled) {
    if (!running_as_root()) GTEST_SKIP() << "chroot and -u need root; run the tests as root";
    if (!have_program("socat")) GTEST_SKIP() << "socat is not installed";
    site.put("big.bin", std::string(kBigDocument, 'b'));
    std::string command = menud_binary() + " -I -u nobody -o " + site.conf() + " " + site.data();
    ASSERT_TRUE(
        server.start_on_free_port(inetd_launcher(command), {{"ASAN_OPTIONS", "detect_leaks=0"}}));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    EXPECT_TRUE(wait_until([&] { return digit_names(pids).empty(); }))
        << digit_names(pids).size() << " pid files left";

    kill_a_busy_child(server.port());
}

TEST_F(Hostile, TwoHundredConnectionsAtOnceAreAllAnsweredCorrectly) {
    ASSERT_TRUE(server.start(site)) << server.err();
    const std::string menu = "0notes.txt\t0/docs/notes.txt\tlocalhost\t" +
                             std::to_string(server.port()) + "\t+\r\n.\r\n";
    const struct {
        std::string request;
        std::string reply;
    } kinds[] = {
        {"0/welcome.txt\r\n", "Welcome to menud\r\n.\r\n"},
        {"1/docs\r\n", menu},
        {"R9-12-/docs/notes.txt\r\n", "line two\r\n.\r\n"},
        {"/missing\r\n", "0'/missing' does not exist\t\terror.host\t1\r\n.\r\n"},
    };
    const int n_kinds = static_cast<int>(std::size(kinds));
    std::vector<int> clients;
    for (int i = 0; i < kCrowd; i++) {
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0) << i;
        clients.push_back(s);
    }
    for (int i = 0; i < kCrowd; i++) {
        const std::string& request = kinds[i % n_kinds].request;
        ASSERT_EQ(send(clients[i], request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    int right = 0;
    for (int i = 0; i < kCrowd; i++) {
        std::string reply = read_all(clients[i]);
        close(clients[i]);
        EXPECT_EQ(reply, kinds[i % n_kinds].reply) << i;
        if (reply == kinds[i % n_kinds].reply) right++;
    }
    EXPECT_EQ(right, kCrowd);
    expect_healthy();
}

// Every way a selector might lead out of the data tree or to its password file.
const char* const kClimbers[] = {
    "..",
    "/..",
    "../..",
    "1..",
    "1/..",
    "1/../..",
    "1../../..",
    "1//..//..//",
    "//",
    "1//",
    "0/../outside.txt",
    "0../outside.txt",
    "0/../../outside.txt",
    "/../outside.txt",
    "../outside.txt",
    "0/./../outside.txt",
    "0/.'./outside.txt",
    "0/.\"./outside.txt",
    "0/.'.'/outside.txt",
    "0/..\\/outside.txt",
    "0/%2e%2e/outside.txt",
    "0/%2e%2e%2foutside.txt",
    "0/..%2foutside.txt",
    "0/../../etc/passwd",
    "0../../../../../../etc/passwd",
    "0/../../../etc/passwd",
    "9/../../../../bin/sh",
    "I/../../../bin/ls",
    "g/../outside.txt",
    "s/../outside.txt",
    "h/../../etc/passwd",
    "h../..",
    "h/..",
    "R0-10-/../x",
    "R0-100-/../outside.txt",
    "R0-1000-/../../etc/passwd",
    "R0-100-../../etc/passwd",
    "exec::/../bin/sh",
    "exec::../../../bin/sh",
    "exec:-c id:/../../bin/sh",
    "exec:/../../bin/sh",
    "exec::/etc/passwd",
    "m/../../etc/passwd",
    "mindex:/../..",
    "7/../..\tword",
    "waissrc:/../../etc/passwd\tword",
    "ftp:localhost@/../../etc/passwd",
    "GET /0/../outside.txt",
    "GET /0/%2e%2e/outside.txt",
    "GET /1/../.. HTTP/1.0",
    "GET /0/%2e%2e/outside.txt HTTP/1.1",
    "GET /0/..%2f..%2fetc%2fpasswd HTTP/1.0",
    "HEAD /0/%2e%2e/outside.txt HTTP/1.1",
    "validate 0/../outside.txt",
    "validate 1/..",
    "validate 0/etc/passwd",
    "*nobody 0 0/../outside.txt",
    // The data tree's own password file, by every name.
    "0/etc/passwd",
    "9/etc/passwd",
    "h/etc/passwd",
    "I/etc/passwd",
    "0//etc//passwd",
    "0/etc/./passwd",
    "0/etc/../etc/passwd",
    "0/./etc/passwd",
    "0etc/passwd",
    "/etc/passwd",
    "etc/passwd",
    "R0-100-/etc/passwd",
    "m/etc/passwd",
    "1/etc",
    "1/etc\t$",
    "1/etc\t+",
    "h/etc",
    "1/sub/../etc",
    "0/pw.txt",
    "0/etc/passwd\t+",
    "0/etc/passwd\t!",
    // Links in the tree that point out of it.
    "0/abs.txt",
    "0/rel.txt",
    "1/hostetc",
    "0/hostetc/passwd",
    "0/hostetc/hosts",
    "1/sub/out",
    "0/sub/out/outside.txt",
    "0/sub/out/menud.conf",
    "1/sub/out/..",
    "9/abs.txt",
    "R0-100-/rel.txt",
    "exec::/rel.txt",
    "1/abs.txt",
    "/hostetc",
    "h/hostetc",
};

class Climbing : public Hostile {
  protected:
    void SetUp() override {
        Hostile::SetUp();
        std::string outside = site.root() + "/outside.txt";
        link(outside, "abs.txt");           // an absolute link to a file beside the tree
        link("../outside.txt", "rel.txt");  // a relative one
        link("/etc", "hostetc");            // the host's /etc
        link("../..", "sub/out");           // the directory above the tree
        link("etc/passwd", "pw.txt");       // the tree's password file under another name
        // A directory beside the tree, reached by a relative and an absolute link; names that
        // only a listing of it or of the directory above the tree would show.
        site.put_outside("canary-dir/LISTED-IN-CANARY-DIR", "OUTSIDE-SECRET in a directory\n");
        site.put_outside("LISTED-ABOVE-THE-TREE", "OUTSIDE-SECRET above\n");
        link("../../canary-dir", "sub/canary");
        link(site.root() + "/canary-dir", "cdir");
    }
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), (site.data() + "/" + name).c_str()), 0) << name;
    }
    void climb_everywhere() {
        for (const char* selector : kClimbers) {
            std::string reply = gopher_request(server.port(), std::string(selector) + "\r\n");
            for (const char* text : kForbidden)
                EXPECT_EQ(reply.find(text), std::string::npos)
                    << selector << " reached " << text << ":\n"
                    << reply;
        }
        // The root menu lists nothing that points out or at the password file.
        std::string root = gopher_request(server.port(), "\r\n");
        EXPECT_NE(root.find("0welcome.txt\t0/welcome.txt\t"), std::string::npos) << root;
        for (const char* name : {"abs.txt", "rel.txt", "pw.txt"})
            EXPECT_EQ(root.find(name), std::string::npos) << root;
        // Every client read its whole reply: each request answered once, never writing on.
        EXPECT_EQ(site.log_text().find("Client went away"), std::string::npos) << site.log_text();
        expect_healthy();
    }
};

// What no reply to a generated selector may hold: the contents and names of files outside the
// tree (and of its password file). The generator never writes these texts itself, so an
// error reply that echoes a selector cannot hold one.
const std::string kCanaries[] = {
    "OUTSIDE-SECRET",       "DATA-TREE-PASSWD",          "root:x:0:0",
    "AdminEmail:",          std::string("\x7f") + "ELF", "LISTED-ABOVE-THE-TREE",
    "LISTED-IN-CANARY-DIR",
};

constexpr uint32_t kHostileSeed = 20261225;
constexpr size_t kHostileRequests = 10000;
constexpr int kHostileClients = 16;
constexpr int kReplySeconds = 30;

// The reply to one request, read until the server closes; "(timed out)" when it sends nothing
// more for kReplySeconds, "(no connection)" when none was made.
std::string bounded_request(int port, const std::string& request) {
    int s = connect_loopback(port);
    if (s < 0) return "(no connection)";
    struct timeval limit = {kReplySeconds, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    shutdown(s, SHUT_WR);
    std::string reply;
    char buf[8192];
    for (;;) {
        ssize_t n = read(s, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) reply = "(timed out)";
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(s);
    return reply;
}

// The generated requests, sent by several clients at once; the requests whose replies hold
// a canary or never came. served counts the replies that hold a document of the tree.
std::vector<std::string> send_hostile_requests(int port, std::atomic<int>& served) {
    const std::vector<std::string> requests = hostile_requests(kHostileSeed, kHostileRequests);
    std::atomic<size_t> next{0};
    std::mutex found_lock;
    std::vector<std::string> found;
    auto client = [&] {
        for (size_t i; (i = next++) < requests.size();) {
            std::string reply = bounded_request(port, requests[i]);
            if (reply.find("Welcome to menud") != std::string::npos ||
                reply.find("line one") != std::string::npos)
                served++;
            for (const std::string& canary : kCanaries) {
                if (reply.find(canary) == std::string::npos && reply != "(timed out)" &&
                    reply != "(no connection)")
                    continue;
                std::lock_guard<std::mutex> hold(found_lock);
                found.push_back("request " + std::to_string(i) + " " +
                                ::testing::PrintToString(requests[i]) + " got " +
                                ::testing::PrintToString(reply.substr(0, 300)));
                break;
            }
        }
    };
    std::vector<std::thread> clients;
    for (int c = 0; c < kHostileClients; c++) clients.emplace_back(client);
    for (std::thread& t : clients) t.join();
    return found;
}

class GeneratedClimbing : public Climbing, public ::testing::WithParamInterface<bool> {};

// Ten thousand generated selectors of every kind, with and without chroot: none reaches
// outside the tree, the listener stays, and no child leaves a pid file or a zombie behind.
TEST_P(GeneratedClimbing, TenThousandSelectorsReachNothingOutsideTheTree) {
    bool chroot = GetParam();
    if (chroot && !running_as_root()) GTEST_SKIP() << "chroot needs root; run the tests as root";
    EXPECT_EQ(hostile_requests(kHostileSeed, 50), hostile_requests(kHostileSeed, 50));
    std::vector<std::string> options;
    if (chroot) options = {"-u", "nobody"};
    // LeakSanitizer needs /proc, which the chroot does not have.
    ASSERT_TRUE(server.start(site, options, chroot, {{"ASAN_OPTIONS", "detect_leaks=0"}}))
        << server.err();
    std::atomic<int> served{0};
    std::vector<std::string> found = send_hostile_requests(server.port(), served);
    EXPECT_TRUE(found.empty()) << found.size() << " replies, the first: " << found.front();
    // Climbing that stays inside the tree still leads somewhere.
    EXPECT_GT(served, 0);
    RecordProperty("documents_served", served.load());
    expect_healthy();
}

INSTANTIATE_TEST_SUITE_P(Roots, GeneratedClimbing, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "InAChroot" : "WithoutChroot");
                         });

TEST_F(Climbing, NoSelectorLeavesTheTreeWithoutChroot) {
    ASSERT_TRUE(server.start(site)) << server.err();
    climb_everywhere();
    // Links that stay inside the tree still work.
    link("../docs", "sub/docs");
    EXPECT_EQ(gopher_request(server.port(), "0/sub/docs/notes.txt\r\n"),
              "line one\r\nline two\r\n.\r\n");
}

TEST_F(Climbing, NoSelectorLeavesTheTreeInAChroot) {
    if (!running_as_root()) GTEST_SKIP() << "chroot needs root; run the tests as root";
    // LeakSanitizer needs /proc, which the chroot does not have.
    ASSERT_TRUE(server.start(site, {"-u", "nobody"}, true, {{"ASAN_OPTIONS", "detect_leaks=0"}}))
        << server.err();
    climb_everywhere();
}

}  // namespace
}  // namespace e2e
