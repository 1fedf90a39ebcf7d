// Pid files of the real server: cleaned at start, one per busy child, gone when a child ends.
#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "support/child_process.h"

namespace e2e {
namespace {

class PidFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        pids = site.root() + "/pids";
        site.put_outside("pids/.keep", "");
        site.put("welcome.txt", "Welcome\n");
        site.configure("PIDS_Directory: " + pids + "\n" +
                       "Access: 127.0.0.1 browse,read,search,ftp 2\n");
    }
    Site site;
    std::string pids;
};

TEST_F(PidFiles, StartingRemovesOnlyTheFilesOfDeadProcesses) {
    std::string stale = std::to_string(dead_pid());
    for (const std::string& name : {stale, std::string("3"), std::string("notes")})
        site.put_outside("pids/" + name, "");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    EXPECT_FALSE(file_exists(pids + "/" + stale));
    EXPECT_TRUE(file_exists(pids + "/3"));
    EXPECT_TRUE(file_exists(pids + "/notes"));
}

TEST_F(PidFiles, BusyChildrenAreCountedAndEveryChildRemovesItsFile) {
    site.put("big.bin", std::string(32 << 20, 'b'));
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    EXPECT_TRUE(wait_until([&] { return digit_names(pids).empty(); }));

    // Three children stuck writing replies nobody reads.
    std::vector<int> busy;
    for (int i = 0; i < 3; i++) {
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0);
        std::string request = "9/big.bin\r\n";
        ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        busy.push_back(s);
    }
    ASSERT_TRUE(wait_until([&] { return digit_names(pids).size() == 3; }));
    // The second note follows the file's creation: wait for it rather than race it.
    const std::string notes = "connection from localhost\n9/big.bin to localhost\n";
    std::string first = pids + "/" + digit_names(pids)[0];
    EXPECT_TRUE(wait_until([&] { return read_file(first) == notes; })) << read_file(first);

    // The host's rule allows two processes: a fourth request with a checked right is refused.
    EXPECT_EQ(gopher_request(server.port(), "exec::/welcome.txt\r\n"),
              "0Sorry, too busy right now..\t\terror.host\t1\r\n.\r\n");

    // Clients that go away mid-reply leave no file behind.
    for (int s : busy) close(s);
    EXPECT_TRUE(wait_until([&] { return digit_names(pids).empty(); }));
}

// A user who may write the pids directory (every script runs as one) plants entries named
// after the coming process ids: relative symbolic links, which resolve from the pids
// directory, and hard links. The server, in a pid namespace of its own so that those ids are
// known, writes through none of them.
TEST_F(PidFiles, EntriesPlantedUnderComingIdsAreReplacedNeverWrittenThrough) {
    if (!running_as_root() || !have_program("unshare"))
        GTEST_SKIP() << "a pid namespace needs root and unshare";
    constexpr int kFirstPlanted = 3;  // 1 is the namespace's shell, 2 the listener
    constexpr int kPlanted = 200;
    constexpr int kRequests = 3;
    site.configure("PIDS_Directory: " + pids + "\n");
    std::string soft = site.put_outside("soft-victim", "precious\n");
    std::string hard = site.put_outside("hard-victim", "precious\n");
    Server server;
    server.set_launcher({"unshare", "--pid", "--fork", "--kill-child", "--", "/bin/sh", "-c",
                         "\"$@\" & wait", "sh"});
    ASSERT_TRUE(server.start(site)) << server.err();
    for (int pid = kFirstPlanted; pid < kFirstPlanted + kPlanted; pid++) {
        std::string name = pids + "/" + std::to_string(pid);
        int rc = pid % 2 != 0 ? symlink("../soft-victim", name.c_str())
                              : link(hard.c_str(), name.c_str());
        ASSERT_EQ(rc, 0) << name;
    }
    for (int i = 0; i < kRequests; i++)
        EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    // Each child took the place of a planted entry, and its file went when it ended.
    EXPECT_TRUE(wait_until([&] { return digit_names(pids).size() == kPlanted - kRequests; }))
        << digit_names(pids).size();
    EXPECT_EQ(read_file(soft), "precious\n");
    EXPECT_EQ(read_file(hard), "precious\n");
}

// The pids directory lies outside the chroot: a serving process, which runs programs as
// another user, holds no descriptor of it once its file is made.
TEST_F(PidFiles, AServingProcessKeepsNoDescriptorOfThePidsDirectory) {
    site.put("big.bin", std::string(32 << 20, 'b'));
    bool chroot = running_as_root();
    std::vector<std::string> options;
    if (chroot) options = {"-u", "nobody"};
    Server server;
    // LeakSanitizer needs /proc, which the chroot does not have.
    ASSERT_TRUE(server.start(site, options, chroot, {{"ASAN_OPTIONS", "detect_leaks=0"}}))
        << server.err();
    int s = connect_loopback(server.port());
    ASSERT_GE(s, 0);
    std::string request = "9/big.bin\r\n";
    ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string file;
    // The last note is written after the file was made.
    ASSERT_TRUE(wait_until([&] {
        std::vector<std::string> names = digit_names(pids);
        if (names.size() == 1) file = names[0];
        return !file.empty() && read_file(pids + "/" + file).find(" to ") != std::string::npos;
    }));
    char real[PATH_MAX];
    ASSERT_NE(realpath(pids.c_str(), real), nullptr);
    std::string fds = "/proc/" + file + "/fd";
    DIR* d = opendir(fds.c_str());
    ASSERT_NE(d, nullptr);
    int seen = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        seen++;
        char target[PATH_MAX];
        ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0) {
            EXPECT_NE(std::string(target, static_cast<size_t>(n)), real) << e->d_name;
        }
    }
    closedir(d);
    EXPECT_GT(seen, 2);
    close(s);
    EXPECT_TRUE(wait_until([&] { return digit_names(pids).empty(); }));
}

}  // namespace
}  // namespace e2e
