/*
 * Tests the ways a server process ends: its exit status, and whether the registered pid file is
 * removed. Those calls end the process, so a test runs them through run_in_child and then examines
 * the wait status and the file from outside. Inside the child, an _exit code from 50 to 99 marks a
 * step that failed or a point that should not be reached. Where the child's output matters, it
 * comes back through a pipe.
 */
#include "io/menud_exit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "io/log.h"
#include "io/unique_fd.h"
#include "io_globals_guard.h"
#include "support/temp_dir.h"

namespace {

class PidFileExit : public ::testing::Test {
  protected:
    void SetUp() override {
        pids = tmp.mkdir("pids");
        // Not the test's own pid: process 4321 gets the file "104321".
        name = std::to_string(getpid() + 100000);
        dir.reset(open(pids.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir);
        UniqueFd f(openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(f);
    }
    bool exists() const { return access((pids + "/" + name).c_str(), F_OK) == 0; }

    TempDir tmp;
    std::string pids;
    std::string name;
    UniqueFd dir;
};

void exit_on_signal(int) {
    menud_exit_from_signal(7);
}

// Everything written into the pipe, once the writing end here is closed too.
std::string read_to_end(int pipe_ends[2]) {
    // While a writing end is open anywhere, read waits for more instead of returning 0.
    close(pipe_ends[1]);
    std::string got;
    char buf[128];
    ssize_t n;
    while ((n = read(pipe_ends[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(pipe_ends[0]);
    return got;
}

// What reaches the system log, on standard error after what the process wrote there itself.
void syslog_to_stderr(int priority, const char* text) {
    std::fprintf(stderr, "syslog %d: %s\n", priority, text);
}

}  // namespace

TEST_F(PidFileExit, MenudExitRemovesTheRegisteredFileAndEndsWithTheStatus) {
    int status = run_in_child([&] {
        if (menud_register_pidfile(dir.get(), name.c_str()) != 0) _exit(50);
        // The process may work in another directory (or root) by then.
        if (chdir("/") != 0) _exit(51);
        menud_exit(3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(exists());
}

// A process that served its request ends without running destructors, but what it wrote
// through stdio still arrives and its pid file still goes.
TEST_F(PidFileExit, TheServedEndFlushesStdioAndRemovesTheFileButRunsNoDestructor) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    int status = run_in_child([&] {
        close(out[0]);
        if (menud_register_pidfile(dir.get(), name.c_str()) != 0) _exit(50);
        FILE* f = fdopen(out[1], "w");
        // Full buffering holds the text in memory, so it can reach the pipe only by a flush at the
        // end.
        if (f == nullptr || setvbuf(f, nullptr, _IOFBF, 4096) != 0) _exit(51);
        std::fputs("buffered ", f);
        struct Marker {
            FILE* f;
            ~Marker() { std::fputs("destructor ran", f); }
        };
        // Static, so an ordinary exit would run its destructor and add to the output.
        static Marker marker{f};
        menud_exit_served(4);
    });
    std::string got = read_to_end(out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(got, "buffered ");
    EXPECT_FALSE(exists());
}

TEST_F(PidFileExit, MinusOneEndsWithStatus255) {
    int status = run_in_child([&] {
        if (menud_register_pidfile(dir.get(), name.c_str()) != 0) _exit(99);
        // The system keeps the low eight bits of a status: -1 & 0xff is 255.
        menud_exit(-1);
    });
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_FALSE(exists());
}

TEST_F(PidFileExit, AnUnregisteredFileStays) {
    int status = run_in_child([&] {
        if (menud_register_pidfile(dir.get(), name.c_str()) != 0) _exit(99);
        menud_unregister_pidfile();
        menud_exit(0);
    });
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists());
}

TEST_F(PidFileExit, AChildForkedAfterTheRegistrationLeavesTheFileToItsParent) {
    int status = run_in_child([&] {
        if (menud_register_pidfile(dir.get(), name.c_str()) != 0) _exit(99);
        pid_t helper = fork();
        // The helper inherits the registration in its copy of memory, yet its exit must leave the
        // file. That is checked before the registering process ends and removes it.
        if (helper == 0) menud_exit(0);
        int hs;
        waitpid(helper, &hs, 0);
        if (!exists()) _exit(60);
        menud_exit(4);
    });
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_FALSE(exists());
}

TEST_F(PidFileExit, TheSignalSafeExitRemovesTheFileFromAHandler) {
    int status = run_in_child([&] {
        if (menud_register_pidfile(dir.get(), name.c_str()) != 0) _exit(99);
        signal(SIGUSR1, exit_on_signal);
        raise(SIGUSR1);
        // raise returns only after the handler has run, so this is reached if the handler came
        // back.
        _exit(70);
    });
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_FALSE(exists());
}

TEST_F(PidFileExit, OnlyOnePlainNameInAnOpenDirectoryCanBeRegistered) {
    int status = run_in_child([&] {
        // The limit is exclusive: a name of kPidNameMax characters is already refused.
        std::string too_long(kPidNameMax, '9');
        // Counts refusals: five names, a directory of -1 and a null name make 7, which the child
        // returns as its status.
        int bad = 0;
        for (const char* n : {"", ".", "..", "a/b", too_long.c_str()})
            bad += menud_register_pidfile(dir.get(), n) == -1;
        bad += menud_register_pidfile(-1, name.c_str()) == -1;
        bad += menud_register_pidfile(dir.get(), nullptr) == -1;
        // No refused name was registered, so exiting removes nothing.
        menud_exit(bad);
    });
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_TRUE(exists());
}

TEST_F(PidFileExit, AnAllocationThatFailsIsReportedAndEndsTheProcessWithStatus255) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    int status = run_in_child([&] {
        close(err[0]);
        // Both the message on standard error and the one from the sink go into this pipe, so the
        // text read back shows their order.
        dup2(err[1], STDERR_FILENO);
        LOGsetSyslogSink(syslog_to_stderr);
        if (menud_register_pidfile(dir.get(), name.c_str()) != 0) _exit(99);
        menud_install_out_of_memory_handler();
        if (std::get_new_handler() != menud_out_of_memory) _exit(80);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's allocator reports a failure itself and never calls the handler.
        std::get_new_handler()();
#else
        // No address space has room for 2^62 bytes, so the allocation fails and the installed
        // handler runs.
        void* p = ::operator new(static_cast<size_t>(1) << 62);
        ::operator delete(p);
#endif
        _exit(81);
    });
    std::string got = read_to_end(err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    // Standard error comes first, then the system log at priority 3, LOG_ERR.
    EXPECT_EQ(got, "Out of memory!!!\nsyslog 3: Out of memory!!!\n");
    EXPECT_FALSE(exists());
}
