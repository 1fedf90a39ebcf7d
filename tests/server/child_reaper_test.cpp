// The listener's side of pid files: reaping a child removes the child's file from the
// watched pids directory, whatever the child did with it; a stopped child keeps its file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "server/daemon.h"
#include "server/pid_file.h"
#include "support/temp_dir.h"

namespace {

// A child that waits to be told to end; its pid file is written by the test.
pid_t waiting_child() {
    pid_t pid = fork();
    if (pid == 0) {
        pause();
        _exit(0);
    }
    return pid;
}

// The state letter of a process ('T' stopped), from /proc.
char state_of(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// Reaps until the child is gone (sig_child does not wait).
void reap(pid_t child) {
    for (int i = 0; i < 1000 && kill(child, 0) == 0; i++) {
        sig_child();
        usleep(1000);
    }
}

// The test process watches a pids directory of its own meanwhile, and no longer afterwards:
// a later test's child would otherwise take the test process for a watching parent.
class ChildReaper : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(PIDwatch(pids.path().c_str()), 0); }
    void TearDown() override { PIDunwatch(); }

    TempDir pids;
};

TEST_F(ChildReaper, AReapedChildsPidFileIsRemovedHoweverItEnded) {
    for (int sig : {SIGTERM, SIGKILL}) {
        pid_t child = waiting_child();
        std::string file = pids.write(std::to_string(child), "connection from localhost\n");
        pids.write("notes", "");
        ASSERT_EQ(kill(child, sig), 0);
        reap(child);
        EXPECT_FALSE(file_exists(file)) << sig;
        EXPECT_TRUE(file_exists(pids.at("notes")));
    }
}

TEST_F(ChildReaper, AStoppedChildKeepsItsPidFile) {
    pid_t child = waiting_child();
    std::string file = pids.write(std::to_string(child), "");
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    for (int i = 0; i < 1000 && state_of(child) != 'T'; i++) usleep(1000);
    ASSERT_EQ(state_of(child), 'T');
    sig_child();  // reports the stop, and the child is still there
    EXPECT_TRUE(file_exists(file));
    kill(child, SIGKILL);
    reap(child);
    EXPECT_FALSE(file_exists(file));
}

TEST_F(ChildReaper, OnceTheWatchEndsAReapedChildsFileStays) {
    PIDunwatch();
    pid_t child = waiting_child();
    std::string file = pids.write(std::to_string(child), "");
    ASSERT_EQ(kill(child, SIGKILL), 0);
    reap(child);
    EXPECT_TRUE(file_exists(file));
}

}  // namespace
