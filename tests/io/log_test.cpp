/*
 * Tests the log's line format, its length limits, the choice of destination and the locking that
 * lets several processes share one file. LogFile tests open a real log in a temporary directory
 * and put its descriptor in LOGFileDesc, which LOGGopher writes to; the other tests set the
 * globals themselves under an IoGlobalsGuard. System log output goes to capture_syslog, which
 * records it in the shared g_captured, so a test clears that before it logs.
 */
#include "io/log.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io/globals.h"
#include "io/openers.h"
#include "io_globals_guard.h"
#include "support/temp_dir.h"

namespace {

// The ctime form: weekday, month, day (blank-padded), time, year.
const char* const kTimeShape =
    "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
    "[0-9]{4}";

// getline drops the line feeds and also returns a last line that has none, so a caller that cares
// about the final line feed has to check the text itself.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Pins local time to UTC while it lives. Whether TZ was set is kept apart from its value, because
// an unset TZ selects the system's zone while an empty one means UTC.
class UtcZone {
  public:
    UtcZone() {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        // Copied, since the setenv below may overwrite or free what getenv pointed to.
        if (had_) old_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

struct Captured {
    int priority = -1;
    std::string text;
    int count = 0;
};
Captured g_captured;

void capture_syslog(int priority, const char* text) {
    g_captured.priority = priority;
    g_captured.text = text;
    g_captured.count++;
}

class LogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // No user and a fixed peer make each line read "client.example : ..." until a test sets
        // CurrentUser.
        IoGlobalsGuard::set_peer("client.example");
        CurrentUser = CountedString();
        DEBUG = 0;
        path = tmp.at("log");
        LogDestination dest = LOGopen(path.c_str());
        ASSERT_FALSE(dest.failed);
        LOGFileDesc = dest.desc;
    }
    void TearDown() override {
        if (LOGFileDesc >= 0) close(LOGFileDesc);
    }

    IoGlobalsGuard guard;
    UtcZone utc;
    TempDir tmp;
    std::string path;
};

}  // namespace

TEST(LOGline, IsTimePidWhoSeparatorMessageAndLineFeed) {
    IoGlobalsGuard guard;
    UtcZone utc;
    IoGlobalsGuard::set_peer("client.example");
    CurrentUser = CountedString();
    EXPECT_EQ(LOGline(0, 1234, "retrieved file /a"),
              "Thu Jan  1 00:00:00 1970 1234 client.example : retrieved file /a\n");
    CurrentUser.set("bob");
    EXPECT_EQ(LOGline(1000000000, 7, "x"), "Sun Sep  9 01:46:40 2001 7 bob@client.example : x\n");
    // A user name that was sent counts even when it is empty.
    CurrentUser.set("");
    EXPECT_EQ(LOGwho(), "@client.example");
}

TEST(LOGline, LongPartsAreCutAndTheLineFeedStays) {
    IoGlobalsGuard guard;
    IoGlobalsGuard::set_peer(std::string(kPeerNameMax - 1, 'h').c_str());
    CurrentUser.set(std::string(300, 'u').c_str());
    EXPECT_EQ(LOGwho().size(), static_cast<size_t>(kLogWhoMax - 1));
    std::string line = LOGline(0, 99999, std::string(2000, 'm'));
    EXPECT_LE(line.size(), static_cast<size_t>(kLogLineMax - 1));
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);

    CurrentUser = CountedString();
    IoGlobalsGuard::set_peer("h");
    // With a short peer and no user only the message limit applies: of 2000 characters,
    // kLogMessageMax - 1 remain.
    line = LOGline(0, 1, std::string(2000, 'm'));
    EXPECT_EQ(line,
              "Thu Jan  1 00:00:00 1970 1 h : " + std::string(kLogMessageMax - 1, 'm') + "\n");
}

TEST_F(LogFile, LOGGopherAppendsOneFormattedLine) {
    LOGGopher(5, "retrieved %s %d", "file", 3);
    CurrentUser.set("ann");
    LOGGopher(5, "%s", "second");
    std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 2u);
    std::string pid = std::to_string(getpid());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string("^") + kTimeShape + " " + pid +
                                                      " client\\.example : "
                                                      "retrieved file 3$")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string("^") + kTimeShape + " " + pid +
                                                      " ann@client\\.example : second$")))
        << lines[1];
}

TEST_F(LogFile, DebugAlsoCopiesTheLineToStandardError) {
    DEBUG = 1;
    testing::internal::CaptureStderr();
    LOGGopher(0, "hello");
    std::string err = testing::internal::GetCapturedStderr();
    // Byte equality covers the time stamp and the pid as well as the message.
    EXPECT_EQ(err, read_file(path));
    EXPECT_NE(err.find(" : hello\n"), std::string::npos);
}

TEST_F(LogFile, WaitsForTheWholeFileLockBeforeWriting) {
    // The test holds the lock; a child that logs must wait until it is released.
    struct flock fl = {};
    // l_start and l_len stay 0, which locks from the first byte to the end however far the file
    // grows. Such locks belong to a process, so the writer that has to wait must be a forked
    // child.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(fcntl(holder, F_SETLK, &fl), 0);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        close(done[0]);
        LOGGopher(0, "from the child");
        // The byte goes out only after LOGGopher returned, and _exit keeps the child from running
        // the fixture's destructors, whose work belongs to the parent.
        _exit(write(done[1], "x", 1) == 1 ? 0 : 1);
    }
    // With this copy closed, the read below returns 0 instead of hanging if the child dies without
    // writing.
    close(done[1]);
    // Wait until the kernel lists the child as blocked on the lock.
    std::string waiter = " " + std::to_string(child) + " ";
    bool blocked = false;
    for (int i = 0; i < 10000 && !blocked; i++) {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            // /proc/locks marks a blocked request with "->"; the blanks around the pid keep 123
            // from matching 1234. At one millisecond a try, 10000 tries give up after ten seconds
            // or a little more.
            if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos)
                blocked = true;
        }
        if (!blocked) usleep(1000);
    }
    EXPECT_TRUE(blocked);
    // Must follow the wait: closing any descriptor of the file in this process drops its fcntl
    // locks, so reading the file earlier would let the child through.
    EXPECT_EQ(read_file(path), "");
    fl.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(holder, F_SETLK, &fl), 0);
    char c;
    EXPECT_EQ(read(done[0], &c, 1), 1);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_NE(read_file(path).find(" : from the child\n"), std::string::npos);
    close(holder);
    close(done[0]);
}

TEST_F(LogFile, TwoProcessesAppendingAtOnceLeaveOnlyWholeLines) {
    constexpr int kLines = 300;
    std::vector<pid_t> children;
    for (char mark : {'a', 'b'}) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each child opens the log anew by name, as the server's children do.
            LOGFileDesc = LOGopen(path.c_str()).desc;
            std::string body(400, mark);
            for (int i = 0; i < kLines; i++) LOGGopher(0, "%s", body.c_str());
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(status, 0);
    }
    std::string text = read_file(path);
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u * kLines);
    // The children's lines may come in any order, but a line torn by the other process would mix a
    // and b or miss the count of 400.
    std::regex whole(std::string("^") + kTimeShape + " [0-9]+ client\\.example : (a{400}|b{400})$");
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST(LOGopen, ChoosesTheDestinationFromTheLogFileSetting) {
    IoGlobalsGuard guard;
    TempDir tmp;
    // Working in the temporary directory means a file wrongly created under the name "syslog"
    // would be found by the access check at the end.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(LOGopen("").desc, kLogNone);
    EXPECT_EQ(LOGopen(nullptr).desc, kLogNone);
    for (const char* name : {"syslog", "SysLog", "SYSLOG"}) {
        LogDestination dest = LOGopen(name);
        EXPECT_EQ(dest.desc, kLogSyslog) << name;
        EXPECT_FALSE(dest.failed);
    }
    LogDestination missing = LOGopen(tmp.at("no/such/dir/log").c_str());
    // The parent directory does not exist, so the open fails; failed tells this apart from a log
    // that was switched off, which also has kLogNone.
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.desc, kLogNone);
    LogDestination file = LOGopen(tmp.at("log").c_str());
    ASSERT_GE(file.desc, 0);
    EXPECT_TRUE(fcntl(file.desc, F_GETFD) & FD_CLOEXEC);
    // O_APPEND puts each write at the current end, even after another process has made the file
    // longer.
    EXPECT_TRUE(fcntl(file.desc, F_GETFL) & O_APPEND);
    close(file.desc);
    // No setting named a file called "syslog" or "".
    EXPECT_NE(access("syslog", F_OK), 0);
}

TEST(LOGGopher, WithoutADestinationWritesNothing) {
    IoGlobalsGuard guard;
    TempDir tmp;
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    LOGsetSyslogSink(capture_syslog);
    g_captured = Captured();
    LOGFileDesc = kLogNone;
    LOGGopher(0, "nothing");
    LOGsetSyslogSink(nullptr);
    EXPECT_EQ(g_captured.count, 0);
    DirPtr d = uopendir(".");
    int entries = 0;
    while (readdir(d.get()) != nullptr) entries++;
    EXPECT_EQ(entries, 2);  // "." and ".."
}

TEST(LOGGopher, SystemLogModeSendsPeerAndMessageAtInformationalPriority) {
    IoGlobalsGuard guard;
    TempDir tmp;
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    IoGlobalsGuard::set_peer("10.1.2.3");
    CurrentUser.set("bob");
    LOGsetSyslogSink(capture_syslog);
    g_captured = Captured();
    LOGFileDesc = LOGopen("syslog").desc;
    LOGGopher(0, "retrieved %s", "/x");
    LOGsetSyslogSink(nullptr);
    EXPECT_EQ(g_captured.count, 1);
    EXPECT_EQ(g_captured.priority, LOG_INFO);
    // In this mode the user bob, the time, the pid and the line feed are all left out of the text.
    EXPECT_EQ(g_captured.text, "10.1.2.3 : retrieved /x");
    EXPECT_NE(access("syslog", F_OK), 0);
}
