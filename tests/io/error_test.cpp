/*
 * Checks the error reports through two outlets, a transfer log in a temporary directory and a
 * replaceable syslog sink. Reports that end the process run in a child, and the parent then
 * examines its exit status and the log it left behind. err_ret comes back to its caller, so it
 * runs in the test process, where the sink stores its text in globals.
 */
#include "io/error.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "io/log.h"
#include "io/menud_exit.h"
#include "io_globals_guard.h"
#include "support/temp_dir.h"

namespace {

int g_priority = -1;
std::string g_text;

void capture_syslog(int priority, const char* text) {
    g_priority = priority;
    g_text = text;
}

// The message part of the only line of a transfer log.
std::string logged_message(const std::string& log) {
    size_t sep = log.find(" : ");
    if (sep == std::string::npos || log.empty() || log.back() != '\n') return "<no line>";
    // Skips the three characters of the separator and drops the final line feed, which makes four
    // in all. Trailing spaces survive, and one test depends on that.
    return log.substr(sep + 3, log.size() - sep - 4);
}

class ErrorReports : public ::testing::Test {
  protected:
    void SetUp() override { log = tmp.at("log"); }
    // In a child: logs to the file, then runs body.
    template <typename Body>
    int child(Body body) {
        // The log is opened inside the child, so the parent's LOGFileDesc stays as it was.
        return run_in_child([&] {
            LOGFileDesc = LOGopen(log.c_str()).desc;
            body();
        });
    }

    IoGlobalsGuard guard;
    TempDir tmp;
    std::string log;
};

}  // namespace

TEST(SysErrStr, DescribesTheErrorNumber) {
    EXPECT_EQ(sys_err_str(0), "");
    EXPECT_EQ(sys_err_str(ENOENT), "(No such file or directory)");
    EXPECT_EQ(sys_err_str(EAGAIN), "(Resource temporarily unavailable)");
    EXPECT_EQ(sys_err_str(99999), "(errno = 99999)");
    EXPECT_EQ(sys_err_str(-4), "(errno = -4)");
    // Without an argument the function describes the current errno.
    errno = EACCES;
    EXPECT_EQ(sys_err_str(), "(Permission denied)");
    errno = 0;
    EXPECT_EQ(sys_err_str(), "");
}

TEST_F(ErrorReports, ErrQuitLogsTheMessageAndExitsWithOne) {
    int status = child([] {
        errno = ENOENT;
        err_quit("bad line %d", 7);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(logged_message(read_file(log)), "bad line 7");
}

TEST_F(ErrorReports, ErrSysAppendsASpaceAndTheSystemErrorAndExitsWithOne) {
    int status = child([] {
        errno = EAGAIN;
        err_sys("can't fork first child");
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(logged_message(read_file(log)),
              "can't fork first child (Resource temporarily unavailable)");
}

TEST_F(ErrorReports, ErrSysWithoutASystemErrorAppendsALoneSpace) {
    int status = child([] {
        errno = 0;
        err_sys("odd");
    });
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The space is added before the error text is known to be empty, so it stays at the end.
    EXPECT_EQ(logged_message(read_file(log)), "odd ");
}

TEST_F(ErrorReports, ErrDumpAborts) {
    int status = child([] {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);  // no core file from the test
        // Restores the default action, so that the abort really ends the child with the signal the
        // parent looks for.
        signal(SIGABRT, SIG_DFL);
        errno = EBADF;
        err_dump("broken %s", "state");
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(logged_message(read_file(log)), "broken state (Bad file descriptor)");
}

TEST_F(ErrorReports, FatalReportsRemoveTheRegisteredPidFile) {
    std::string pids = tmp.mkdir("pids");
    // The first round ends in err_quit and the second in err_sys, since err_quit does not return.
    for (int which = 0; which < 2; which++) {
        std::string name = "pid" + std::to_string(which);
        tmp.write("pids/" + name, "connection from x\n");
        int status = child([&] {
            int dir = open(pids.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Status 99 keeps a failed registration apart from the 1 that both reports exit with.
            if (menud_register_pidfile(dir, name.c_str()) != 0) _exit(99);
            if (which == 0) err_quit("quit");
            err_sys("sys");
        });
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(access((pids + "/" + name).c_str(), F_OK), 0) << name;
    }
}

TEST_F(ErrorReports, ErrRetReportsAtErrorPriorityAndReturnsWithErrnoKept) {
    LOGFileDesc = LOGopen(log.c_str()).desc;
    LOGsetSyslogSink(capture_syslog);
    errno = EACCES;
    err_ret("cannot open %s", "x");
    // Saved at once, because resetting the sink or closing the log could change errno before it is
    // compared.
    int after = errno;
    LOGsetSyslogSink(nullptr);
    close(LOGFileDesc);
    EXPECT_EQ(after, EACCES);
    EXPECT_EQ(g_priority, LOG_ERR);
    EXPECT_EQ(g_text, "cannot open x (Permission denied)");
    EXPECT_EQ(logged_message(read_file(log)), "cannot open x (Permission denied)");
}

TEST_F(ErrorReports, ALongReportIsCutToItsRoom) {
    LOGsetSyslogSink(capture_syslog);
    // With no log file the report goes to the sink alone.
    LOGFileDesc = kLogNone;
    std::string big(1000, 'e');
    err_ret("%s", big.c_str());
    LOGsetSyslogSink(nullptr);
    // The 1000 characters are cut to one less than kErrMessageMax, and the report is still
    // delivered.
    EXPECT_EQ(g_text, std::string(kErrMessageMax - 1, 'e'));
}
