// The transfer log of the real server: the shape of its lines, whole lines from children that
// log at the same moment, and the system log (reached through a socket of the test's own, in
// a mount namespace where it is /dev/log) with and without chroot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// The 24-character ctime date, the process id, the client, " : " and the message.
const std::regex kLogLine(
    "((Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}) ([1-9][0-9]*) ([^ ]*) : (.*)");

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string ctime_text(time_t t) {
    char buf[64];
    ctime_r(&t, buf);
    return std::string(buf, 24);
}

// True when date is the ctime form of a second from first to last.
bool date_between(const std::string& date, time_t first, time_t last) {
    for (time_t t = first; t <= last; t++)
        if (ctime_text(t) == date) return true;
    return false;
}

TEST(Log, EachLineIsTheCtimeDateThePidTheClientAndTheMessage) {
    Site site;
    site.put("welcome.txt", "Welcome\n");
    Server server;
    time_t first = time(nullptr);
    ASSERT_TRUE(server.start(site)) << server.err();
    ASSERT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    ASSERT_TRUE(wait_until([&] { return site.log_text().find("retrieved") != std::string::npos; }));
    time_t last = time(nullptr);

    std::string text = site.log_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    std::string listener = std::to_string(server.pid());
    std::smatch m;

    // The listening process notes its start; it has no client.
    ASSERT_TRUE(std::regex_match(lines[0], m, kLogLine)) << lines[0];
    EXPECT_TRUE(date_between(m[1], first, last)) << lines[0];
    EXPECT_EQ(m[4], listener);
    EXPECT_EQ(m[5], "");
    EXPECT_EQ(m[6], "Starting gopher server (pid " + listener + ")");

    // The child that served the request names the client by its confirmed name.
    ASSERT_TRUE(std::regex_match(lines[1], m, kLogLine)) << lines[1];
    EXPECT_TRUE(date_between(m[1], first, last)) << lines[1];
    EXPECT_NE(m[4], listener);
    EXPECT_EQ(m[5], "localhost");
    EXPECT_EQ(m[6], "retrieved file /welcome.txt");
}

TEST(Log, ChildrenLoggingAtTheSameMomentWriteWholeLines) {
    constexpr int kClients = 40;
    Site site;
    std::vector<std::string> paths;
    for (int i = 0; i < kClients; i++) {
        // Long paths make long lines, each one the path's own letter throughout.
        std::string part(200, static_cast<char>('a' + i % 26));
        std::string path = "/" + std::to_string(i) + part + "/" + part;
        site.put(path.substr(1), "x\n");
        paths.push_back(path);
    }
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    std::vector<int> clients;
    for (int i = 0; i < kClients; i++) {
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0);
        clients.push_back(s);
    }
    for (int i = 0; i < kClients; i++) {
        std::string request = "0" + paths[i] + "\r\n";
        ASSERT_EQ(send(clients[i], request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }
    for (int s : clients) {
        EXPECT_EQ(read_all(s), "x\r\n.\r\n");
        close(s);
    }
    // Besides the start line (one per start attempt), a line for each client.
    auto served = [&] {
        int n = 0;
        for (const std::string& line : lines_of(site.log_text()))
            n += line.find(" : retrieved file ") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(wait_until([&] { return served() == kClients; })) << site.log_text();
    std::vector<std::string> lines = lines_of(site.log_text());
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
    for (const std::string& path : paths) {
        int found = 0;
        for (const std::string& line : lines) found += line.ends_with(" : retrieved file " + path);
        EXPECT_EQ(found, 1) << path;
    }
}

// A datagram socket standing in for the system logger.
class FakeSyslog {
  public:
    explicit FakeSyslog(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~FakeSyslog() { close(fd_); }
    bool bound() const { return bound_; }
    // Every entry received so far, after waiting (up to 20 s) for one that matches.
    bool wait_for(const std::regex& entry) {
        return wait_until([&] {
            char buf[2048];
            ssize_t n;
            while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                entries.emplace_back(buf, static_cast<size_t>(n));
            for (const std::string& e : entries)
                if (std::regex_match(e, entry)) return true;
            return false;
        });
    }
    std::string all() const {
        std::string text;
        for (const std::string& e : entries) text += e + "\n";
        return text;
    }
    std::vector<std::string> entries;

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// In the server's process before it execs: a mount namespace of its own, whose /dev is a
// fresh tmpfs holding only a null device and the test's file (or socket) at /dev/NAME.
void private_dev_with(const std::string& name, const std::string& host_path) {
    if (unshare(CLONE_NEWNS) != 0) _exit(120);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(121);
    if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) _exit(122);
    if (mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0) _exit(123);
    chmod("/dev/null", 0666);
    std::string dev = "/dev/" + name;
    int fd = open(dev.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) _exit(124);
    close(fd);
    if (mount(host_path.c_str(), dev.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(125);
}

// An entry of the system log as the C library sends it: priority, date, identity with the
// process id, then the text.
std::regex syslog_entry(int priority, const std::string& text) {
    return std::regex(
        "<" + std::to_string(priority) +
        ">[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} menud\\[[0-9]+\\]: " + text);
}

constexpr int kDaemonInfo = 3 * 8 + 6;  // LOG_DAEMON | LOG_INFO
constexpr int kDaemonErr = 3 * 8 + 3;   // LOG_DAEMON | LOG_ERR

struct LogCase {
    const char* name;
    bool inetd;   // one process per connection, started by an inetd-style launcher
    bool chroot;  // confined, serving as nobody
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class SystemLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(SystemLog, EntriesReachTheSystemLogInEveryMode) {
    if (!running_as_root())
        GTEST_SKIP() << "a private /dev needs root (mount namespace); run the tests as root";
    const LogCase& c = GetParam();
    if (c.inetd && !have_program("socat")) GTEST_SKIP() << "socat is not installed";
    Site site;
    site.put("welcome.txt", "Welcome\n");
    TempDir sock_dir;
    std::string socket_path = sock_dir.at("log");
    FakeSyslog syslog(socket_path);
    ASSERT_TRUE(syslog.bound());
    Server server;
    server.set_launcher({}, [socket_path] { private_dev_with("log", socket_path); });
    std::vector<std::string> options = {"-l", "syslog"};
    if (c.chroot) options.insert(options.end(), {"-u", "nobody"});
    // LeakSanitizer needs /proc, which the chroot does not have.
    std::map<std::string, std::string> env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    if (c.inetd) {
        std::string command = menud_binary() + " -I -o " + site.conf();
        for (const std::string& o : options) command += " " + o;
        if (!c.chroot) command += " -c";
        command += " " + site.data();
        ASSERT_TRUE(server.start_on_free_port(inetd_launcher(command), env));
    } else {
        ASSERT_TRUE(server.start(site, options, c.chroot, env)) << server.err();
        EXPECT_TRUE(
            syslog.wait_for(syslog_entry(kDaemonInfo, " : Starting gopher server \\(pid " +
                                                          std::to_string(server.pid()) + "\\)")))
            << syslog.all();
    }
    // Served in the chroot as nobody, the entry goes through the connection made before.
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    EXPECT_TRUE(
        syslog.wait_for(syslog_entry(kDaemonInfo, "localhost : retrieved file /welcome.txt")))
        << syslog.all();
    // A client that sends nothing makes an error report: at error priority without the
    // client, and as a transfer-log entry with it.
    close(connect_loopback(server.port()));
    EXPECT_TRUE(syslog.wait_for(syslog_entry(kDaemonErr, "getcommand: readline error")))
        << syslog.all();
    EXPECT_TRUE(
        syslog.wait_for(syslog_entry(kDaemonInfo, "localhost : getcommand: readline error")))
        << syslog.all();
    // No file log was made.
    EXPECT_EQ(access(site.log().c_str(), F_OK), -1);
}

INSTANTIATE_TEST_SUITE_P(Modes, SystemLog,
                         ::testing::Values(LogCase{"Standalone", false, false},
                                           LogCase{"StandaloneChroot", false, true},
                                           LogCase{"InetdChroot", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a system logger the entries are lost; none waits on the console.
TEST(SystemLogMissing, NoEntryGoesToTheConsole) {
    if (!running_as_root())
        GTEST_SKIP() << "a private /dev needs root (mount namespace); run the tests as root";
    Site site;
    site.put("welcome.txt", "Welcome\n");
    std::string console = site.put_outside("console", "");
    Server server;
    server.set_launcher({}, [console] { private_dev_with("console", console); });
    ASSERT_TRUE(server.start(site, {"-l", "syslog"})) << server.err();
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    close(connect_loopback(server.port()));  // an error report too
    EXPECT_TRUE(wait_until([&] { return children_of(server.pid()).empty(); }));
    EXPECT_EQ(read_file(console), "");
}

// The log's name in place of the log file: the server, which opens the log as root, refuses
// a link at start and never follows one that appears later.
TEST(LogFile, ALinkInPlaceOfTheLogIsRefusedAtStartAndNeverFollowed) {
    Site site;
    site.put("welcome.txt", "Welcome\n");
    std::string victim = site.put_outside("victim", "precious\n");
    std::string link = site.root() + "/link.log";
    ASSERT_EQ(symlink("victim", link.c_str()), 0);
    HeldPort held;
    ProgramResult r = run_program(
        {menud_binary(), "-F", "-c", "-o", site.conf(), "-l", link, site.data(), held.text()}, {},
        "", 30000);
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_NE(r.err.find("The log file " + link + " is a symbolic link: refused\n"),
              std::string::npos)
        << r.err;

    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    ASSERT_EQ(unlink(site.log().c_str()), 0);
    ASSERT_EQ(symlink("victim", site.log().c_str()), 0);
    gopher_request(server.port(), "0/welcome.txt\r\n");
    EXPECT_TRUE(wait_until([&] { return children_of(server.pid()).empty(); }));
    EXPECT_EQ(read_file(victim), "precious\n");
}

// Bytes of a client that a terminal or a reader of the log would take for something else.
TEST(LogFile, ControlBytesOfAClientAreShownEscapedInTheReplyAndTheLog) {
    Site site;
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    // ESC, BEL, 0xFF (no UTF-8), DEL, a C1 control in UTF-8, and a letter that stays.
    std::string hostile =
        "/a\x1b[2Jb\x07"
        "c\xff\x7f\xc2\x9b\xc3\xa9";
    std::string shown =
        "/a\\x1B[2Jb\\x07"
        "c\\xFF\\x7F\\xC2\\x9B\xc3\xa9";
    EXPECT_EQ(gopher_request(server.port(), "0" + hostile + "\r\n"),
              "0'" + shown + "' does not exist!!\t\terror.host\t1\r\n.\r\n");
    std::string plus = gopher_request(server.port(), "0" + hostile + "\t+\r\n");
    EXPECT_TRUE(plus.starts_with("--1\r\n")) << plus;
    EXPECT_TRUE(plus.ends_with("\r\n0'" + shown + "' does not exist!!\r\n.\r\n")) << plus;
    // A line feed in the selector starts no line of its own in the log either.
    EXPECT_EQ(gopher_request(server.port(), "0/x\ry\x01z\r\n"),
              "0'/x y\\x01z' does not exist!!\t\terror.host\t1\r\n.\r\n");
    ASSERT_TRUE(wait_until([&] { return lines_of(site.log_text()).size() >= 4; }))
        << site.log_text();
    std::string log = site.log_text();
    EXPECT_NE(log.find(shown), std::string::npos) << log;
    EXPECT_NE(log.find("/x\\x0Dy\\x01z"), std::string::npos) << log;
    for (const std::string& line : lines_of(log)) {
        EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
        for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7f && c != 0xff) << line;
    }
}

}  // namespace
}  // namespace e2e
