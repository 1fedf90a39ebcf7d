// The ways menud runs: behind an inetd-style launcher, as a detached daemon, in listing mode,
// and as root inside a chroot serving as nobody.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

std::string proc_link(pid_t pid, const std::string& what) {
    char target[256];
    std::string link = "/proc/" + std::to_string(pid) + "/" + what;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// The value of a line of /proc/PID/status ("Uid", "Groups" ...).
std::string status_field(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    }
    return "";
}

class Modes : public ::testing::Test {
  protected:
    void SetUp() override { site.put("welcome.txt", "Welcome to menud\n"); }
    std::string root_line(int port) const {
        return "0welcome.txt\t0/welcome.txt\tlocalhost\t" + std::to_string(port) + "\t+\r\n";
    }
    Site site;
};

TEST_F(Modes, InetdModeServesTheConnectionOnItsStandardDescriptors) {
    if (!have_program("socat")) GTEST_SKIP() << "socat is not installed";
    Server launcher;
    std::string command = menud_binary() + " -I -c -o " + site.conf() + " " + site.data();
    ASSERT_TRUE(launcher.start_on_free_port(inetd_launcher(command)));
    int port = launcher.port();
    // The port announced is the local port of the connection.
    EXPECT_EQ(gopher_request(port, "\r\n"), root_line(port) + ".\r\n");
    EXPECT_EQ(gopher_request(port, "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
}

TEST_F(Modes, InetdModeServesAConnectionThatIsNotASocket) {
    // Launchers and tests may hand over a file open for both directions, or two pipes; the
    // port announced is then the one given.
    TempDir io;
    std::string conn = io.write("conn", "\r\n");
    std::string menud = "exec " + menud_binary() + " -I -c -o " + site.conf() + " " + site.data();
    ProgramResult file = run_program({"sh", "-c", menud + " 999 <>" + conn + " >&0"});
    EXPECT_EQ(file.exit_code(), 0) << file.err << site.log_text();
    EXPECT_EQ(read_file(conn), "\r\n" + root_line(999) + ".\r\n");
    ProgramResult pipes =
        run_program({"sh", "-c", "printf '0/welcome.txt\\r\\n' | " + menud + " 999 | cat"});
    EXPECT_EQ(pipes.out, "Welcome to menud\r\n.\r\n") << site.log_text();
}

TEST_F(Modes, WhileAccessRulesAreOnAConnectionWithoutAPeerAddressIsRefused) {
    // No rule can be applied to a client whose address cannot be read, not even a default.
    site.configure("BummerMsg: Not from here\nAccess: default browse,read\n");
    TempDir io;
    std::string conn = io.write("conn", "0/welcome.txt\r\n");
    std::string menud = "exec " + menud_binary() + " -I -c -o " + site.conf() + " " + site.data();
    ProgramResult r = run_program({"sh", "-c", menud + " 999 <>" + conn + " >&0"});
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(read_file(conn), "0/welcome.txt\r\n0Not from here\t\terror.host\t1\r\n.\r\n");
    EXPECT_NE(site.log_text().find("Denied access for 0/welcome.txt\n"), std::string::npos)
        << site.log_text();
}

TEST_F(Modes, TheDefaultModeDetachesAndTheListenerIsStoppedByItsPid) {
    Server daemon;
    ASSERT_TRUE(daemon.start_on_free_port([&](int port) {
        return std::vector<std::string>{menud_binary(), "-c",        "-o",
                                        site.conf(),    site.data(), std::to_string(port)};
    }));
    int port = daemon.port();
    pid_t listener = daemon.pid();
    ASSERT_GT(listener, 0);
    EXPECT_NE(getpid(), std::stoi(status_field(listener, "PPid")));
    for (int fd = 0; fd < 3; fd++)
        EXPECT_EQ(proc_link(listener, "fd/" + std::to_string(fd)), "/dev/null") << fd;
    EXPECT_EQ(gopher_request(port, "\r\n"), root_line(port) + ".\r\n");
    daemon.stop();
    EXPECT_TRUE(wait_until([&] { return listener_of_port(port) < 0; }));
}

// What the server's starter leaves it: a descriptor that is not close-on-exec, and a mask
// that lets everyone write what is created.
TEST_F(Modes, NoInheritedDescriptorSurvivesStartAndProgramsCreateFilesWithMask022) {
    constexpr int kStray = 251;
    site.put("report", "#!/bin/sh\numask\n[ -e /proc/$$/fd/251 ] && echo inherited\n", 0755);
    std::string stray = site.put_outside("stray", "");
    auto leave_stray = [stray] {
        int fd = open(stray.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, kStray) != kStray) _exit(120);
        umask(0);
    };
    Server daemon;
    daemon.set_launcher({}, leave_stray);
    ASSERT_TRUE(daemon.start_on_free_port([&](int port) {
        return std::vector<std::string>{menud_binary(), "-c",        "-o",
                                        site.conf(),    site.data(), std::to_string(port)};
    }));
    int port = daemon.port();
    EXPECT_EQ(proc_link(daemon.pid(), "fd/" + std::to_string(kStray)), "");
    EXPECT_EQ(gopher_request(port, "0/report\r\n"), "0022\r\n.\r\n");

    // In the foreground too; there the mask is the one the server was started with.
    Server foreground;
    foreground.set_launcher({}, leave_stray);
    ASSERT_TRUE(foreground.start(site)) << foreground.err();
    EXPECT_EQ(proc_link(foreground.pid(), "fd/" + std::to_string(kStray)), "");
    EXPECT_EQ(gopher_request(foreground.port(), "0/report\r\n").find("inherited"),
              std::string::npos);
}

TEST_F(Modes, ListingModeWritesTheRootMenuToStandardOutput) {
    TempDir bin;
    std::string menuls = bin.at("menuls");
    ASSERT_EQ(symlink(menud_binary().c_str(), menuls.c_str()), 0);
    ProgramResult r = run_program({menuls, "-c", "-o", site.conf(), site.data()});
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, root_line(70) + ".\r\n");
}

TEST_F(Modes, ListingModeWithoutItsDataDirectorySaysDataDirDisappeared) {
    TempDir bin;
    std::string menuls = bin.at("menuls");
    ASSERT_EQ(symlink(menud_binary().c_str(), menuls.c_str()), 0);
    ProgramResult r = run_program({menuls, "-c", "-o", site.conf(), site.data() + "/missing"});
    EXPECT_EQ(r.exit_code(), 255) << r.err;
    EXPECT_EQ(r.out, "0Data_Dir dissappeared!\t\terror.host\t1\r\n.\r\n");
}

TEST_F(Modes, AsRootTheServerIsConfinedToTheDataTreeAndServesAsNobody) {
    if (getuid() != 0) GTEST_SKIP() << "chroot and -u need root; run the tests as root";
    struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    std::string outside = site.put_outside("outside.txt", "outside the tree\n");
    ASSERT_EQ(symlink(outside.c_str(), (site.data() + "/link.txt").c_str()), 0);
    site.put("private.txt", "root only\n", 0600);
    site.put("big.bin", std::string(32 << 20, 'b'));

    Server server;
    // LeakSanitizer needs /proc, which the chroot does not have.
    ASSERT_TRUE(server.start(site, {"-u", "nobody"}, true, {{"ASAN_OPTIONS", "detect_leaks=0"}}))
        << server.err();
    EXPECT_NE(server.out().find("Running as user 'nobody'\n"), std::string::npos);
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    // An absolute link resolves inside the tree, where nothing has that name.
    EXPECT_EQ(gopher_request(server.port(), "0/link.txt\r\n").find("outside the tree"),
              std::string::npos);
    EXPECT_EQ(gopher_request(server.port(), "0/private.txt\r\n").find("root only"),
              std::string::npos);

    // A child kept busy with a reply the client does not read shows its identity.
    int busy = connect_loopback(server.port());
    ASSERT_GE(busy, 0);
    std::string request = "9/big.bin\r\n";
    ASSERT_EQ(send(busy, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // The child serving this connection (an earlier one may still be ending).
    pid_t child = -1;
    ASSERT_TRUE(wait_until([&] { return (child = server_of_connection(busy, server.pid())) > 0; }));
    std::string ids = std::to_string(uid);
    EXPECT_TRUE(wait_until([&] {
        std::istringstream uids(status_field(child, "Uid"));
        std::string u;
        uids >> u;
        return u == ids;
    }));
    std::istringstream uids(status_field(child, "Uid")), gids(status_field(child, "Gid"));
    for (int i = 0; i < 4; i++) {
        uid_t u = 0;
        gid_t g = 0;
        uids >> u;
        gids >> g;
        EXPECT_EQ(u, uid) << i;
        EXPECT_EQ(g, gid) << i;
    }
    std::istringstream groups(status_field(child, "Groups"));
    gid_t g;
    while (groups >> g) EXPECT_EQ(g, gid);
    EXPECT_EQ(proc_link(child, "root"), site.data());
    close(busy);
}

}  // namespace
}  // namespace e2e
