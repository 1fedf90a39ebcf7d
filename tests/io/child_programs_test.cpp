// Programs in groups of their own: waits for them watch the client and the deadline, and
// every way of ending one stops what it started too.
#include "io/child_programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "io/client_deadline.h"
#include "io/file_stream.h"
#include "io/process_stream.h"

namespace {

// True once the process has ended (waited for by a pidfd, whoever its parent is).
bool ends(int pidfd) {
    struct pollfd p = {pidfd, POLLIN, 0};
    return poll(&p, 1, 60000) == 1;
}

int pidfd_of(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// A shell that leaves "sleep 600" running in its group, prints its id, then runs `rest`.
FileStreamPtr start_with_member(const std::string& rest) {
    std::string script = "sleep 600 >/dev/null & echo $!; " + rest;
    return FIOopenProcess("/bin/sh", {"sh", "-c", script}, "r");
}

// The first line of the stream, as a process id (-1 when there is none).
pid_t first_pid(FileStream& s) {
    char line[64];
    if (s.readline(line, sizeof line) <= 0) return -1;
    return static_cast<pid_t>(std::atol(line));
}

class ChildPrograms : public ::testing::Test {
  protected:
    void TearDown() override {
        set_client_deadline(0);
        program_watch_client(-1);
        program_watch_listener(0);
    }
};

TEST_F(ChildPrograms, TheDeadlineEndsTheWaitAndStopsTheProgramWithItsGroup) {
    FileStreamPtr s = start_with_member("exec sleep 600");
    ASSERT_TRUE(s);
    pid_t member = first_pid(*s);
    ASSERT_GT(member, 0);
    int leader_fd = pidfd_of(s->pid), member_fd = pidfd_of(member);
    ASSERT_GE(member_fd, 0);
    set_client_deadline(1);
    char c;
    EXPECT_EQ(s->readbuf(&c, 1), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(FIOclose(std::move(s)), SIGTERM);
    EXPECT_TRUE(ends(leader_fd));
    EXPECT_TRUE(ends(member_fd));
    EXPECT_EQ(programs_running(), 0);
    close(leader_fd);
    close(member_fd);
}

TEST_F(ChildPrograms, AClientThatHangsUpEndsTheWaitAndClosingStopsTheGroup) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    program_watch_client(sv[0]);
    FileStreamPtr s = start_with_member("exec sleep 600");
    ASSERT_TRUE(s);
    pid_t member = first_pid(*s);
    int member_fd = pidfd_of(member);
    ASSERT_GE(member_fd, 0);
    close(sv[1]);
    char c;
    EXPECT_EQ(s->readbuf(&c, 1), -1);
    EXPECT_EQ(errno, ECONNRESET);
    // The program ended by a signal; its group is what counts.
    (void)FIOclose(std::move(s));
    EXPECT_TRUE(ends(member_fd));
    close(member_fd);
    close(sv[0]);
}

TEST_F(ChildPrograms, OnlyAHangUpAfterTheRequestCountsAsTheClientGoing) {
    enum Client { kOpen, kHalfClosedBefore, kHalfClosedAfter, kClosedAfter };
    const struct {
        Client client;
        ProgramWait want;
    } cases[] = {
        {kOpen, ProgramWait::kReady},
        // A client that ended its sending side with its request still reads the reply.
        {kHalfClosedBefore, ProgramWait::kReady},
        {kHalfClosedAfter, ProgramWait::kClientGone},
        {kClosedAfter, ProgramWait::kClientGone},
    };
    for (const auto& c : cases) {
        int sv[2], ends_of_pipe[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        ASSERT_EQ(pipe(ends_of_pipe), 0);
        ASSERT_EQ(write(ends_of_pipe[1], "x", 1), 1);  // the program's output is there
        if (c.client == kHalfClosedBefore) shutdown(sv[1], SHUT_WR);
        program_watch_client(sv[0]);
        if (c.client == kHalfClosedAfter) shutdown(sv[1], SHUT_WR);
        if (c.client == kClosedAfter) close(sv[1]);
        EXPECT_EQ(program_wait(ends_of_pipe[0], POLLIN), c.want) << c.client;
        program_watch_client(-1);
        if (c.client != kClosedAfter) close(sv[1]);
        for (int fd : {sv[0], ends_of_pipe[0], ends_of_pipe[1]}) close(fd);
    }
}

// The listener is looked at when a wait first needs it: one that is no longer this process's
// parent by then has ended, and the wait ends at once.
TEST_F(ChildPrograms, AWaitEndsWhenTheListenerHasEndedAndNotWhileItRuns) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    set_client_deadline(60);  // a watch that failed would wait for nothing
    for (pid_t listener : {getppid(), gone}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        bool running = listener != gone;
        if (running) {
            ASSERT_EQ(write(out[1], "x", 1), 1);  // what the wait is for is there
        }
        program_watch_listener(listener);
        EXPECT_EQ(program_wait(out[0], POLLIN),
                  running ? ProgramWait::kReady : ProgramWait::kListenerGone);
        close(out[0]);
        close(out[1]);
    }
}

TEST_F(ChildPrograms, AProgramThatKeepsRunningAfterItsOutputEndsIsStoppedWhenClosed) {
    // The output ends (stdout closed) but the program goes on.
    FileStreamPtr s = start_with_member("exec >&-; exec sleep 600");
    ASSERT_TRUE(s);
    pid_t member = first_pid(*s);
    int leader_fd = pidfd_of(s->pid), member_fd = pidfd_of(member);
    char c;
    EXPECT_EQ(s->readbuf(&c, 1), 0);
    EXPECT_EQ(FIOclose(std::move(s)), SIGTERM);
    EXPECT_TRUE(ends(leader_fd));
    EXPECT_TRUE(ends(member_fd));
    close(leader_fd);
    close(member_fd);
}

TEST_F(ChildPrograms, TheEndOfTheProcessStopsEveryProgramItStarted) {
    std::vector<int> watched;
    std::vector<FileStreamPtr> streams;
    for (int i = 0; i < 2; i++) {
        FileStreamPtr s = start_with_member("exec sleep 600");
        ASSERT_TRUE(s);
        watched.push_back(pidfd_of(s->pid));
        watched.push_back(pidfd_of(first_pid(*s)));
        streams.push_back(std::move(s));
    }
    EXPECT_EQ(programs_running(), 2);
    programs_stop_all();  // what menud_exit and the fatal signals do
    EXPECT_EQ(programs_running(), 0);
    for (int fd : watched) {
        EXPECT_TRUE(ends(fd));
        close(fd);
    }
    for (FileStreamPtr& s : streams) s->pid = -1;  // reaped already
}

}  // namespace
