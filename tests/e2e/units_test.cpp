// The service units and the inetd line of packaging/, run as they stand (their command lines,
// with this build's binary and a test site put in): the standalone unit serves a socket
// passed by socket activation, the per-connection unit and the inetd line serve one
// connection each, and systemd finds nothing wrong with the units.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

std::string packaging(const std::string& name) {
    return std::string(MENUD_SOURCE_DIR) + "/packaging/" + name;
}

// The words of the first line of the file that begins with prefix (the prefix removed).
std::vector<std::string> line_words(const std::string& file, const std::string& prefix) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream words(line.substr(prefix.size()));
        std::vector<std::string> out;
        std::string w;
        while (words >> w) out.push_back(w);
        return out;
    }
    return {};
}

// A command line of packaging/ for this build and the test site: the installed binary, the
// configuration, the data directory, the log and the port replaced. Without root there is no
// chroot and no -u.
std::vector<std::string> for_the_test(std::vector<std::string> words, const Site& site, int port) {
    std::vector<std::string> out;
    for (size_t i = 0; i < words.size(); i++) {
        std::string w = words[i];
        if (w == "@SBINDIR@/menud") w = menud_binary();
        if (w == "/opt/lib/gopher/menud.conf") w = site.conf();
        if (w == "/srv/gopher") w = site.data();
        if (w == "/var/log/menud/menud.log") w = site.log();
        if (w == "70" && i + 1 == words.size()) w = std::to_string(port);
        if (w == "-u" && !running_as_root()) {
            out.push_back("-c");
            i++;
            continue;
        }
        out.push_back(w);
    }
    return out;
}

// LeakSanitizer needs /proc, which the chroot does not have.
const std::map<std::string, std::string> kEnv = {{"ASAN_OPTIONS", "detect_leaks=0"}};

class Units : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("welcome.txt", "Welcome\n");
        site.open_log_to_everyone();
    }
    std::string root_menu() const {
        return "0welcome.txt\t0/welcome.txt\tlocalhost\t" + std::to_string(server.port()) +
               "\t+\r\n.\r\n";
    }
    // Starts the unit's command line behind systemd-socket-activate with these options,
    // listening on a free loopback port.
    bool start_activated(const std::vector<std::string>& options,
                         const std::vector<std::string>& exec) {
        return server.start_on_free_port(
            [&](int port) {
                std::vector<std::string> argv = {"systemd-socket-activate"};
                argv.insert(argv.end(), options.begin(), options.end());
                argv.push_back("-l");
                argv.push_back("127.0.0.1:" + std::to_string(port));
                for (const std::string& w : for_the_test(exec, site, port)) argv.push_back(w);
                return argv;
            },
            kEnv);
    }
    Site site;
    Server server;
};

TEST_F(Units, TheStandaloneUnitServesASocketPassedBySocketActivation) {
    if (!have_program("systemd-socket-activate")) GTEST_SKIP() << "no systemd-socket-activate";
    std::vector<std::string> exec = line_words(packaging("menud.service.in"), "ExecStart=");
    ASSERT_FALSE(exec.empty());
    ASSERT_TRUE(start_activated({}, exec)) << server.err();
    int port = server.port();
    // The launcher execs the server at the first connection, in its own process.
    EXPECT_EQ(gopher_request(port, "\r\n"), root_menu());
    EXPECT_EQ(gopher_request(port, "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    EXPECT_EQ(listener_of_port(port), server.pid());
    EXPECT_NE(server.out().find("Port is " + std::to_string(port) + "\n"), std::string::npos)
        << server.out();
}

TEST_F(Units, TheSocketUnitStartsThePerConnectionUnitInInetdMode) {
    if (!have_program("systemd-socket-activate")) GTEST_SKIP() << "no systemd-socket-activate";
    EXPECT_EQ(line_words(packaging("menud.socket"), "Accept="), std::vector<std::string>{"yes"});
    EXPECT_EQ(line_words(packaging("menud.socket"), "ListenStream="),
              std::vector<std::string>{"70"});
    std::vector<std::string> exec = line_words(packaging("menud@.service.in"), "ExecStart=");
    ASSERT_FALSE(exec.empty());
    ASSERT_TRUE(start_activated({"--inetd", "-a"}, exec)) << server.err();
    int port = server.port();
    EXPECT_EQ(gopher_request(port, "\r\n"), root_menu());
    EXPECT_EQ(gopher_request(port, "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
}

TEST_F(Units, SystemdFindsNothingWrongWithTheUnits) {
    if (!have_program("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
    TempDir dir;
    std::vector<std::string> argv = {"systemd-analyze", "verify", "--man=no"};
    for (const std::string name : {"menud.service", "menud@.service", "menud.socket"}) {
        std::string text = read_file(packaging(name) + (name == "menud.socket" ? "" : ".in"));
        std::string bindir = menud_binary().substr(0, menud_binary().rfind('/'));
        for (size_t at; (at = text.find("@SBINDIR@")) != std::string::npos;)
            text.replace(at, 9, bindir);
        std::ofstream(dir.at(name)) << text;
        argv.push_back(dir.at(name));
    }
    ProgramResult r = run_program(argv);
    EXPECT_EQ(r.exit_code(), 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

// inetd writes /run/inetd.pid: it runs with a /run of its own.
void private_run() {
    if (unshare(CLONE_NEWNS) != 0) _exit(127);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(127);
    if (mount("tmpfs", "/run", "tmpfs", 0, "size=1m") != 0) _exit(127);
}

TEST_F(Units, TheInetdLineServesEachConnectionUnderOpenbsdInetd) {
    if (!running_as_root()) GTEST_SKIP() << "inetd starts its services as a user: run as root";
    if (access("/usr/sbin/inetd", X_OK) != 0) GTEST_SKIP() << "openbsd-inetd is not installed";
    std::vector<std::string> fields;
    std::ifstream in(packaging("inetd.conf.in"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        for (std::string w; words >> w;) fields.push_back(w);
    }
    ASSERT_GE(fields.size(), 7u);
    EXPECT_EQ(fields[0], "gopher");

    server.set_launcher({}, private_run);
    ASSERT_TRUE(server.start_on_free_port(
        [&](int port) {
            std::vector<std::string> service = fields;
            service[0] = "127.0.0.1:" + std::to_string(port);
            std::string line;
            for (const std::string& f : for_the_test(service, site, port)) line += f + " ";
            std::string conf = site.put_outside("inetd.conf", line + "\n");
            // -i: in the foreground; -E: the environment reaches menud.
            return std::vector<std::string>{"/usr/sbin/inetd", "-i", "-E", conf};
        },
        kEnv))
        << server.err();
    EXPECT_EQ(gopher_request(server.port(), "\r\n"), root_menu());
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
}

}  // namespace
}  // namespace e2e
