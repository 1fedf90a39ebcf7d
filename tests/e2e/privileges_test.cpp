// menud run by a user without root (nobody, when the tests run as root): what it refuses to
// do, what listing mode says when it cannot change its root, the entries it cannot read, and
// the serve command that needs no root at all.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "example_site_server.h"

namespace e2e {
namespace {

// The effective user of a running process.
uid_t owner_of_process(pid_t pid) {
    struct stat st;
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 ? st.st_uid : 0;
}

// The user unprivileged() runs programs as.
uid_t unprivileged_uid() {
    if (!running_as_root()) return getuid();
    struct passwd* pw = getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : 0;
}

class Unprivileged : public ::testing::Test {
  protected:
    void SetUp() override {
        if (running_as_root() && !have_program("setpriv"))
            GTEST_SKIP() << "setpriv is needed to run menud as nobody";
        site.put("open.txt", "anyone may read this\n");
        site.put("closed.txt", "nobody may read this\n", 0);
        site.open_log_to_everyone();
    }
    // menud started without root, with these arguments.
    ProgramResult menud(const std::vector<std::string>& args, const std::string& program = "") {
        std::vector<std::string> argv = {program.empty() ? menud_binary() : program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(unprivileged(argv), {}, "", 30000);
    }
    Site site;
};

TEST_F(Unprivileged, ChrootWithoutRootIsRefusedBeforeServing) {
    HeldPort held;
    ProgramResult r = menud({"-F", "-o", site.conf(), site.data(), held.text()});
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_NE(r.err.find("Menud uses the privileged call chroot().  Please become root.\n"),
              std::string::npos)
        << r.err;
}

TEST_F(Unprivileged, AnotherUserWithMinusUNeedsRoot) {
    HeldPort held;
    ProgramResult r =
        menud({"-F", "-c", "-u", "root", "-o", site.conf(), site.data(), held.text()});
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_EQ(r.out, "Need to be root to use -u\n");
}

TEST_F(Unprivileged, ListingModeThatCannotChangeItsRootSaysDataDirDisappeared) {
    TempDir bin;
    chmod(bin.path().c_str(), 0755);
    std::string menuls = bin.at("menuls");
    ASSERT_EQ(symlink(menud_binary().c_str(), menuls.c_str()), 0);
    ProgramResult r = menud({"-o", site.conf(), site.data()}, menuls);
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_EQ(r.out, "0Data_Dir dissappeared!\t\terror.host\t1\r\n.\r\n");
}

// The README's serve command: the example tree (a copy of it: a test never writes into the
// source tree) with the example configuration, in the foreground, without chroot and without
// root.
TEST_F(Unprivileged, TheServeCommandServesTheExampleTreeWithoutRoot) {
    ExampleSite example;
    std::string data = example.data("");
    data.pop_back();
    Server server;
    server.set_launcher(unprivileged({}));
    ASSERT_TRUE(server.start_on_free_port([&](int port) {
        return std::vector<std::string>{menud_binary(),
                                        "-F",
                                        "-c",
                                        "-o",
                                        std::string(MENUD_SOURCE_DIR) + "/examples/menud.conf",
                                        data,
                                        std::to_string(port)};
    })) << server.err();
    int port = server.port();
    EXPECT_NE(server.out().find("Not using chroot() - be careful\n"), std::string::npos);
    EXPECT_EQ(owner_of_process(server.pid()), unprivileged_uid());
    if (!have_program("curl")) GTEST_SKIP() << "curl is not installed";
    std::string url = "gopher://127.0.0.1:" + std::to_string(port);
    ProgramResult menu = curl(url + "/");
    EXPECT_EQ(menu.exit_code(), 0) << menu.err;
    EXPECT_TRUE(menu.out.ends_with("\r\n.\r\n")) << menu.out;
    // The first text document the menu lists on this server is served too.
    std::string here = "\tlocalhost\t" + std::to_string(port) + "\t";
    std::istringstream lines(menu.out);
    std::string line, selector;
    while (selector.empty() && std::getline(lines, line)) {
        size_t tab = line.find('\t');
        if (line[0] == '0' && tab != std::string::npos && line.find(here) != std::string::npos)
            selector = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    }
    ASSERT_FALSE(selector.empty()) << menu.out;
    ProgramResult text = curl(url + "/0" + selector);
    EXPECT_EQ(text.exit_code(), 0) << text.err;
    EXPECT_GT(text.out.size(), 5u);
    EXPECT_TRUE(text.out.ends_with("\r\n.\r\n")) << text.out;
}

// The same serve command on a tree of the test's own. Entries it cannot read, and entries
// that are neither file nor directory, are left out of menus.
TEST_F(Unprivileged, AServerWithoutRootListsAndServesOnlyWhatItMayRead) {
    ASSERT_EQ(mkfifo((site.data() + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("missing.txt", (site.data() + "/dangling.txt").c_str()), 0);
    Server server;
    server.set_launcher(unprivileged({}));
    ASSERT_TRUE(server.start(site)) << server.err();
    EXPECT_EQ(owner_of_process(server.pid()), unprivileged_uid());
    std::string port = std::to_string(server.port());
    EXPECT_EQ(gopher_request(server.port(), "\r\n"),
              "0open.txt\t0/open.txt\tlocalhost\t" + port + "\t+\r\n.\r\n");
    EXPECT_EQ(gopher_request(server.port(), "0/open.txt\r\n"), "anyone may read this\r\n.\r\n");
    EXPECT_EQ(gopher_request(server.port(), "0/closed.txt\r\n").find("nobody may read"),
              std::string::npos);
    EXPECT_NE(site.log_text().find(" : retrieved file /open.txt\n"), std::string::npos)
        << site.log_text();
}

// A directory it may search but not read still leads to the directories below it, for a
// Gopher+ client too (whose view is looked up in the menu of the directory above).
TEST_F(Unprivileged, ADirectoryBelowOneThatCannotBeReadIsListedForEveryClient) {
    site.put("hidden/pub/file.txt", "below\n");
    std::string hidden = site.data() + "/hidden";
    ASSERT_EQ(chmod(hidden.c_str(), 0111), 0);
    struct Reopen {  // so that the tree can be removed
        std::string path;
        ~Reopen() { chmod(path.c_str(), 0755); }
    } reopen{hidden};
    Server server;
    server.set_launcher(unprivileged({}));
    ASSERT_TRUE(server.start(site, {"-C"})) << server.err();
    std::string menu = "0file.txt\t0/hidden/pub/file.txt\tlocalhost\t" +
                       std::to_string(server.port()) + "\t+\r\n.\r\n";
    EXPECT_EQ(gopher_request(server.port(), "1/hidden/pub\r\n"), menu);
    EXPECT_EQ(gopher_request(server.port(), "1/hidden/pub\t+\r\n"), "+-1\r\n" + menu);
}

}  // namespace
}  // namespace e2e
