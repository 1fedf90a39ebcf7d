// Pid files of the real server: cleaned at start, one per busy child, gone when a child ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

pid_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status;
    waitpid(pid, &status, 0);
    return pid;
}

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
    EXPECT_FALSE(exists(pids + "/" + stale));
    EXPECT_TRUE(exists(pids + "/3"));
    EXPECT_TRUE(exists(pids + "/notes"));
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
    std::string notes = read_file(pids + "/" + digit_names(pids)[0]);
    EXPECT_EQ(notes, "connection from localhost\n9/big.bin to localhost\n");

    // The host's rule allows two processes: a fourth request with a checked right is refused.
    EXPECT_EQ(gopher_request(server.port(), "exec::/welcome.txt\r\n"),
              "0Sorry, too busy right now..\t\terror.host\t1\r\n.\r\n");

    // Clients that go away mid-reply leave no file behind.
    for (int s : busy) close(s);
    EXPECT_TRUE(wait_until([&] { return digit_names(pids).empty(); }));
}

}  // namespace
}  // namespace e2e
